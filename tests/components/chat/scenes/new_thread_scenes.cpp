// The view of a chat pane before its thread exists: the empty composer,
// waiting for the agent to come online (the hint and the cancel action), a
// first message being sent, the alert after a failed start, and the thread
// shown once it started. The agent is a recording chat client (sending,
// failing) or a room without the agent (waiting).

#include "scene_room.h"
#include "scene_support.h"

#include "components/chat/chat_thread_controller.h"
#include "components/chat/dataset_threads/dataset_chat_model_controller.h"
#include "components/chat/views/chat_thread_input.h"
#include "components/chat/views/composer_send_slot.h"
#include "components/chat/views/new_chat_thread.h"
#include "components/ui/studio_theme.h"
#include "gallery_page.h"
#include "support/chat_test_support.h"
#include "tandrel/room/room_server_exception.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// What a scene's view needs alive as long as it is shown; it goes after the
// view (the root's children are deleted first).
struct NewThreadSceneState {
  testing::RecordingChatClient client;
  ChatThreadController controller{nullptr};
  DatasetChatModelController models;
};

enum class Agent { chatClient, roomWithoutAgent };

QWidget* newThreadScene(QWidget* window, Agent agent, const std::function<void(NewThreadSceneState&)>& prepare,
                        std::optional<std::string> threadPath = std::nullopt) {
  auto state = std::make_shared<NewThreadSceneState>();
  if (prepare) prepare(*state);
  auto* root = new QWidget(window);
  root->setObjectName("scene-root");
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  NewChatThreadParams p;
  if (agent == Agent::chatClient) {
    p.chatClient = &state->client;
  } else {
    p.room = sceneRoom().client.get();
  }
  p.agentName = "Researcher";
  p.controller = &state->controller;
  p.modelController = &state->models;
  p.threadPath = std::move(threadPath);
  p.threadBuilder = [](const std::string& path) -> QWidget* {
    auto* shown = new QLabel(QString::fromStdString("Thread " + path));
    shown->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(shown, "muted");
    return shown;
  };
  auto* view = new NewChatThread(std::move(p), root);
  view->setObjectName("scene-new-thread");
  layout->addWidget(view);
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
  page.addView("empty", [](QWidget* window) { return newThreadScene(window, Agent::chatClient, nullptr); });
  page.addView(
      "waiting-for-agent",
      [](QWidget* window) { return newThreadScene(window, Agent::roomWithoutAgent, nullptr); },
      [](QWidget* root) { typeAndSend(root, "What changed in the release notes since March?"); });
  page.addView(
      "sending", [](QWidget* window) { return newThreadScene(window, Agent::chatClient, nullptr); },
      [](QWidget* root) { typeAndSend(root, "Summarise the open issues by area."); });
  page.addView(
      "alert",
      [](QWidget* window) {
        return newThreadScene(window, Agent::chatClient, [](NewThreadSceneState& state) {
          state.client.onSend = [](const AgentMessage& message) {
            if (message.type() == "tandrel.agent.thread.start") {
              throw RoomServerException("Timed out waiting for thread to start.");
            }
          };
        });
      },
      [](QWidget* root) { typeAndSend(root, "Draft the weekly update."); });
  page.addView("thread-shown", [](QWidget* window) {
    return newThreadScene(window, Agent::chatClient, nullptr, "threads/weekly-update");
  });
}

STUDIO_GALLERY_PAGE("new-thread", registerNewThreadScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
