// The chat tab of one agent over the test room with the scripted agent:
// the single thread's path and presentation, the multi-thread area's
// keying (generation, agent, controller), the thread list beside or below
// by the width, the blank-agent alert, the owned chat client replaced on
// an agent change, and the model choice a new dataset thread starts with.
// The dataset-backed presentations are small stand-ins of the tests.

#include "components/chat/thread/chat_bot_view.h"

#include "components/chat/thread/chat_thread.h"
#include "components/chat/thread/chat_thread_list_view.h"
#include "components/chat/thread/multi_thread_view.h"
#include "components/chat/thread/new_chat_thread.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "session/documents/runtime_test_support.h"
#include "support/test_support.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::waitFor;

// The stand-in of a dataset-backed thread: a label naming its kind and path.
QWidget* standIn(const char* kind, const ChatBotDatasetThread& thread) {
  auto* label = new QLabel(QString("%1 %2").arg(kind, QString::fromStdString(thread.path)));
  label->setObjectName(kind);
  return label;
}

// `params` gives a full set of parameters whose callbacks write into `paths`, `resolved` and
// `wrapped`; a test changes a few fields, hands the set to `make`, and reads the view and those
// records. The view borrows the room and the controller, so both must outlive it.
class ChatBotViewTest : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    // The base goes first, then the client, as the controller is built on the room that the client
    // provides.
    ChatRoomFixture::SetUp();
    window.resize(1200, 700);
    window.show();
    room = &startClient();
    controller = std::make_unique<ChatThreadController>(room);
  }
  void TearDown() override {
    // Deleted here, while the controller and the room it was given still exist; the fixture's
    // members go only after TearDown. Draining then lets continuations left by the view run out
    // before the members go.
    delete view;
    async::drainMicrotasks();
  }

  // Builds a new set on every call, so a test can change one and move it away without touching the
  // next.
  ChatBotViewParams params(ChatThreadDisplayMode mode = ChatThreadDisplayMode::multiThreadComposer) {
    ChatBotViewParams p;
    p.room = room;
    p.agentName = "Agent";
    p.displayMode = mode;
    p.controller = controller.get();
    p.showThreadList = true;
    p.onSelectedThreadPathChanged = [this](const std::optional<std::string>& path) { paths.push_back(path); };
    p.onThreadSelected = [this](const std::optional<std::string>& path, const std::optional<std::string>&) {
      // Stored just as reported, so a test can tell a trimmed path from a raw one.
      resolved.push_back(path);
    };
    p.roomDatasetThreadBuilder = [](const ChatBotDatasetThread& t) { return standIn("room-dataset", t); };
    p.agentMessageThreadBuilder = [](const ChatBotDatasetThread& t) { return standIn("agent-thread", t); };
    // Notes which model controller came with which path, then puts the thread into a box named
    // "wrapped". The box becomes the thread's parent and so its owner, and the tests recognise
    // wrapping by its object name.
    p.datasetThreadBuilder = [this](const std::string& path, QWidget* thread, DatasetChatModelController& models) {
      wrapped.emplace_back(path, &models);
      auto* box = new QWidget;
      box->setObjectName("wrapped");
      thread->setParent(box);
      return box;
    };
    return p;
  }

  // Does not delete an earlier view, so a test that calls it in a loop has to delete the view and
  // clear the pointer at the end of each round.
  ChatBotView& make(ChatBotViewParams p) {
    view = new ChatBotView(std::move(p), &window);
    view->setGeometry(0, 0, window.width(), window.height());
    view->show();
    return *view;
  }

  [[nodiscard]] QString shownLabel(QWidget* root) const {
    auto* label = root ? root->findChild<QLabel*>() : nullptr;
    // A root that is itself a label wins over labels inside it. A null root passes both steps and
    // gives an empty string.
    if (auto* own = qobject_cast<QLabel*>(root)) label = own;
    return label ? label->text() : QString();
  }

  testing::AssetsAppContext assets;
  engine::ScopedAppBinding binding{assets};
  testing::ScriptedRoomAgent agent{messaging};
  RoomClient* room = nullptr;
  std::unique_ptr<ChatThreadController> controller;
  QWidget window;
  ChatBotView* view = nullptr;
  std::vector<std::optional<std::string>> paths;
  std::vector<std::optional<std::string>> resolved;
  // The controllers are not owned here; the pointers serve for comparing identity.
  std::vector<std::pair<std::string, DatasetChatModelController*>> wrapped;
};

TEST_F(ChatBotViewTest, TheSingleThreadIsShownAtItsResolvedPath) {
  // A given path is trimmed and used. A blank one falls back to ".threads/<agent>/main.thread",
  // losing the agent's folder when the agent is blank too. A dataset directory gets "/main" with
  // no extension.
  const struct {
    const char* threadPath;
    const char* agentName;
    std::optional<std::string> threadDir;
    const char* shownPath;
    bool dataset;
  } cases[] = {
      {"  chats/a.thread ", "Agent", std::nullopt, "chats/a.thread", false},
      {"", "bot", std::nullopt, ".threads/bot/main.thread", false},
      {" ", " ", std::nullopt, ".threads/main.thread", false},
      {"", "bot", std::string("dataset://ns/chats"), "dataset://ns/chats/main", true},
  };
  for (const auto& c : cases) {
    auto p = params(ChatThreadDisplayMode::singleThread);
    p.threadPath = c.threadPath;
    p.agentName = c.agentName;
    p.threadDir = c.threadDir;
    // Emptied for each case, so the size checked below counts the wrapping by this view alone.
    wrapped.clear();
    make(std::move(p));
    EXPECT_EQ(view->resolvedSingleThreadPath(), c.shownPath);
    if (c.dataset) {
      EXPECT_EQ(view->chatThread(), nullptr);
      EXPECT_EQ(view->singleThread()->objectName(), "wrapped");
      EXPECT_EQ(shownLabel(view->singleThread()), QString("room-dataset %1").arg(c.shownPath));
      ASSERT_EQ(wrapped.size(), 1u);
      // The wrapper gets the very controller that the view returns for this path later, so a
      // choice made in one place is seen in the other.
      EXPECT_EQ(wrapped[0].second, &view->modelControllerFor(c.shownPath));
    } else {
      ASSERT_NE(view->chatThread(), nullptr) << c.shownPath;
      EXPECT_EQ(view->chatThread()->params().path, c.shownPath);
      EXPECT_EQ(&view->chatThread()->controller(), controller.get());
      EXPECT_FALSE(view->chatThread()->params().composerKey);
    }
    // The single thread never needs an agent chat client, nor a list.
    EXPECT_EQ(view->ownedChatClient(), nullptr);
    EXPECT_EQ(view->threadList(), nullptr);
    delete view;
    // Cleared so that TearDown's delete does nothing after the last case.
    view = nullptr;
  }
}

TEST_F(ChatBotViewTest, ABlankAgentShowsOnlyTheAlert) {
  auto p = params();
  // Spaces count as no agent, even though the string is not empty.
  p.agentName = "  ";
  make(std::move(p));
  ASSERT_NE(view->alert(), nullptr);
  QStringList texts;
  for (auto* label : view->alert()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Unable to start a new thread"));
  EXPECT_TRUE(texts.contains("No chat agent is selected."));
  EXPECT_EQ(view->multiThreadView(), nullptr);
  EXPECT_EQ(view->threadList(), nullptr);
  EXPECT_EQ(view->ownedChatClient(), nullptr);
}

TEST_F(ChatBotViewTest, TheListSitsBesideFrom920PixelsAndBelowUnder) {
  make(params());
  ASSERT_NE(view->threadList(), nullptr);
  EXPECT_EQ(view->threadList()->params().path, "agent://threads");
  // The list and the view share one chat client, the one the view owns.
  EXPECT_EQ(view->threadList()->params().chatClient, view->ownedChatClient());
  // Beside, the list is 280 wide after a gap of 12: 1200 - 280 - 12 leaves 908. Below, it is 220
  // high after the same gap: 700 - 220 - 12 leaves 468, and the list starts at 480. The widths 920
  // and 919 lie on either side of the switch.
  const struct {
    int width;
    QRect area;
    QRect list;
  } cases[] = {
      {1200, QRect(0, 0, 908, 700), QRect(920, 0, 280, 700)},
      {920, QRect(0, 0, 628, 700), QRect(640, 0, 280, 700)},
      {919, QRect(0, 0, 919, 468), QRect(0, 480, 919, 220)},
      {800, QRect(0, 0, 800, 468), QRect(0, 480, 800, 220)},
  };
  for (const auto& c : cases) {
    view->resize(c.width, 700);
    // Gives events posted by the resize a turn before the geometry is read.
    QTest::qWait(0);
    EXPECT_EQ(view->multiThreadView()->geometry(), c.area) << c.width;
    EXPECT_EQ(view->threadList()->geometry(), c.list) << c.width;
  }
  // Without the list the area takes everything, at any width.
  auto p = params();
  p.showThreadList = false;
  view->setParams(std::move(p));
  EXPECT_EQ(view->threadList(), nullptr);
  // The width is 800 because the last case above left the view at that size; no room is kept for
  // the gap either.
  EXPECT_EQ(view->multiThreadView()->geometry(), QRect(0, 0, 800, 700));
}

TEST_F(ChatBotViewTest, AnotherAgentStopsTheOwnedClientAndTheListGetsTheNewOne) {
  messaging.participants.clear();  // nobody answers: the list keeps waiting
  make(params());
  auto* first = view->ownedChatClient();
  ASSERT_NE(first, nullptr);
  // With no participant in the room this wait stays pending, which lets the end of the test see
  // what becomes of it when the client is stopped.
  auto waiting = first->waitForAgentParticipant();
  // Asked for before the agent changes, so that the same path can be compared afterwards.
  auto* firstModels = &view->modelControllerFor("dataset://ns/t1");

  auto p = params();
  p.agentName = "Other";
  view->setParams(std::move(p));
  auto* second = view->ownedChatClient();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->agentName(), std::optional<std::string>("Other"));
  EXPECT_EQ(view->threadList()->params().chatClient, second);
  // Both users of the client must move to the new one, as the old one has been stopped.
  EXPECT_EQ(view->multiThreadView()->params().chatClient, second);
  // The pending wait ends with an error and is not left unanswered when its client is replaced.
  EXPECT_EQ(testing::errorOf(waiting), "Chat client stopped while waiting for an agent participant.");
  // The per-path model controllers stay.
  EXPECT_EQ(&view->modelControllerFor("dataset://ns/t1"), firstModels);
}

TEST_F(ChatBotViewTest, ASelectedThreadIsTheAgentsThreadAndADatasetOneIsWrapped) {
  for (const auto& [path, isWrapped] : std::vector<std::pair<std::string, bool>>{{"chats/a.thread", false},
                                                                                  {"dataset://ns/t1", true}}) {
    wrapped.clear();
    auto p = params();
    // Padded with spaces, while the label below is expected to name the trimmed path.
    p.selectedThreadPath = " " + path + " ";
    make(std::move(p));
    auto* area = view->multiThreadView()->newThread();
    ASSERT_NE(area, nullptr);
    // Brings the thread view up to date at once, so it can be read without waiting for events.
    area->refreshNow();
    ASSERT_NE(area->threadView(), nullptr) << path;
    // Both kinds of path go through the agent's thread builder here, unlike the single thread,
    // whose dataset path goes to the room's builder.
    EXPECT_EQ(shownLabel(area->threadView()), QString::fromStdString("agent-thread " + path));
    EXPECT_EQ(wrapped.size(), isWrapped ? 1u : 0u) << path;
    delete view;
    view = nullptr;
  }
}

TEST_F(ChatBotViewTest, AResolvedDatasetThreadStartsWithTheComposersModelChoice) {
  make(params());
  DatasetChatModelOption option;
  option.provider = "openai";
  option.providerFriendlyName = "OpenAI";
  option.model = "gpt-voice";
  option.modalities = {"text", "audio"};
  option.availableVoices = {"alloy", "verse"};
  // The model is picked first, since the modality and the voice chosen next come from this
  // option's lists. "verse" and "audio" are both second in their lists, so finding them later
  // shows a real choice and not the first entry.
  view->newThreadModelController().selectModelLocally(option);
  view->newThreadModelController().selectOutputModality("audio");
  view->newThreadModelController().selectVoiceLocally("verse");

  const auto& report = view->multiThreadView()->newThread()->params().onThreadResolved;
  // The callback is called directly, in place of sending a first message. The plain path comes
  // first, to show that it takes no model choice with it.
  report(std::string("chats/plain.thread"), std::string("Plain"));
  report(std::string(" dataset://ns/new "), std::string("New"));
  // Looked up without the spaces: the choice is stored under the trimmed path.
  auto& seeded = view->modelControllerFor("dataset://ns/new");
  ASSERT_TRUE(seeded.selectedOption());
  EXPECT_EQ(seeded.selectedOption()->model, "gpt-voice");
  EXPECT_EQ(seeded.outputModality(), "audio");
  EXPECT_EQ(seeded.voice(), std::optional<std::string>("verse"));
  EXPECT_FALSE(view->modelControllerFor("chats/plain.thread").selectedOption());
  // The host's callback gets both paths as they were reported, spaces included.
  EXPECT_EQ(resolved, (std::vector<std::optional<std::string>>{"chats/plain.thread", " dataset://ns/new "}));
}

// ---- The multi-thread area on its own

class MultiThreadAreaTest : public ChatBotViewTest {
protected:
  MultiThreadViewParams areaParams() {
    MultiThreadViewParams p;
    p.room = room;
    p.agentName = "Agent";
    p.controller = controller.get();
    p.modelController = &models;
    // Puts the path and the key into the label's text, so a test can read back what the area
    // passed to the builder.
    p.threadBuilder = [](const std::string& path, ChatThreadController&, const QString& key) {
      auto* label = new QLabel(QString::fromStdString(path) + " " + key);
      return label;
    };
    return p;
  }

  DatasetChatModelController models;
  MultiThreadView* area = nullptr;
  // The area goes first, while the models and the controller it points to are alive. The base then
  // finds no view to delete and drains the microtasks.
  void TearDown() override {
    delete area;
    ChatBotViewTest::TearDown();
  }
};

TEST_F(MultiThreadAreaTest, GenerationsAgentsAndControllersKeyTheArea) {
  area = new MultiThreadView(areaParams(), &window);
  const QString key = area->composerKey();
  // A QPointer turns null when its view is deleted, so the comparison below cannot be misled by a
  // new view placed at the old address.
  QPointer<NewChatThread> first = area->newThread();
  // The key joins the agent's name and the generation: agent "Agent" at generation 0 gives
  // "new-thread-Agent-0".
  EXPECT_EQ(area->flowKey(), "new-thread-Agent-0");
  EXPECT_EQ(first->params().composerKey, std::optional<QString>(key));

  // A new generation: a fresh new-thread view, same controller and key.
  auto p = areaParams();
  p.newThreadGeneration = 1;
  area->setParams(p);
  EXPECT_EQ(area->flowKey(), "new-thread-Agent-1");
  EXPECT_NE(area->newThread(), first.data());
  EXPECT_EQ(area->composerKey(), key);
  EXPECT_EQ(&area->controller(), controller.get());

  // The same generation again: the same view.
  QPointer<NewChatThread> second = area->newThread();
  area->setParams(p);
  // Setting equal parameters must not rebuild the view.
  EXPECT_EQ(area->newThread(), second.data());

  // Another agent: the draft goes and the composer gets a new key.
  controller->composerText().setText("half a thought");
  // The generation stays at 1 in `p`, so the agent's name is the one change that can cause the new
  // view and key.
  p.agentName = "Other";
  area->setParams(p);
  EXPECT_TRUE(controller->composerText().text().isEmpty());
  EXPECT_NE(area->composerKey(), key);
  EXPECT_NE(area->newThread(), second.data());

  // Another controller is used at once; the old one is left as it was.
  controller->composerText().setText("kept");
  // A local of this test, which the area points to from here on.
  ChatThreadController other(room);
  p.controller = &other;
  const QString beforeController = area->composerKey();
  area->setParams(p);
  EXPECT_EQ(&area->controller(), &other);
  EXPECT_EQ(area->newThread()->params().controller, &other);
  EXPECT_NE(area->composerKey(), beforeController);
  // Unlike a change of agent, a change of controller does not clear the draft, because the text
  // belongs to the controller being put aside.
  EXPECT_EQ(controller->composerText().text(), "kept");
  EXPECT_FALSE(controller->isDisposed());
  // Deleted before `other` goes out of scope at the end of the body, which is earlier than
  // TearDown; clearing the pointer keeps TearDown from deleting the area twice.
  delete area;
  area = nullptr;
}

TEST_F(MultiThreadAreaTest, AWhiteSpaceSelectionIsNoSelection) {
  auto p = areaParams();
  p.selectedThreadPath = "   ";
  area = new MultiThreadView(p, &window);
  area->newThread()->refreshNow();
  // The blank path becomes nullopt and not an empty string, and the composer is shown in place of
  // a thread.
  EXPECT_EQ(area->newThread()->params().threadPath, std::nullopt);
  EXPECT_EQ(area->newThread()->threadView(), nullptr);
  EXPECT_NE(area->newThread()->composer(), nullptr);

  // A real selection on the same area: its spaces are trimmed, and the builder receives the area's
  // current composer key along with the path.
  p.selectedThreadPath = " chats/a.thread ";
  area->setParams(p);
  area->newThread()->refreshNow();
  ASSERT_NE(area->newThread()->threadView(), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(area->newThread()->threadView())->text(),
            "chats/a.thread " + area->composerKey());
}

}  // namespace
}  // namespace tandrel::chat
