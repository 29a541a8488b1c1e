// The view of a chat pane before its thread exists, run for real against a
// test room server in this process with scripted agents standing in it: the
// empty composer, waiting for an agent that is not in the room (the hint and
// the cancel action), a first message sent to an agent that does not answer,
// the alert once that start timed out (thirty seconds of the scene clock),
// and the thread shown once the answering agent started it.

#include "scene_room.h"
#include "scene_support.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/wire/protocol.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// A room where Ann meets "Researcher", who starts threads, and "Archivist",
// who never answers a start. Made on first use; it lives as long as the
// program.
struct AgentRoom {
  AgentRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) {
      testing::RoomGreeting greeting;
      greeting.attributes = Json{{"name", "Ann"}};
      testing::greetRoomClient(connection, greeting);
    });
    silent.agent().on("tandrel.agent.thread.start", [](const Json&) {});
    const QUrl url = server.url();
    client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
    client->messaging().enable();
    testing::pumpUntil([this] { return client->messaging().remoteParticipants().size() == 2; });
  }

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMessagingToolkit messaging{host};
  testing::ScriptedRoomAgent answering{messaging, {.id = "agent-1", .name = "Researcher"}};
  testing::ScriptedRoomAgent silent{messaging, {.id = "agent-2", .name = "Archivist"}};
  std::unique_ptr<RoomClient> client;
};

AgentRoom& agentRoom() {
  static auto* room = new AgentRoom;
  return *room;
}

// What a scene's view needs alive as long as it is shown; it goes after the
// view (the root's children are deleted first).
struct NewThreadSceneState {
  ChatThreadController controller{agentRoom().client.get()};
  DatasetChatModelController models;
  NewChatThread* view = nullptr;
  std::optional<std::string> selected;
};

QWidget* newThreadScene(QWidget* window, const char* agentName) {
  auto state = std::make_shared<NewThreadSceneState>();
  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  NewChatThreadParams p;
  p.room = agentRoom().client.get();
  p.agentName = agentName;
  p.controller = &state->controller;
  p.modelController = &state->models;
  p.threadBuilder = [](const std::string& path) -> QWidget* {
    auto* shown = new QLabel(QString::fromStdString("Thread " + path + " (the host's thread view)"));
    shown->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(shown, "muted");
    return shown;
  };
  // The host selects the thread the view reports.
  std::weak_ptr<NewThreadSceneState> weak = state;
  p.onThreadPathChanged = [weak](const std::optional<std::string>& path) {
    auto shown = weak.lock();
    if (!shown || !shown->view) return;
    auto again = shown->view->params();
    again.threadPath = path;
    shown->view->setParams(std::move(again));
  };
  state->view = new NewChatThread(std::move(p), root);
  state->view->setObjectName("scene-new-thread");
  layout->addWidget(state->view);
  QObject::connect(root, &QObject::destroyed, [state] {});
  return root;
}

NewChatThread* shownView(QWidget* root) { return root->findChild<NewChatThread*>("scene-new-thread"); }

void pumpEvents() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// Types the text and presses Enter, as a user would.
void typeAndSend(QWidget* root, const QString& text) {
  auto* view = shownView(root);
  view->params().controller->composerText().setText(text);
  pumpEvents();
  view->composer()->handleSendAction();
  pumpEvents();
  sceneClock().advance(700ms);
  pumpEvents();
}

void registerNewThreadScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("empty", [](QWidget* window) { return newThreadScene(window, "Researcher"); });
  page.addView(
      "waiting-for-agent", [](QWidget* window) { return newThreadScene(window, "Reviewer"); },
      [](QWidget* root) { typeAndSend(root, "What changed in the release notes since March?"); });
  page.addView(
      "sending", [](QWidget* window) { return newThreadScene(window, "Archivist"); },
      [](QWidget* root) {
        typeAndSend(root, "Summarise the open issues by area.");
        testing::pumpUntil([] { return agentRoom().silent.receivedOf("agent-message").size() >= 2; });
      });
  page.addView(
      "alert-after-time-out", [](QWidget* window) { return newThreadScene(window, "Archivist"); },
      [](QWidget* root) {
        typeAndSend(root, "Draft the weekly update.");
        auto* view = shownView(root);
        testing::pumpUntil([view] { return view->flow().sending(); });
        sceneClock().advance(30s);
        testing::pumpUntil([view] { return view->alert() != nullptr; });
        pumpEvents();
      });
  page.addView(
      "thread-started", [](QWidget* window) { return newThreadScene(window, "Researcher"); },
      [](QWidget* root) {
        typeAndSend(root, "Plan the launch checklist.");
        auto* view = shownView(root);
        testing::pumpUntil([view] { return view->threadView() != nullptr; });
        pumpEvents();
      });
}

STUDIO_GALLERY_PAGE("new-thread", registerNewThreadScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
