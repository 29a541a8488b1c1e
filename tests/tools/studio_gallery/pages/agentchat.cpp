// The chat with one managed agent, against an in-process account server, the
// scripted agent on its own WebSocket and a test room: connecting, the
// connection alert, the thread list with the new-thread composer, a thread
// with the agent's reply and its usage, the selects (also inert during a
// turn, and with audio and its voices), the debug tab with a filter and with
// a filter that matches nothing, the "Add Test Tool" dialog with a schema
// error, the room picker, the chips with a storage write to confirm, the
// secret dialog and the OAuth consent.

#include "gallery_page.h"

#include "auth/tandrel_auth.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/chat_scripted_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "support/peers/test_agent_socket.h"
#include "tandrel_agents/toolkits/room_storage_toolkit.h"
#include "tandrel_studio/home/managed_agent_chat_page.h"
#include "tandrel_studio/home/managed_agent_thread_view.h"
#include "tandrel_studio/home/managed_agent_toolkits.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;

// The "selects-audio" view depends on this list: it waits until the controller offers two options,
// takes the one at index 1 and then waits for "gpt-realtime". Of the two entries, that one lists
// an audio modality and voices, so adding or reordering models here changes what that view can
// select.
const Json kAgentChatModels = Json::array(
    {{{"name", "gpt-5.5"}, {"friendly_name", "GPT 5.5"}, {"supports_attachments", true}},
     {{"name", "gpt-realtime"},
      {"friendly_name", "GPT Realtime"},
      {"modalities", Json::array({"text", "audio"})},
      {"available_voices", Json::array({"alloy", "echo", "verse"})}}});

// The agent, its socket, the account server and the room "lobby", with the
// page on top.
class AgentChatBackdrop final : public QWidget {
public:
  // The page is created last, after the peers have their answers, so its first requests already
  // find them. The name picks the scenario: "support-bot" connects, "ghost" is refused with a 404,
  // and "connecting" is a switch for a connection that stays pending.
  explicit AgentChatBackdrop(const char* agentName = "support-bot") {
    // One half of the message loop: what the page sends over the WebSocket reaches the scripted
    // agent here. The other half is the lambda given to the agent member below, which sends the
    // agent's replies back through the same socket.
    socket.setOnMessage([this](testing::AgentSocketConnection&, const Json& message) { agent.receive(message); });
    agent.answer = {"Sure — ", "I can look ", "into that. ", "Which room ", "should I use?"};
    // The reply repeats the request's message_id as source_message_id, which ties it to the
    // request. A request without an id gets an empty string there instead of throwing.
    agent.on("tandrel.agent.models.request", [this](const Json& message) {
      agent.reply({{"type", "tandrel.agent.models.response"},
                   {"source_message_id", message.value("message_id", "")},
                   {"providers", {{{"name", "openai"}, {"friendly_name", "OpenAI"}, {"default_model", "gpt-5.5"},
                                  {"models", kAgentChatModels}}}}});
    });
    // A first message goes through four steps in this order: the thread is started, the turn is
    // accepted, the turn is started, and the answer follows. The new thread id is reused in the
    // later messages, and the accepted message echoes the user's content, or an empty array if
    // none came.
    agent.on("tandrel.agent.thread.start", [this](const Json& message) {
      const std::string thread = agent.nextId("thread");
      const std::string source = message.value("message_id", "");
      agent.reply({{"type", "tandrel.agent.thread.started"}, {"source_message_id", source}, {"thread_id", thread}});
      const std::string turn = agent.nextId("turn");
      agent.reply({{"type", "tandrel.agent.turn.start.accepted"}, {"thread_id", thread}, {"turn_id", turn},
                   {"source_message_id", source}, {"content", message.value("content", Json::array())}});
      agent.reply({{"type", "tandrel.agent.turn.started"}, {"thread_id", thread}, {"turn_id", turn},
                   {"source_message_id", source}});
      // The flag is read when the message arrives, not when this handler is registered, so a view
      // may set it after construction. Returning here leaves the turn started but without an
      // answer.
      if (holdFirstTurn) return;
      agent.answerTurn(thread, turn);
    });
    // The path is derived from the name, so "Billing question" becomes "thread-Billing question".
    // The names must stay distinct for the paths to be distinct.
    for (const char* name : {"Quarterly report", "Onboarding checklist", "Billing question"}) {
      agent.addThread({{"path", std::string("thread-") + name}, {"name", name},
                       {"created_at", "2026-03-01T10:00:00Z"}, {"modified_at", "2026-03-02T09:00:00Z"}});
    }
    server.answer("GET", "/accounts/projects/p1",
                  testing::HttpAnswer::json(200, {{"id", "p1"}, {"name", "Acme Support"}, {"project_key", "k"}}));
    server.answer("GET", "/accounts/projects/p1/agents/support-bot",
                  testing::HttpAnswer::json(200, {{"id", "a1"}, {"name", "support-bot"}, {"configuration", Json::object()}}));
    // The agent_url is read once, here, and leads the page to the in-process socket. The socket is
    // a member, so it is already constructed when this body runs.
    server.answer("POST", "/accounts/projects/p1/agents/support-bot/connect",
                  testing::HttpAnswer::json(200, {{"jwt", "agent-token"}, {"agent_name", "support-bot"},
                                                  {"project_id", "p1"},
                                                  {"agent_url", socket.url().toString().toStdString()}}));
    // The "unable" view opens the agent "ghost" and waits for the alert that follows this refusal.
    server.answer("POST", "/accounts/projects/p1/agents/ghost/connect", testing::HttpAnswer::text(404, "no such agent"));
    // Each grant gets an id made from the room name, such as "id-lobby", and the total is taken
    // from the array so the two cannot drift apart. The room picker view later ticks "lobby" and
    // "support-triage" by name, so those two have to stay in this list.
    Json grants = Json::array();
    for (const char* room : {"lobby", "design-review", "support-triage", "release-planning"}) {
      grants.push_back({{"room", {{"id", std::string("id-") + room}, {"name", room}}}, {"user_id", "me"},
                        {"permissions", Json::object()}});
    }
    server.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                  testing::HttpAnswer::json(200, {{"room_grants", grants}, {"total", grants.size()}}));
    room.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    // Issues a token for "lobby" and declines every other request with nullopt. The other three
    // rooms can be listed, but this responder gives them no connection, so a view that needs a
    // live room has to use "lobby". The room URL is worked out anew for each such request.
    server.setResponder([this](const testing::HttpRequest& request) -> std::optional<testing::HttpAnswer> {
      if (request.method != "POST" || request.path() != "/accounts/projects/p1/rooms/lobby/connect") return std::nullopt;
      return testing::HttpAnswer::json(200, {{"jwt", "jwt-lobby"}, {"room_name", "lobby"}, {"project_id", "p1"},
                                             {"room_url", room.url("/rooms/lobby").toString().toStdString()}});
    });
    // The comparison goes through std::string because == on two char pointers would compare
    // addresses. The deferred responder claims each path ending in "/connect" and leaves its reply
    // handle unused, so nothing here answers the connect request. The name is then replaced, since
    // no agent called "connecting" has answers registered.
    if (std::string(agentName) == "connecting") {
      server.setDeferredResponder([](const testing::HttpRequest& request, const testing::TestAccountServer::Reply&) {
        return request.path().endsWith("/connect");
      });
      agentName = "support-bot";
    }
    // The id has to match the "by-user/me" path and the user_id of the grants above. It is set
    // before the page exists, so the page can rely on a signed-in user from the start.
    auth::TandrelAuth::current().setUser(Json{{"id", "me"}, {"email", "ann@example.com"}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page = new studio::ProjectAgentPlaceholderPage(Tandrel(server.baseUrl().toStdString(), "token"), "p1",
                                                   QString::fromLatin1(agentName));
    layout->addWidget(page);
  }
  // The page must go before the peers it talks to. Members are destroyed after this body but
  // before the QWidget base deletes its children, so without this line the page would outlive the
  // servers, the socket and the agent. If the page is already gone, the QPointer is null and the
  // delete does nothing.
  ~AgentChatBackdrop() override { delete page.data(); }

  // Null until the page has a thread view, and also once the page is gone. Callers wait with
  // connected() or startThread() before they dereference it.
  studio::ManagedAgentChatThreadView* view() const { return page ? page->threadView() : nullptr; }
  // Looks up the open thread afresh on each call, so no pointer goes stale when the composer swaps
  // its view. The result is null while there is no view or composer, or while the composer shows
  // something other than a dataset thread.
  chat::DatasetChatThreadView* thread() const {
    auto* shown = view();
    return shown && shown->composer() ? dynamic_cast<chat::DatasetChatThreadView*>(shown->composer()->threadView())
                                      : nullptr;
  }
  // Processes events while it waits, because the servers and the page share this event loop. It
  // gives up after ten seconds and returns false, on which the setups leave the view as it is.
  bool connected() { return testing::pumpUntil([&] { return view() != nullptr; }, 10s); }
  // Enters the text through key events, so it takes the path a user's typing takes. Focus is set
  // first and events are processed once, so the field has taken the focus before the keys arrive.
  // A null composer is ignored.
  void send(chat::ChatThreadInput* composer, const QString& text) {
    if (!composer) return;
    composer->field()->setFocus();
    QApplication::processEvents();
    testing::type(composer->field(), text);
    testing::pressKey(composer->field(), Qt::Key_Return);
  }
  // Sends the first message from the new-thread composer, which sets off the scripted thread
  // start. True means that a thread is open with at least one row; it does not mean that the
  // agent's answer is complete.
  bool startThread() {
    if (!connected()) return false;
    send(view()->composer()->composer(), QStringLiteral("Can you check the room's storage for the latest report?"));
    return testing::pumpUntil([&] { return thread() && !thread()->rowKeys().isEmpty(); }, 10s);
  }
  // A turn of the thread that makes the agent ask for `request`.
  void ask(Json request) {
    // The handler is registered before the message is sent, so the turn finds it. Its key "please"
    // occurs in the text "please go ahead" below, and the two have to change together. The thread,
    // turn and a fresh request id are filled in when the turn runs, so callers leave them out of
    // the request. With no thread open, nothing is sent.
    agent.onTurnText("please", [this, request](const std::string& thread, const std::string& turn, const std::string&) {
      Json message = request;
      message["thread_id"] = thread;
      message["turn_id"] = turn;
      message["request_id"] = agent.nextId("request");
      agent.reply(message);
    });
    if (auto* shown = thread()) send(shown->composer(), QStringLiteral("please go ahead"));
  }

  // The order of these members matters: the agent's lambda sends through the socket, the host is
  // built from the room, and the storage from the host. Each is declared after what it uses and so
  // is destroyed before it.
  testing::TestAccountServer server;
  testing::TestAgentSocketServer socket;
  testing::ScriptedChatAgent agent{[this](const Json& message) { socket.send(message); }};
  testing::TestRoomServer room;
  testing::RoomToolHost host{room};
  testing::TestStorageToolkit storage{host};
  // Set by the "selects-locked" view right after construction, before the first message is sent.
  bool holdFirstTurn = false;
  // A QPointer, because Qt may delete the page by another route; view() and the destructor both
  // cope with a null one.
  QPointer<studio::ProjectAgentPlaceholderPage> page;
};

// The cast is unchecked, so this may be used just in setups whose factory returned an
// AgentChatBackdrop.
AgentChatBackdrop* agentChat(QWidget* view) { return static_cast<AgentChatBackdrop*>(view); }

// Searches from the window, not the view, so a dialog that is not a child of the view is found
// too. It has to be open and carry the given object name; if several match, the last one visited
// is returned. After ten seconds the result is null. Some callers drop the result and use the call
// purely as a wait.
studio::Dialog* agentChatDialog(QWidget* view, const QString& name) {
  studio::Dialog* found = nullptr;
  testing::pumpUntil([&] {
    for (auto* dialog : studio::findDescendants<studio::Dialog>(view->window())) {
      if (dialog->isOpen() && dialog->objectName() == name) found = dialog;
    }
    return found != nullptr;
  }, 10s);
  return found;
}

}  // namespace

STUDIO_GALLERY_PAGE("agentchat", [](GalleryPage& page) {
  // Needs no setup step: the connect request stays unanswered, so the page remains in its waiting
  // state.
  page.addView("connecting", [](QWidget*) { return new AgentChatBackdrop("connecting"); }, {}, 100ms);
  page.addView("unable", [](QWidget*) { return new AgentChatBackdrop("ghost"); },
               [](QWidget* view) { testing::pumpUntil([&] { return agentChat(view)->page->alert() != nullptr; }, 10s); },
               50ms);
  page.addView("threads", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->connected()) return;
                 testing::pumpUntil([&] { return !chat->view()->threadList()->threadRows().empty(); }, 10s);
                 // Types without pressing Return, so the text stays in the composer as a draft and
                 // no thread is started.
                 testing::type(chat->view()->composer()->composer()->field(), QStringLiteral("Summarise last week's tickets"));
               },
               200ms);
  page.addView("reply", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) { agentChat(view)->startThread(); }, 300ms);
  page.addView("selects-locked", [](QWidget*) {
                 auto* chat = new AgentChatBackdrop;
                 chat->holdFirstTurn = true;
                 return chat;
               },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->connected()) return;
                 chat->send(chat->view()->composer()->composer(), QStringLiteral("Draft the release notes"));
                 // Waits for a selected model before locking, so the locked selects have a value
                 // to show. The turn itself is held open by holdFirstTurn.
                 testing::pumpUntil([&] { return chat->page->modelController().selectedOption().has_value(); }, 5s);
                 // As while a turn of the thread runs.
                 chat->page->modelController().setLocked(true);
               },
               300ms);
  page.addView("selects-audio", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 auto& models = chat->page->modelController();
                 testing::pumpUntil([&] { return models.options().size() == 2; }, 5s);
                 // The size is tested again because the wait may have timed out, and index 1 would
                 // then be out of range.
                 if (models.options().size() == 2) models.changeModel(models.options()[1]).ignore();
                 // The model change is not awaited through its future but by its effect. Audio is
                 // selected after the switch because gpt-realtime is the entry that lists it.
                 testing::pumpUntil([&] { return models.selectedOption() && models.selectedOption()->model == "gpt-realtime"; }, 5s);
                 models.selectOutputModality("audio");
                 testing::pumpFor(100ms);
               },
               200ms);
  page.addView("debug", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 testing::pumpUntil([&] { return !chat->page->debugRows().empty(); }, 5s);
                 testing::pumpFor(200ms);
                 chat->view()->setTab(studio::ManagedAgentChatTab::debug);
                 const auto types = chat->view()->debugTypes();
                 // Picks the second message type seen so far, so at least two are needed; with
                 // fewer, the tab stays unfiltered. The types are read once, which is why the
                 // setup lets more messages arrive first.
                 if (types.size() > 1) chat->view()->setDebugFilter(types[1]);
               },
               200ms);
  page.addView("debug-empty", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 chat->view()->setTab(studio::ManagedAgentChatTab::debug);
                 // None of the replies written out in the backdrop has this type, and the turn
                 // here is answered and not interrupted, so the filter leaves the list empty.
                 chat->view()->setDebugFilter(std::string("tandrel.agent.turn.interrupted"));
               },
               200ms);
  page.addView("test-tool", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->connected()) return;
                 // The returned future is ignored, because this setup leaves the dialog open and
                 // must go on to fill it in. The dialog is then found by its object name.
                 studio::showAddClientToolkitDialog(chat->page, chat->page->controller(), chat->page->toolCallLog()).ignore();
                 auto* dialog = agentChatDialog(view, QStringLiteral("AddClientToolkitDialog"));
                 if (!dialog) return;
                 auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
                 testing::click(name);
                 testing::type(name, QStringLiteral("pick_colour"));
                 testing::type(dialog->findChild<QLineEdit*>(QStringLiteral("title")), QStringLiteral("Pick a colour"));
                 // The misspelt "strnig" has to stay: it is valid JSON but no JSON Schema type,
                 // and that is what brings up the schema error.
                 if (auto* editor = studio::findDescendant<studio::CodeEditor>(dialog); editor && editor->controller()) {
                   editor->controller()->setText(QStringLiteral(
                       "{\n  \"type\": \"object\",\n  \"properties\": {\n    \"colour\": {\"type\": \"strnig\"}\n  }\n}"));
                 }
               },
               200ms);
  page.addView("room-picker", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->connected()) return;
                 studio::showAddRoomStorageToolkitDialog(chat->page, chat->page->controller(),
                                                         Tandrel(chat->server.baseUrl().toStdString(), "token"),
                                                         "p1", chat->page->toolCallLog())
                     .ignore();
                 auto* dialog = agentChatDialog(view, QStringLiteral("RoomToolkitPicker"));
                 if (!dialog) return;
                 // Boxes are matched by their label, so two of the four granted rooms end up
                 // ticked and the picker shows both states.
                 for (auto* box : dialog->findChildren<QCheckBox*>()) {
                   if (box->text() == "lobby" || box->text() == "support-triage") box->setChecked(true);
                 }
               },
               200ms);
  page.addView("confirm-write", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 // The toolkit has to be lent before the agent asks for its write_file tool below.
                 // It is limited to "lobby", the room whose connect request the account server
                 // answers.
                 chat->page->controller().addClientToolkit(std::make_shared<studio::ManagedAgentLentToolkit>(
                     std::make_shared<RoomStorageToolkit>(Tandrel(chat->server.baseUrl().toStdString(), "token"),
                                                          "p1", std::vector<std::string>{"lobby"}),
                     chat->page->toolCallLog()));
                 // Adds a finished call to the log by hand, so the page has an earlier call to
                 // show beside the one waiting for consent.
                 chat->page->toolCallLog()->add({"room_storage", "read_file", "lobby", true, "done"});
                 chat->ask({{"type", "tandrel.agent.client_tool_call.requested"},
                            {"toolkit", "room_storage"},
                            {"tool", "write_file"},
                            {"arguments", {{"room_name", "lobby"}, {"path", "reports/summary.md"},
                                           {"text", "# Weekly summary\n\nTickets closed: 42"}, {"overwrite", false}}}});
                 // Waits for the confirmation and leaves it unanswered, so the view shows the
                 // write still pending.
                 agentChatDialog(view, QStringLiteral("ManagedAgentToolCallConfirmation"));
               },
               200ms);
  page.addView("secret", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 // The request has no "oauth" object, which leads to the dialog with a text field.
                 // The "oauth-consent" view sends the same message type with that object.
                 chat->ask({{"type", "tandrel.agent.secret.requested"},
                            {"secret_name", "ZENDESK_API_TOKEN"},
                            {"prompt", "The agent needs your Zendesk token to read the ticket history."}});
                 if (auto* dialog = agentChatDialog(view, QStringLiteral("ManagedAgentSecretDialog"))) {
                   // The value is typed but not submitted, so the dialog stays open.
                   testing::type(dialog->findChild<QLineEdit*>(QStringLiteral("ManagedAgentSecretField")),
                                 QStringLiteral("zd-12345"));
                 }
               },
               200ms);
  page.addView("oauth-consent", [](QWidget*) { return new AgentChatBackdrop; },
               [](QWidget* view) {
                 auto* chat = agentChat(view);
                 if (!chat->startThread()) return;
                 // Same message type as in the "secret" view; the added "oauth" object is what
                 // turns the request into a consent dialog.
                 chat->ask({{"type", "tandrel.agent.secret.requested"},
                            {"secret_name", "github"},
                            {"oauth", {{"client_id", "client-1"},
                                       {"authorization_endpoint", "https://github.example.com/login/oauth/authorize"},
                                       {"token_endpoint", "https://github.example.com/login/oauth/access_token"},
                                       {"scopes", {"repo", "read:user"}}}}});
                 agentChatDialog(view, QStringLiteral("ManagedAgentOAuthConsent"));
               },
               200ms);
});

}  // namespace tandrel::gallery
