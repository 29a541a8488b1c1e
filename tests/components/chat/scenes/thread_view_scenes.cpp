// The chat thread screen against a test room server in this process, with
// the scripted agent "Assistant" standing in the room: the loading screen,
// the reconnecting screen (every open refused), a turn just sent (its
// pending row), a turn queued behind a running one, and an answer with a
// code block and a tool event (tool calls shown) under the usage footer, with its tooltip.

#include "scene_support.h"

#include "components/chat/thread/chat_thread.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "components/chat/thread/usage_footer_tooltip.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/wire/protocol.h"

#include <QApplication>
#include <QEnterEvent>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// Ann is the local participant; opens of "scenes/loading.thread" are never
// answered and those of "scenes/down.thread" always refused.
struct ThreadSceneRoom {
  // The order matters: the greeting, the schema and the rule for opens are set before the client
  // starts, since starting it already connects to the server. The constructor returns only when
  // the client is up and the agent has been seen.
  ThreadSceneRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) {
      testing::RoomGreeting greeting;
      greeting.attributes = Json{{"name", "Ann"}};
      testing::greetRoomClient(connection, greeting);
    });
    sync.setDefaultSchema(testing::threadDocumentSchema().toJson());
    // Returning true means the open has been dealt with here. For the loading path nothing is
    // sent, so that open stays pending; for the down path an error goes out first. False leaves
    // all other paths to the toolkit's usual handling.
    sync.setOnStart([](testing::TestSyncToolkit::OpenStream& stream) {
      if (stream.path() == "scenes/loading.thread") return true;
      if (stream.path() != "scenes/down.thread") return false;
      stream.call->sendChunk(ErrorContent("unavailable"));
      return true;
    });
    // The factory holds its own copy of the address, so it can still be called after this
    // constructor has returned.
    const QUrl url = server.url();
    client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
    client->messaging().enable();
    // Messaging reports the agent some time after it is enabled. Waiting here means no scene
    // starts in a room that still looks empty.
    testing::pumpUntil([this] { return !client->messaging().remoteParticipants().empty(); });
  }

  // Members are built in this order, and each needs those above it: the host takes the server, the
  // toolkits take the host, and the agent takes the messaging toolkit.
  testing::ScopedDocumentRuntime runtime;
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMessagingToolkit messaging{host};
  testing::TestSyncToolkit sync{host};
  testing::TestStorageToolkit storage{host};
  testing::ScriptedRoomAgent agent{messaging, {"agent-1", "Assistant", "agent", Json::object()}};
  std::unique_ptr<RoomClient> client;
};

// The scenes share this one room and therefore its documents, so each scene uses a path of its own
// to keep its thread apart from the others.
ThreadSceneRoom& threadRoom() {
  static auto* room = new ThreadSceneRoom;  // lives as long as the program
  return *room;
}

// The markdown views measure their blocks a slice per turn of the loop.
void settle(int turns = 60) { settleOnSceneClock(turns); }

// Blank lines part the text into a paragraph, a fenced code block and a closing paragraph, so one
// answer covers bold text, code and plain text.
const char* kAnswer =
    "The counters keep their digits in **fixed cells**, so nothing moves while they roll:\n\n"
    "```cpp\nconst int cell = widestDigit(font);\nfor (int i = 0; i < digits; ++i) paintDigit(i * cell);\n```\n\n"
    "The bytes counter uses the same cells now.";

// A thread document of the room with the members and, when asked, an
// exchange: Ann's question, a read of a file, the agent's answer.
VornDocumentPtr sceneThread(const std::string& path, bool withExchange) {
  auto& room = threadRoom();
  // This blocks until the open succeeds, so it must not be given the loading or down path, whose
  // opens never do.
  auto document = testing::waitFor(room.client->sync().open(path));
  auto root = document->root();
  // Only a document without a messages element is filled. A path opened a second time may already
  // have its content, and filling it again would double the members and the exchange.
  if (root->getElementsByTagName("messages").empty()) {
    auto messages = root->createChildElement("messages");
    auto members = root->createChildElement("members");
    members->createChildElement("member", Json{{"name", "Ann"}});
    members->createChildElement("member", Json{{"name", "Assistant"}});
    // The question is dated 180 s ago and the answer 150 s ago, so the times agree with the order
    // of the rows and leave 30 s between them.
    if (withExchange) {
      messages->createChildElement("message", Json{{"id", "m1"},
                                                   {"author_name", "Ann"},
                                                   {"role", "user"},
                                                   {"text", "Why did the status row jump while the seconds rolled?"},
                                                   {"created_at", secondsAgo(180).toIso8601()}});
      messages->createChildElement("event", Json{{"kind", "tool"},
                                                 {"name", "read_file"},
                                                 {"state", "in_progress"},
                                                 {"item_id", "tool-1"},
                                                 {"headline", "Read status_counters.cpp"}});
      messages->createChildElement("message", Json{{"id", "m2"},
                                                   {"author_name", "Assistant"},
                                                   {"role", "agent"},
                                                   {"text", kAnswer},
                                                   {"created_at", secondsAgo(150).toIso8601()}});
    }
  }
  return document;
}

// The view gets a bare pointer to the controller, so this state has to outlive the view. It also
// keeps a hold on the opened document for as long as the scene is shown.
struct ThreadSceneState {
  ChatThreadController controller{threadRoom().client.get()};
  VornDocumentPtr document;
};

QWidget* threadScene(QWidget* window, const std::string& path, bool withExchange) {
  auto& room = threadRoom();
  auto state = std::make_shared<ThreadSceneState>();
  // For the two special paths the document stays null, and the view's own attempt to open the path
  // brings up the screen to be shown.
  if (path != "scenes/loading.thread" && path != "scenes/down.thread") state->document = sceneThread(path, withExchange);
  ChatThreadParams params;
  params.path = path;
  params.room = room.client.get();
  params.agentName = "Assistant";
  params.includeLocalParticipant = true;
  params.showUsageFooter = true;
  params.controller = &state->controller;
  auto* view = new ChatThread(std::move(params), window);
  view->setObjectName("scene-thread");
  // The empty lambda is there for what it captures: a share of the state. Qt drops the connection
  // in the base class destructor, after the one of ChatThread has run, so the controller is still
  // valid there.
  QObject::connect(view, &QObject::destroyed, [state] {});
  return view;
}

// The cast is unchecked and holds only for widgets made by threadScene.
ChatThread* threadOf(QWidget* view) { return static_cast<ChatThread*>(view); }

// The creation time is taken when this is called, one second before the scene clock's now, so call
// it in the step that uses the turn and not ahead of it.
PendingAgentMessage sceneTurn(const std::string& id, const std::string& type, const std::string& path,
                              const std::string& text) {
  PendingAgentMessage turn;
  turn.id = id;
  turn.type = type;
  turn.path = path;
  turn.text = text;
  turn.senderName = "Ann";
  turn.createdAt = secondsAgo(1);
  return turn;
}

// The status goes out on connection 0, the first one the server accepted, which the room's client
// made. It reaches the view only as the event loop turns, so settle has to follow.
void pushStatus(const std::string& path, const char* mode) {
  threadRoom().agent.push({{"type", "tandrel.agent.thread.status"},
                           {"message_id", "status-" + path},
                           {"thread_id", path},
                           {"status", "Updating the counters"},
                           {"mode", mode},
                           {"turn_id", "turn-7"},
                           {"started_at", secondsAgo(42).toIso8601()}},
                          threadRoom().server.connection(0));
}

// The figures agree with each other: 11,200 input and 1,145 output tokens make the 12,345 used,
// about 6 % of the 200,000 window and well under the compaction threshold of 100,000. Change them
// together.
void pushUsage(const std::string& path) {
  threadRoom().agent.push({{"type", "tandrel.agent.usage.updated"},
                           {"message_id", "usage-" + path},
                           {"thread_id", path},
                           {"turn_id", "turn-7"},
                           {"usage", {{"input_tokens", 11'200}, {"output_tokens", 1'145}}},
                           {"context_window",
                            {{"used_tokens", 12'345},
                             {"total_tokens", 200'000},
                             {"compaction_mode", "auto"},
                             {"compaction_threshold", 100'000}}}},
                          threadRoom().server.connection(0));
}

void registerThreadViewScenes(gallery::GalleryPage& page) {
  // Only the clock is set up here; the room and its server are made when the first scene is built.
  sceneClock();
  page.addView("loading", [](QWidget* window) { return threadScene(window, "scenes/loading.thread", false); },
               [](QWidget*) { settle(); });
  page.addView("reconnecting", [](QWidget* window) { return threadScene(window, "scenes/down.thread", false); },
               [](QWidget*) {
                 // At least one open must have reached the server before settling, or the picture
                 // could still show the loading screen. The 60 turns of settle then move the scene
                 // clock by 1.2 s.
                 testing::pumpUntil([] { return threadRoom().sync.opensOf("scenes/down.thread").size() >= 1; });
                 settle();
               });
  page.addView("sent", [](QWidget* window) { return threadScene(window, "scenes/sent.thread", true); },
               [](QWidget* view) {
                 // The first settle lets the existing exchange load and be measured, the second
                 // does the same for the pending row added in between.
                 settle();
                 // The turn is marked on the controller alone and nothing is sent to the agent, so
                 // no reply comes to take the row out of its pending state.
                 threadOf(view)->controller().markPendingAgentMessage(sceneTurn(
                     "p1", "tandrel.agent.turn.start", "scenes/sent.thread", "And the lines counter too, please."));
                 settle();
               });
  page.addView("queued", [](QWidget* window) { return threadScene(window, "scenes/queued.thread", true); },
               [](QWidget* view) {
                 settle();
                 // The running turn comes from the agent's status, while the steering message is
                 // marked locally. Both are taken in by the settle at the end.
                 pushStatus("scenes/queued.thread", "steerable");
                 auto steer = sceneTurn("s1", "tandrel.agent.turn.steer", "scenes/queued.thread",
                                        "Keep the old digits visible while they roll.");
                 threadOf(view)->controller().markPendingAgentMessage(steer);
                 settle();
               });
  page.addView("answer", [](QWidget* window) { return threadScene(window, "scenes/answer.thread", true); },
               [](QWidget* view) {
                 settle();
                 // Tool calls shown, as the feed's menu turns them on.
                 threadOf(view)->feed()->params().onShowCompletedToolCallsChanged(true);
                 // Usage is pushed once the thread has settled, and the footer needs the turns
                 // after it to receive and show the figures.
                 pushUsage("scenes/answer.thread");
                 settle();
               });
  page.addView("usage-tooltip", [](QWidget* window) { return threadScene(window, "scenes/tooltip.thread", true); },
               [](QWidget* view) {
                 settle();
                 pushUsage("scenes/tooltip.thread");
                 settle();
                 // The tooltip is fetched after the usage has arrived, so it has figures to show
                 // when it opens.
                 auto* tooltip = threadOf(view)->usageFooter()->tooltip();
                 const QPointF inside(4, 4);
                 // The enter event is made by hand and sent straight to the widget, so the result
                 // does not depend on where the real pointer is. Only the global position is
                 // mapped; the local point also serves as the scene position.
                 QEnterEvent enter(inside, inside, tooltip->mapToGlobal(inside));
                 QApplication::sendEvent(tooltip, &enter);
                 // Ten turns give the tooltip 200 ms of scene time to appear.
                 settle(10);
               });
}

STUDIO_GALLERY_PAGE("thread-view", registerThreadViewScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
