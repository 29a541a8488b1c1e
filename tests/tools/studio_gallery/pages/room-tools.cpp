// The room's tool dialogs over an in-process test room: hosted toolkits (a
// request tool, a streaming tool, a tool answering a file) with the queues
// and secrets toolkits; the picker with a toolkit ticked and a search, the
// developer information, the invocation dialog before a call, during a
// stream and after a failure, the call-agent dialog with its failure line,
// the queues with a line's menu, the secret and OAuth requests, and the
// callback page's three states.

#include "gallery_page.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "session/connectors/connector_authorization.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_queues_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "session/tandrel_config.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/agents_client.h"
#include "tandrel_studio/rooms/tools/live_queues.h"
#include "tandrel_studio/rooms/tools/oauth_response_page.h"
#include "tandrel_studio/rooms/tools/pick_tools_dialog.h"
#include "tandrel_studio/rooms/tools/room_requests.h"
#include "tandrel_studio/rooms/tools/room_tools.h"
#include "tandrel_studio/rooms/tools/tool_invocation_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using testing::HostedTool;
using testing::HostedToolCall;

// Shows each tool dialog against a live test room: a ToolsRoom runs the server, the toolkits and a
// real client in one process, and a ToolsBackdrop widget owns that room and is what the dialogs
// open over. An opener starts the client, opens its dialog without waiting for the answer, then
// drives it with clicks and typed text. It pumps the event loop between steps, because server,
// client and dialog all need it to make progress. An opener that cannot start the room returns
// early and leaves the plain backdrop. The callback pages need no room and are built directly from
// a state string.
Json spec(std::vector<std::string> types, bool stream, std::optional<Json> schema = std::nullopt) {
  Json out{{"types", types}, {"stream", stream}};
  if (schema) out["schema"] = *schema;
  return out;
}

// A room with the page's toolkits.
struct ToolsRoom {
  ToolsRoom() {
    server.setOnConnection([this](testing::RoomServerConnection& connection) {
      testing::greetRoomClient(connection);
      // Null until the client has connected. The secret and OAuth openers push their requests
      // through this pointer, so they have to start the client first.
      this->connection = &connection;
    });
    // The reply repeats the arguments as JSON text. invocationFailed registers another tool under
    // this same toolkit and name.
    HostedTool echo = HostedTool::answering([](HostedToolCall& call) -> ContentPtr {
      return std::make_shared<TextContent>("Echoed " + call.arguments().dump());
    });
    echo.title = "Echo request";
    echo.description = "Answers a JSON request with the request it got, as text.";
    echo.inputSpec = spec({"json"}, false, Json{{"type", "object"}, {"properties", {{"message", {{"type", "string"}}}}}});
    echo.outputSpec = spec({"text"}, false);
    host.addTool("lab", "echo", echo);
    // Runs once per chunk. A text chunk "hello there" is answered with the chunk "You said: hello
    // there"; a chunk of another kind gets no reply from here, although the input spec below
    // accepts JSON too.
    HostedTool chat = HostedTool::streamed([](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
      if (const auto* text = contentAs<TextContent>(chunk)) call.sendChunk(TextContent("You said: " + text->text()));
      return nullptr;
    });
    chat.title = "Live transcript";
    chat.description = "Streams text back for every line it is sent, until its input ends.";
    chat.inputSpec = spec({"text", "json"}, true);
    chat.outputSpec = spec({"text"}, true);
    host.addTool("lab", "chat", chat);
    // The body is 2048 copies of one letter, not real CSV; the file name and the media type are
    // what mark it as a CSV file.
    HostedTool report = HostedTool::replying(
        std::make_shared<FileContent>(QByteArray(2048, 'r'), "report.csv", "text/csv"));
    report.title = "Quarterly report";
    report.description = "Builds the quarter's figures as a CSV file.";
    report.inputSpec = spec({"json"}, false);
    report.outputSpec = spec({"file"}, false);
    host.addTool("lab", "report", report);
    // Built by hand rather than by a factory, with both specs left unset, so the room also has a
    // tool that declares no input or output types.
    HostedTool plain;
    plain.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::make_shared<EmptyContent>(); };
    plain.title = "Ping";
    plain.description = "Declares nothing about what it takes.";
    host.addTool("ops", "ping", plain);
    // The title and the number of tools make up the text "Lab (3)" that openPicker looks for:
    // echo, chat and report. Adding a tool to this toolkit or changing its title means changing
    // that text as well.
    host.setToolkitInfo("lab", {"Lab", "Tools of the lab", std::nullopt});
    host.setToolkitInfo("ops", {"Operations", std::nullopt, std::nullopt});
    // One queue with three messages and one with none, so the list has both a filled and an empty
    // line. queuesWithMenu finds its line by the name "jobs".
    queues.queues["jobs"] = {Json{{"job", 1}}, Json{{"job", 2}}, Json{{"job", 3}}};
    queues.queues["alerts"] = {};
    // Whatever a room call asks for, the answer is this error; callAgentFailed depends on it for
    // its failure line.
    host.setRoomCallHandler([](const Json&) { return std::make_shared<ErrorContent>("unreachable"); });
  }
  // The client is disposed of in the destructor's body, while the server, the toolkits and the two
  // handlers its callbacks use still exist.
  ~ToolsRoom() { client.dispose(); }

  // The order of the members matters: the host is built on the server, the toolkits on the host,
  // and the client comes last. Destruction runs the other way, so the client goes before
  // everything it talks to.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestQueuesToolkit queues{host};
  testing::TestSecretsToolkit secrets{host};
  testing::TestStorageToolkit storage{host};
  testing::RoomServerConnection* connection = nullptr;
  // Both handlers are assigned by ToolsBackdrop's constructor, after the client has been built.
  // This works because the client's callbacks capture the room and read these members only when a
  // request comes in.
  studio::RoomSecretRequestHandler secretHandler;
  studio::RoomOAuthTokenRequestHandler oauthHandler;
  // The protocol comes from a factory, so the server's address is read when a connection is made
  // and not when the room is built.
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); },
                    RoomClient::Options{
                        .oauthTokenRequestHandler = [this](const OAuthTokenRequest& r) { return oauthHandler(client, r); },
                        .reconnectTimeout = std::nullopt,
                        .secretRequestHandler = [this](const SecretRequest& r) { return secretHandler(client, r); },
                    }};
};

// A browser that never comes back.
class IdleBroker final : public studio::WebAuthBroker {
public:
  // Every call hands out the future of the same completer, which nothing completes, so a sign-in
  // that gets this far stays pending while the view is drawn.
  async::Future<std::string> authenticate(const studio::WebAuthenticationRequest&) override {
    return completer_.future();
  }

private:
  async::Completer<std::string> completer_;
};

// The room page's stand-in: a plain page holding the room, over which the
// dialogs open.
class ToolsBackdrop final : public QWidget {
public:
  // Gives the room its request handlers, with this widget passed to both. It does not connect:
  // each opener calls start() itself, which leaves it time to change the room's tools beforehand.
  ToolsBackdrop() {
    auto* layout = new QVBoxLayout(this);
    auto* text = new studio::CenteredText("Room lab");
    text->setTextStyle("muted");
    layout->addWidget(text);
    room.secretHandler = studio::roomSecretRequestHandler(this);
    room.oauthHandler = studio::roomOAuthTokenRequestHandler(this, "p1", "lab", broker);
  }
  // Waits at most five seconds. The error is asked for only once the future is done, so a timeout
  // and a failed start both give false.
  bool start() {
    auto started = room.client.start();
    return testing::pumpUntil([&] { return started.isDone(); }, 5s) && !started.hasError();
  }
  // Needs a started client. A failed listing gives an empty vector, in which toolkit() then finds
  // nothing and throws.
  std::vector<ToolkitDescription> toolkits() {
    auto listed = room.client.agents().listToolkits();
    testing::pumpUntil([&] { return listed.isDone(); }, 5s);
    auto toolkits = listed.hasError() ? std::vector<ToolkitDescription>{} : listed.get();
    // Sorts by title without regard to case, so "Lab" comes before "Operations" as "lab" <
    // "operations". A toolkit without a title counts as an empty string and goes to the front.
    std::sort(toolkits.begin(), toolkits.end(), [](const auto& a, const auto& b) {
      return QString::fromStdString(a.title().value_or("")).toLower() < QString::fromStdString(b.title().value_or("")).toLower();
    });
    return toolkits;
  }
  // Returns a reference into the vector it is given, so the caller has to keep that vector in a
  // variable while it uses the result. An unknown name throws rather than giving a null.
  static const ToolkitDescription& toolkit(const std::vector<ToolkitDescription>& toolkits, const char* name) {
    for (const auto& kit : toolkits) {
      if (kit.name() == name) return kit;
    }
    throw StateError("no toolkit");
  }
  // The result of the lookup by name is dereferenced at once, so the tool must exist in the
  // toolkit. The reference has the same lifetime rule as that of toolkit().
  static const ToolDescription& tool(const std::vector<ToolkitDescription>& toolkits, const char* kit, const char* name) {
    return *toolkit(toolkits, kit)[name];
  }

  ToolsRoom room;
  IdleBroker broker;
};

// The cast is unchecked. It holds because the views with an opener on this page are all built by
// the `room` factory at the end, which makes a ToolsBackdrop.
ToolsBackdrop* backdrop(QWidget* view) { return static_cast<ToolsBackdrop*>(view); }

// Finds the first visible widget of the type whose text matches exactly, or null. Hidden widgets
// are passed over, so a dialog has to be on screen before its buttons can be found.
template <class W>
W* shown(QWidget* root, const QString& text) {
  for (auto* widget : studio::findDescendants<W>(root)) {
    if (widget->text() == text && widget->isVisible()) return widget;
  }
  return nullptr;
}

// The dialog's result is ignored because the picker is meant to stay open. The first pump gives it
// time to appear; without it, the check box and the search field below might not be found.
void openPicker(QWidget* view, bool narrowed) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  studio::showPickToolsDialog(page, page->room.client, {}, page->toolkits()).ignore();
  testing::pumpFor(50ms);
  if (!narrowed) return;
  if (auto* box = shown<QCheckBox>(view->window(), "Lab (3)")) {
    // Clicks 8 pixels from the left edge at half height, where the tick is. A QCheckBox stretched
    // wider than its label need not react to a click at its centre.
    testing::click(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  if (auto* picker = studio::findDescendant<studio::PickToolsDialog>(view->window())) {
    // The search comes after the tick, so the view shows a selected toolkit and a narrowed list
    // together.
    testing::type(picker->searchField(), "report");
  }
  testing::pumpFor(50ms);
}

// Uses the echo tool because it is the one here whose input spec carries a schema.
void openInfo(QWidget* view) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  const auto toolkits = page->toolkits();
  studio::showToolInfoDialog(page, ToolsBackdrop::toolkit(toolkits, "lab"), ToolsBackdrop::tool(toolkits, "lab", "echo")).ignore();
  testing::pumpFor(50ms);
}

// Starts the room, opens the dialog for a tool of the "lab" toolkit and returns the view inside
// it. The result is null if the room did not start or no view turned up, so callers test it before
// going on. It calls start() itself, so its callers must not.
studio::ToolInvocationView* openInvocation(QWidget* view, const char* toolName) {
  auto* page = backdrop(view);
  if (!page->start()) return nullptr;
  const auto toolkits = page->toolkits();
  const auto& tool = ToolsBackdrop::tool(toolkits, "lab", toolName);
  studio::invokeTool(page, page->room.client, tool, ToolsBackdrop::toolkit(toolkits, "lab")).ignore();
  testing::pumpFor(50ms);
  return studio::findDescendant<studio::ToolInvocationView>(view->window());
}

void invocationBefore(QWidget* view) { openInvocation(view, "echo"); }

// Connects, sends three lines one at a time and then a fourth, leaving the stream open so that the
// dialog is drawn in the middle of a conversation.
void invocationStreaming(QWidget* view) {
  auto* dialog = openInvocation(view, "chat");
  if (!dialog) return;
  if (auto* connect = shown<QPushButton>(dialog, "Connect")) testing::click(connect);
  // Lines can be typed only after the dialog has switched to its streaming layout. If that takes
  // more than five seconds, the steps below run regardless.
  testing::pumpUntil([&] { return dialog->layoutNumber() == 3; }, 5s);
  for (const char* line : {"hello there", "json: {\"mood\": \"curious\"}", "how long is the queue?"}) {
    testing::type(dialog->lineField(), line);
    testing::pressKey(dialog->lineField(), Qt::Key_Return);
    // The short pump after each line lets the reply come back before the next line goes out, so
    // lines and replies alternate.
    testing::pumpFor(30ms);
  }
  // Here the prefix is followed by an array, where the JSON line in the loop holds an object.
  testing::type(dialog->lineField(), "json: [1]");
  testing::pressKey(dialog->lineField(), Qt::Key_Return);
  testing::pumpFor(100ms);
}

// Registers the failing echo before openInvocation starts the client, so the tool is already in
// place when the toolkits are listed. It has no title or specs of its own, unlike the echo from
// ToolsRoom.
void invocationFailed(QWidget* view) {
  auto* page = backdrop(view);
  page->room.host.addTool("lab", "echo", HostedTool::answering([](HostedToolCall&) -> ContentPtr {
    return std::make_shared<ErrorContent>("the lab is closed for maintenance", 503);
  }));
  auto* dialog = openInvocation(view, "echo");
  if (!dialog) return;
  if (auto* invoke = shown<QPushButton>(dialog, "Invoke")) testing::click(invoke);
  // An error answer also has to finish the view, so this wait ends on failure and not just on
  // success.
  testing::pumpUntil([&] { return dialog->isFinished(); }, 5s);
  testing::pumpFor(50ms);
}

// The path is typed only after the call has finished, when there is a file to save. Nothing
// presses a save button, so no file is written by these steps.
void invocationFile(QWidget* view) {
  auto* dialog = openInvocation(view, "report");
  if (!dialog) return;
  if (auto* invoke = shown<QPushButton>(dialog, "Invoke")) testing::click(invoke);
  testing::pumpUntil([&] { return dialog->isFinished(); }, 5s);
  testing::type(dialog->savePathField(), "reports/q3.csv");
  testing::pumpFor(50ms);
}

void callAgentFailed(QWidget* view) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  studio::showCallToolsDialog(page, page->room.client).ignore();
  testing::pumpFor(50ms);
  // The fields carry no names here, so they are taken by position: the first gets the agent's name
  // and the second its address. The backdrop has no line edits of its own to shift that order.
  auto fields = studio::findDescendants<QLineEdit>(view->window());
  if (fields.size() >= 2) {
    testing::type(fields[0], "researcher");
    testing::type(fields[1], "https://agents.example.test/researcher");
  }
  if (auto* call = shown<QPushButton>(view->window(), "Call")) testing::click(call);
  // No finished state is polled here; a fixed wait gives the room's error time to reach the
  // dialog.
  testing::pumpFor(300ms);
}

// Wraps the live queue list in a dialog made here, waits for the lines to load and then opens the
// menu of the "jobs" line.
void queuesWithMenu(QWidget* view) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  auto* dialog = new studio::Dialog(page);
  dialog->setTitle("Queues");
  dialog->setDescription("Queues in room and the number of messages in each queue");
  dialog->setBody(studio::buildLiveQueues(page->room.client));
  dialog->open().ignore();
  testing::pumpFor(300ms);
  auto lines = studio::findDescendants<QLabel>(dialog);
  for (auto* line : lines) {
    // The object name sets the queue lines apart from other labels, such as the title. The label
    // lies inside the button that opens the menu, so the click goes to that enclosing button, and
    // the loop stops after one so that a single menu opens.
    if (line->objectName() == "queueLine" && line->text().contains("jobs")) {
      testing::click(studio::nearestAncestor<QPushButton>(line));
      break;
    }
  }
  testing::pumpFor(250ms);
}

// Pushes the request from the server's side. The client passes it to its secret handler, which the
// backdrop has set to open the dialog; the pump leaves time for that trip.
void secretRequest(QWidget* view, const Json& request) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  testing::TestSecretsToolkit::pushSecretRequest(*page->room.connection, "s1", request);
  testing::pumpFor(200ms);
}

// The fields are looked up by object name and filled but not submitted, so the request is still
// open when the view is drawn.
void gitSecret(QWidget* view) {
  secretRequest(view, Json{{"url", "https://git.example.test/lab/analysis.git"}, {"type", "git"}, {"delegate_to", "builder"}});
  if (auto* user = studio::findDescendant<QLineEdit>(view->window(), "secretUsername")) testing::type(user, "ada");
  if (auto* password = studio::findDescendant<QLineEdit>(view->window(), "secretPassword")) testing::type(password, "hunter2");
  testing::pumpFor(50ms);
}

// Here "url" holds a bare key name rather than a web address, and no agent is named to delegate
// to, unlike in the git request.
void plainSecret(QWidget* view) { secretRequest(view, Json{{"url", "OPENAI_API_KEY"}, {"type", "api-key"}}); }

// Only the consent request is shown. Should the flow go on to the browser step, IdleBroker keeps
// it waiting.
void oauthConsent(QWidget* view) {
  auto* page = backdrop(view);
  if (!page->start()) return;
  testing::TestSecretsToolkit::pushOAuthTokenRequest(
      *page->room.connection, "o1",
      Json{{"authorization_endpoint", "https://accounts.example.test/oauth/authorize"},
           {"token_endpoint", "https://accounts.example.test/oauth/token"},
           {"client_id", "lab-agent"}});
  testing::pumpFor(200ms);
}

// Builds one of three states, chosen by name; a name other than "connecting" or "done" gets the
// page for the plain room URL.
QWidget* callbackPage(const char* which) {
  std::string state = studio::roomOAuthState("p1", "lab", "r1");
  // The forged view uses an equally well-formed state, and differs only in that the state was
  // never recorded as pending.
  if (std::string_view(which) != "forged") studio::PendingConnectorAuthorizations::instance().add(state);
  QUrl uri("tandrel-studio:///oauth2/callback");
  // The state is percent-encoded so that characters such as "&" or "=" in it cannot split the
  // query.
  uri.setQuery("state=" + QUrl::toPercentEncoding(QString::fromStdString(state)) + "&code=c");
  auto* frame = new QWidget;
  auto* layout = new QVBoxLayout(frame);
  if (std::string_view(which) == "connecting") {
    // Made straight from the callback's parts instead of a URL, so the page starts out in its
    // connecting state.
    layout->addWidget(new studio::OAuthResponsePage(Tandrel("http://127.0.0.1:9", "token"),
                                                    studio::TandrelConfig::fromEnvironment(),
                                                    studio::RoomOAuthCallback{"p1", "lab", "r1", "c"}));
  } else if (std::string_view(which) == "done") {
    studio::OAuthCallbackWaiters::instance().wait(state, [](const std::string&) {});
    Json members{{"project_id", "p1"}, {"agent_name", "helper"}, {"request_id", "r1"}};
    // This view uses a second state, made for an agent's connector. It has to be pending and have
    // a waiter before the page is built, since the page looks both up from the URL. The waiter
    // ignores what it is given.
    const std::string agentState = studio::connectorAuthorizationState(members);
    studio::PendingConnectorAuthorizations::instance().add(agentState);
    studio::OAuthCallbackWaiters::instance().wait(agentState, [](const std::string&) {});
    QUrl agentUri("tandrel-studio:///oauth2/callback");
    agentUri.setQuery("state=" + QUrl::toPercentEncoding(QString::fromStdString(agentState)) + "&code=c");
    layout->addWidget(studio::buildOAuthCallbackPage(nullptr, agentUri));
  } else {
    layout->addWidget(studio::buildOAuthCallbackPage(nullptr, uri));
  }
  return frame;
}

}  // namespace

STUDIO_GALLERY_PAGE("room-tools", [](GalleryPage& page) {
  // Each view gets a backdrop and a room of its own, so a change such as the failing echo stays
  // within its view.
  auto room = [](QWidget*) -> QWidget* { return new ToolsBackdrop; };
  page.addView("picker", room, [](QWidget* v) { openPicker(v, false); }, 100ms);
  page.addView("picker-narrowed", room, [](QWidget* v) { openPicker(v, true); }, 100ms);
  page.addView("tool-info", room, openInfo, 100ms);
  page.addView("invoke-before", room, invocationBefore, 100ms);
  page.addView("invoke-streaming", room, invocationStreaming, 100ms);
  page.addView("invoke-failed", room, invocationFailed, 100ms);
  page.addView("invoke-file", room, invocationFile, 100ms);
  page.addView("call-agent-failed", room, callAgentFailed, 100ms);
  page.addView("queues-menu", room, queuesWithMenu, 100ms);
  page.addView("secret-git", room, gitSecret, 100ms);
  page.addView("secret-plain", room, plainSecret, 100ms);
  page.addView("oauth-consent", room, oauthConsent, 100ms);
  page.addView("callback-connecting", [](QWidget*) { return callbackPage("connecting"); });
  page.addView("callback-done", [](QWidget*) { return callbackPage("done"); });
  page.addView("callback-forged", [](QWidget*) { return callbackPage("forged"); });
});

}  // namespace tandrel::gallery
