// The thread list view over the test room with the scripted agent keeping
// its threads: the rows and their selection, the menu's rename and delete
// flows with their dialogs, a failed request's toast, the load error, and
// the return to a new thread after a new generation.

#include "components/chat/thread/chat_thread_list_view.h"

#include "components/chat/kit/lucide_svg_icon.h"
#include "components/chat/views/toast_texts.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/chat_room_fixture.h"
#include "session/documents/runtime_test_support.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::waitFor;

using Selection = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Fixture for the tests below. params() lazily starts the room and the chat client and returns
// parameters whose callbacks append to paths and selections; make() builds the single view from
// them. The tests then act on the view with synthetic clicks and keys, and compare those two
// vectors and the messages the scripted agent received.
class ThreadListViewTest : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    window.resize(400, 600);
    window.setLayout(new QVBoxLayout());
    window.show();
    // Listed oldest first on purpose: the tests expect Beta above Alpha, so the order of the rows
    // has to come from the view's side and not from this list.
    agent.agent().threads = {
        {{"path", "a.thread"}, {"name", "Alpha"}, {"modified_at", "2024-01-01T00:00:00Z"}},
        {{"path", "b.thread"}, {"name", "Beta"}, {"modified_at", "2024-02-01T00:00:00Z"}},
    };
  }
  void TearDown() override {
    // The view goes first because its parameters hold raw pointers to the room client and the chat
    // client. Deleting a null view is harmless, and deleting a child takes it out of the window,
    // so the window does not destroy it a second time.
    delete view;
    if (chatClient) waitFor(chatClient->stop());
    async::drainMicrotasks();
  }

  ChatThreadListViewParams params(std::optional<std::string> selected = std::nullopt) {
    // The clients are made on the first call and kept, so a later view->setParams(params(path))
    // changes the selection and leaves the room and the chat client as they were.
    if (!chatClient) {
      auto& room = startClient();
      chatClient = std::make_unique<MessagingChatClient>("Agent", room);
    }
    ChatThreadListViewParams p;
    p.room = client.get();
    p.chatClient = chatClient.get();
    p.path = "agent://threads";
    p.selectedThreadPath = std::move(selected);
    p.onSelectedThreadPathChanged = [this](const std::optional<std::string>& path) { paths.push_back(path); };
    p.onThreadSelected = [this](const std::optional<std::string>& path, const std::optional<std::string>& name) {
      selections.emplace_back(path, name);
    };
    return p;
  }

  ChatThreadListView& make(ChatThreadListViewParams p) {
    // The window is the parent, so dialogs, menus and toasts can be looked up from the window.
    // TearDown deletes the view that was made last, so make() is meant to be called once per test.
    view = new ChatThreadListView(std::move(p), &window);
    window.layout()->addWidget(view);
    view->show();
    return *view;
  }

  bool listed() {
    // The "New thread" row does not exist while the first load is running, so its appearance marks
    // the end of loading, even for an empty list.
    return pumpUntil([&] { return view->newThreadRow() != nullptr; });
  }

  [[nodiscard]] QStringList rowLabels() const {
    QStringList out;
    for (auto* row : view->threadRows()) out << row->label();
    return out;
  }

  [[nodiscard]] ChatThreadListRow* row(const QString& label) const {
    // Labels are compared exactly and the first match wins; without a match the result is null,
    // which choose() does not check, so callers wait for the rows first.
    for (auto* r : view->threadRows()) {
      if (r->label() == label) return r;
    }
    return nullptr;
  }

  [[nodiscard]] studio::Dialog* openDialog() const {
    // The isOpen() check passes over dialogs still in the window's tree that are not open, which
    // matters in tests that open several one after another.
    for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) {
      if (dialog->isOpen()) return dialog;
    }
    return nullptr;
  }

  [[nodiscard]] static QPushButton* button(QWidget* root, const QString& text) {
    // Searching below a given root keeps equal texts apart: "Delete" is both a menu entry and the
    // dialog's confirming button.
    for (auto* b : root->findChildren<QPushButton*>()) {
      if (b->text() == text && b->isVisible()) return b;
    }
    return nullptr;
  }

  // Opens the row's menu and chooses an entry; waits for its dialog.
  studio::Dialog* choose(const QString& label, const QString& entry) {
    // The menu button sits in the row's trailing widget. The "New thread" row has none, so it
    // cannot be used here.
    auto* menuButton = row(label)->trailing()->findChild<QPushButton*>();
    testing::click(menuButton);
    QPushButton* item = nullptr;
    // The assignment inside the condition keeps the button that was found. After a timeout item is
    // still null, and the early return below avoids clicking a null widget.
    EXPECT_TRUE(pumpUntil([&] { return (item = button(&window, entry)) != nullptr; }));
    if (!item) return nullptr;
    testing::click(item);
    studio::Dialog* dialog = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (dialog = openDialog()) != nullptr; }));
    return dialog;
  }

  [[nodiscard]] std::vector<Json> agentMessages(const std::string& type) const { return agent.agentMessagesOf(type); }

  // Members are destroyed in reverse order: the window goes before the chat client and the agent,
  // and the binding goes before the assets it was built from.
  testing::AssetsAppContext assets;
  engine::ScopedAppBinding binding{assets};
  testing::ScriptedRoomAgent agent{messaging};
  std::unique_ptr<MessagingChatClient> chatClient;
  QWidget window;
  ChatThreadListView* view = nullptr;
  std::vector<std::optional<std::string>> paths;
  std::vector<Selection> selections;
};

TEST_F(ThreadListViewTest, TheIconsAreTheIconSetsFiles) {
  for (const char* name : {ChatThreadListView::kSelectedIcon, ChatThreadListView::kNewThreadIcon,
                           ChatThreadListView::kThreadIcon, ChatThreadListView::kMenuIcon,
                           ChatThreadListView::kRenameIcon, ChatThreadListView::kDeleteIcon}) {
    EXPECT_TRUE(hasLucideSvg(name)) << name;
  }
}

TEST_F(ThreadListViewTest, RowsSelectionAndTaps) {
  // Emptied before the view exists, so that the first load finds nothing and the empty label can
  // be checked.
  agent.agent().threads.clear();
  make(params());
  // Checked before events are pumped: progress is shown from the moment the view is made.
  EXPECT_NE(view->progress(), nullptr);
  ASSERT_TRUE(listed());
  EXPECT_TRUE(view->newThreadRow()->isSelected());
  EXPECT_EQ(view->newThreadRow()->iconName(), ChatThreadListView::kSelectedIcon);
  ASSERT_NE(view->emptyLabel(), nullptr);
  EXPECT_EQ(view->emptyLabel()->text(), "No threads yet");

  agent.agent().addThread({{"path", "a.thread"}, {"name", "Alpha"}, {"modified_at", "2024-01-01T00:00:00Z"}});
  agent.agent().addThread({{"path", "b.thread"}, {"name", "Beta"}, {"modified_at", "2024-02-01T00:00:00Z"}});
  // The test does not ask for a reload; threads added on the agent's side have to reach the open
  // list by themselves.
  ASSERT_TRUE(pumpUntil([&] { return view->threadRows().size() == 2; }));
  // The later modified_at comes first, so February's Beta stands above January's Alpha.
  EXPECT_EQ(rowLabels(), (QStringList{"Beta", "Alpha"}));
  EXPECT_EQ(view->emptyLabel(), nullptr);

  // A selected path with spaces selects its row; an unknown one selects "New thread".
  for (const auto& [selected, expected] : std::vector<std::pair<std::string, QString>>{
           {"  a.thread ", "Alpha"}, {"gone.thread", ""}, {"   ", ""}}) {
    // An empty expected label stands for "New thread". No thread row has that label, so the
    // comparisons below then demand that the thread rows are unselected. For "  a.thread " the
    // expected label is "Alpha", and "New thread" must lose its selection.
    view->setParams(params(selected));
    EXPECT_EQ(view->newThreadRow()->isSelected(), expected.isEmpty()) << selected;
    for (auto* r : view->threadRows()) {
      EXPECT_EQ(r->isSelected(), r->label() == expected) << selected;
      EXPECT_EQ(r->iconName(), r->label() == expected ? ChatThreadListView::kSelectedIcon
                                                      : ChatThreadListView::kThreadIcon);
    }
  }
  // The loop ended with the blank path, so "New thread" is the selected row here and shows the
  // selected icon.
  EXPECT_EQ(view->newThreadRow()->iconName(), ChatThreadListView::kSelectedIcon);
  view->setParams(params("a.thread"));
  EXPECT_EQ(view->newThreadRow()->iconName(), ChatThreadListView::kNewThreadIcon);
  EXPECT_EQ(view->newThreadRow()->trailing(), nullptr);

  testing::click(row("Beta"));
  testing::click(view->newThreadRow());
  // A tap reports through both callbacks. "New thread" is reported as an empty optional, not as an
  // empty string.
  EXPECT_EQ(paths, (std::vector<std::optional<std::string>>{"b.thread", std::nullopt}));
  EXPECT_EQ(selections, (std::vector<Selection>{{"b.thread", "Beta"}, {std::nullopt, std::nullopt}}));
}

TEST_F(ThreadListViewTest, RenamingThroughTheMenuShowsTheNameAtOnce) {
  // With this empty handler the new name cannot come back from the agent, so a changed label must
  // come from the client's side.
  agent.agent().on("tandrel.agent.thread.rename", [](const Json&) {});  // the agent reports nothing yet
  make(params());
  ASSERT_TRUE(listed());
  ASSERT_TRUE(pumpUntil([&] { return view->threadRows().size() == 2; }));

  auto* dialog = choose("Alpha", "Rename");
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Alpha");
  // The window's focus child (the offscreen test window need not be active).
  EXPECT_TRUE(pumpUntil([&] { return window.focusWidget() == field; }));
  // A blank name is refused under the field, and checked again on every change.
  field->setText("  ");
  // Two spaces count as blank, so Save leaves the dialog open and shows the error.
  testing::click(button(dialog, "Save"));
  EXPECT_TRUE(dialog->isOpen());
  // Visibility is tested as well as the text, since a label may keep its text while it is hidden.
  auto errorShown = [&](const QString& text) {
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  };
  EXPECT_TRUE(errorShown("Please enter a name."));
  testing::type(field, "Plans");
  EXPECT_FALSE(errorShown("Please enter a name."));
  field->setText(" Plans ");
  // Return in the field submits just as Save does. The spaces around the name are trimmed: " Plans
  // " is sent and shown as "Plans".
  testing::pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.thread.rename").size() == 1; }));
  EXPECT_EQ(rowLabels(), (QStringList{"Beta", "Plans"}));
  EXPECT_EQ(agentMessages("tandrel.agent.thread.rename")[0].value("name", ""), "Plans");

  // The same name, or a cancelled dialog, sends nothing.
  dialog = choose("Plans", "Rename");
  ASSERT_NE(dialog, nullptr);
  // The field starts with the current name, so saving it untouched is a rename to the same name.
  testing::click(button(dialog, "Save"));
  dialog = choose("Beta", "Rename");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>()->setText("Other");
  testing::click(button(dialog, "Cancel"));
  // The round trip gives a wrongly sent request time to arrive before the count is compared;
  // without it the check could pass too early.
  roundTrip();
  EXPECT_EQ(agentMessages("tandrel.agent.thread.rename").size(), 1u);
  EXPECT_EQ(rowLabels(), (QStringList{"Beta", "Plans"}));
}

TEST_F(ThreadListViewTest, DeletingTheSelectedThreadReturnsToANewOneOnceSent) {
  // The agent does not report the deletion, so the row has to disappear without its help.
  agent.agent().on("tandrel.agent.thread.delete", [](const Json&) {});
  make(params("b.thread"));
  ASSERT_TRUE(pumpUntil([&] { return view->threadRows().size() == 2; }));

  // Cancelling asks nothing.
  auto* dialog = choose("Beta", "Delete");
  ASSERT_NE(dialog, nullptr);
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Delete thread"));
  EXPECT_TRUE(texts.contains("Delete \"Beta\"?"));
  testing::click(button(dialog, "Cancel"));
  roundTrip();
  EXPECT_TRUE(agentMessages("tandrel.agent.thread.delete").empty());

  dialog = choose("Beta", "Delete");
  ASSERT_NE(dialog, nullptr);
  testing::click(button(dialog, "Delete"));
  // The row goes before the request is out. The wait ends as soon as that is seen, which leaves a
  // moment to check that the selection has not been reported yet.
  ASSERT_TRUE(pumpUntil([&] { return rowLabels() == QStringList{"Alpha"}; }));
  EXPECT_TRUE(paths.empty());  // not before the request was sent
  ASSERT_TRUE(pumpUntil([&] { return !paths.empty(); }));
  EXPECT_EQ(agentMessages("tandrel.agent.thread.delete").size(), 1u);
  EXPECT_EQ(paths, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(selections, (std::vector<Selection>{{std::nullopt, std::nullopt}}));
}

TEST_F(ThreadListViewTest, AFailedRequestIsUndoneAndSaysSo) {
  make(params("a.thread"));
  ASSERT_TRUE(pumpUntil([&] { return view->threadRows().size() == 2; }));
  // Set after the list has loaded, so that the failure hits the delete and rename requests and not
  // the loading.
  agent.failSends = "agent is busy";
  auto* dialog = choose("Alpha", "Delete");
  ASSERT_NE(dialog, nullptr);
  testing::click(button(dialog, "Delete"));
  ASSERT_TRUE(pumpUntil([&] { return !test::toastTexts(&window).empty(); }));
  // The toast's title and its detail are joined by " | "; the detail is the text of the failed
  // send.
  EXPECT_EQ(test::toastTexts(&window), (std::vector<QString>{"Unable to delete thread | agent is busy"}));
  // The removed row is back in its old place.
  EXPECT_EQ(rowLabels(), (QStringList{"Beta", "Alpha"}));
  EXPECT_TRUE(paths.empty());  // the selected thread stays selected

  dialog = choose("Beta", "Rename");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>()->setText("Later");
  testing::click(button(dialog, "Save"));
  // The first toast still counts, so the wait is for two and the rename's toast is the last one.
  ASSERT_TRUE(pumpUntil([&] { return test::toastTexts(&window).size() == 2; }));
  EXPECT_EQ(test::toastTexts(&window).back(), "Unable to rename thread | agent is busy");
  EXPECT_EQ(rowLabels(), (QStringList{"Beta", "Alpha"}));
}

TEST_F(ThreadListViewTest, ALoadErrorIsShownWithItsTextForm) {
  auto p = params();
  // The chat client stays set and the path no longer uses the agent scheme, so what is missing for
  // this kind of list is the room client.
  p.room = nullptr;
  p.path = ".threads/agent/index.threadl";
  make(std::move(p));
  ASSERT_TRUE(pumpUntil([&] { return view->errorLabel() != nullptr; }));
  EXPECT_EQ(view->errorLabel()->text(), "Unable to load threads: Bad state: Room thread lists require a room client.");
}

TEST_F(ThreadListViewTest, ANewGenerationReturnsToANewThreadAfterTheFrame) {
  make(params());
  ASSERT_TRUE(listed());
  // Nothing selected: nothing to report.
  auto p = params();
  p.newThreadGeneration = 1;
  view->setParams(std::move(p));
  // Runs events and microtasks, so that a report deferred past setParams would have shown up by
  // now.
  QApplication::processEvents();
  async::drainMicrotasks();
  EXPECT_TRUE(paths.empty());

  p = params("a.thread");
  // The generation goes from 1 to 2 in the same update that selects a.thread, so this time there
  // is a selection to give up.
  p.newThreadGeneration = 2;
  view->setParams(std::move(p));
  EXPECT_TRUE(paths.empty());  // not while the creator builds
  ASSERT_TRUE(pumpUntil([&] { return !paths.empty(); }));
  EXPECT_EQ(paths, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(selections, (std::vector<Selection>{{std::nullopt, std::nullopt}}));
}

}  // namespace
}  // namespace tandrel::chat
