// The chat tab of an agent with its thread list: the list on the right of a
// wide tab with a thread selected, below in a narrow one, the rename dialog,
// the delete confirmation, an agent without threads, a tab without an
// agent, and a new user's way through it (a new thread started, seen in the
// list, renamed, deleted). The room is a test room server in this process
// with the scripted agent keeping its threads; the thread itself is a
// stand-in (the agent-message thread view is a later part of the chat).

#include "scene_support.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/thread/chat_bot_view.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/multi_thread_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"
#include "support/chat_scripted_room_agent.h"
#include "support/fake_app_context.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/wire/protocol.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// The room of these scenes: Ann, and the agent "Researcher" who keeps its
// threads. Made on first use; it lives as long as the program.
struct ThreadListSceneRoom {
  ThreadListSceneRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) {
      testing::RoomGreeting greeting;
      greeting.attributes = Json{{"name", "Ann"}};
      testing::greetRoomClient(connection, greeting);
    });
    const QUrl url = server.url();
    client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
  }

  // The icons are the build tree's assets.
  testing::FakeAppContext assets{QDir(TANDREL_GALLERY_FONTS_DIR "/..").absolutePath()};
  engine::ScopedAppBinding binding{assets};
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMessagingToolkit messaging{host};
  testing::TestSyncToolkit sync{host};
  testing::ScriptedRoomAgent agent{messaging, testing::ScriptedRoomAgent::Options{"agent-1", "Researcher"}};
  std::unique_ptr<RoomClient> client;
};

ThreadListSceneRoom& listRoom() {
  static auto* room = new ThreadListSceneRoom;
  return *room;
}

Json sceneThread(const char* path, const char* name, double hoursAgo) {
  return {{"path", path}, {"name", name}, {"modified_at", secondsAgo(hoursAgo * 3600).toIso8601()}};
}

std::vector<Json> researcherThreads() {
  return {sceneThread(".threads/researcher/q3-roadmap.thread", "Q3 roadmap review", 2),
          sceneThread(".threads/researcher/release-notes.thread", "Release notes since March", 26),
          sceneThread(".threads/researcher/hiring.thread", "Hiring plan for the platform team", 80),
          sceneThread(".threads/researcher/incident.thread", "Incident 4411: storage latency", 200)};
}

// The tab and what its creator keeps: the controller and the selection,
// which the tab's callbacks change as the messaging pane would.
struct TabHost {
  ChatThreadController controller{listRoom().client.get()};
  std::optional<std::string> selected;
  std::string agentName = "Researcher";
  QPointer<ChatBotView> view;

  ChatBotViewParams params() {
    ChatBotViewParams p;
    p.room = listRoom().client.get();
    p.agentName = agentName;
    p.displayMode = ChatThreadDisplayMode::multiThreadComposer;
    p.controller = &controller;
    p.showThreadList = true;
    p.selectedThreadPath = selected;
    p.onSelectedThreadPathChanged = [this](const std::optional<std::string>& path) {
      selected = path;
      if (view) view->setParams(params());
    };
    return p;
  }
};

void pumpEvents() {
  for (int i = 0; i < 30; ++i) QApplication::processEvents();
}

QWidget* tabScene(QWidget* window, std::vector<Json> threads, std::optional<std::string> selected = std::nullopt,
                  std::string agentName = "Researcher") {
  listRoom().agent.agent().threads = std::move(threads);
  auto host = std::make_shared<TabHost>();
  host->selected = std::move(selected);
  host->agentName = std::move(agentName);
  auto* root = new QWidget(window);
  root->setObjectName("scene-root");
  root->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* view = new ChatBotView(host->params(), root);
  host->view = view;
  layout->addWidget(view);
  // The host outlives the tab: the root's children go first.
  QObject::connect(root, &QObject::destroyed, [host] {});
  return root;
}

ChatBotView* tabOf(QWidget* root) { return studio::findDescendant<ChatBotView>(root); }

// Waits (real events) until the list shows its rows.
void waitListed(QWidget* root) {
  testing::pumpUntil([&] {
    auto* view = tabOf(root);
    return view && view->threadList() && view->threadList()->newThreadRow();
  });
  pumpEvents();
}

ThreadListEntry entryNamed(QWidget* root, const QString& name) {
  for (const auto& entry : tabOf(root)->threadList()->binding().entries()) {
    if (QString::fromStdString(entry.name) == name) return entry;
  }
  return {};
}

void typeAndSend(QWidget* root, const QString& text) {
  auto* area = tabOf(root)->multiThreadView()->newThread();
  area->params().controller->composerText().setText(text);
  pumpEvents();
  area->composer()->handleSendAction();
  testing::pumpUntil([&] { return !listRoom().agent.agent().receivedOf("tandrel.agent.thread.start").empty(); });
  pumpEvents();
}

studio::Dialog* shownDialog(QWidget* root) {
  for (auto* dialog : studio::findDescendants<studio::Dialog>(root->window())) {
    if (dialog->isOpen()) return dialog;
  }
  return nullptr;
}

void pressDialogButton(QWidget* root, const QString& text) {
  if (auto* dialog = shownDialog(root)) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == text) button->click();
    }
  }
  pumpEvents();
}

void registerThreadListScenes(gallery::GalleryPage& page) {
  sceneClock();
  listRoom();
  page.addView(
      "selected",
      [](QWidget* window) { return tabScene(window, researcherThreads(), ".threads/researcher/release-notes.thread"); },
      waitListed);
  page.addView("new-thread", [](QWidget* window) { return tabScene(window, researcherThreads()); }, waitListed);
  page.addView(
      "rename-dialog", [](QWidget* window) { return tabScene(window, researcherThreads()); },
      [](QWidget* root) {
        waitListed(root);
        tabOf(root)->threadList()->renameThread(entryNamed(root, "Q3 roadmap review")).ignore();
        pumpEvents();
        if (auto* dialog = shownDialog(root)) dialog->findChild<QLineEdit*>()->setText("  ");
        pressDialogButton(root, "Save");
      });
  page.addView(
      "delete-confirm", [](QWidget* window) { return tabScene(window, researcherThreads()); },
      [](QWidget* root) {
        waitListed(root);
        tabOf(root)->threadList()->deleteThread(entryNamed(root, "Hiring plan for the platform team")).ignore();
        pumpEvents();
      });
  page.addView("empty-list", [](QWidget* window) { return tabScene(window, {}); }, waitListed);
  page.addView("blank-agent", [](QWidget* window) { return tabScene(window, {}, std::nullopt, "  "); });

  // A new user's way: a first message starts a thread, which the agent
  // announces in its list; it is renamed, then deleted.
  page.addView(
      "journey-started", [](QWidget* window) { return tabScene(window, {}); },
      [](QWidget* root) {
        waitListed(root);
        typeAndSend(root, "Summarise what changed in storage this week.");
        listRoom().agent.agent().addThread(sceneThread("thread-1", "Storage changes this week", 0));
        testing::pumpUntil([&] { return !tabOf(root)->threadList()->threadRows().empty(); });
        pumpEvents();
      });
  page.addView(
      "journey-renamed",
      [](QWidget* window) {
        return tabScene(window, {sceneThread("thread-1", "Storage changes this week", 0)}, "thread-1");
      },
      [](QWidget* root) {
        waitListed(root);
        tabOf(root)->threadList()->renameThread(entryNamed(root, "Storage changes this week")).ignore();
        pumpEvents();
        if (auto* dialog = shownDialog(root)) dialog->findChild<QLineEdit*>()->setText("Storage weekly");
        pressDialogButton(root, "Save");
        testing::pumpUntil([&] { return tabOf(root)->threadList()->binding().pending().empty(); });
        pumpEvents();
      });
  page.addView(
      "journey-deleted",
      [](QWidget* window) { return tabScene(window, {sceneThread("thread-1", "Storage weekly", 0)}, "thread-1"); },
      [](QWidget* root) {
        waitListed(root);
        tabOf(root)->threadList()->deleteThread(entryNamed(root, "Storage weekly")).ignore();
        pumpEvents();
        pressDialogButton(root, "Delete");
        testing::pumpUntil([&] { return tabOf(root)->threadList()->threadRows().empty(); });
        pumpEvents();
      });
}

STUDIO_GALLERY_PAGE("thread-lists", registerThreadListScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
