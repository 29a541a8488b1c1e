/*
 * Tests the view that lists a room's queues and the dialogs behind each queue's menu, against a
 * queues toolkit hosted by the test. The view asks for the list, shows the answer and sets a timer
 * on the fixture's clock for the next request, so a test decides when a refresh happens by
 * advancing that clock. Answers still travel through the real event loop, which is why steps
 * alternate between pumpUntil() and clock.advance(). Tests change the toolkit's queues directly,
 * or replace a tool with one that answers with an error, and then compare the shown text with the
 * calls the host recorded.
 */
#include "tandrel_studio/rooms/tools/live_queues.h"

#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "support/peers/test_queues_toolkit.h"
#include "tandrel_studio/rooms/tools/tool_dialog_fixture.h"

#include <QPlainTextEdit>
#include <QPointer>

namespace tandrel::studio {
namespace {

using testing::HostedTool;
using testing::pumpUntil;

class LiveQueuesTest : public ToolDialogFixture {
protected:
  LiveQueues* showQueues() {
    auto* view = new LiveQueues(*client, &window);
    view->setGeometry(0, 0, 600, 400);
    view->show();
    return view;
  }
  // Counts the calls that reached the host, so a request the view has only planned does not show
  // up here.
  [[nodiscard]] std::size_t listCalls() const { return host.callsOf("queues", "list").size(); }
  // Takes only visible labels named "queueLine". An index past the end gives null instead of
  // failing, which lets tests poll until the list has arrived.
  [[nodiscard]] static QWidget* lineOf(LiveQueues* view, int index) {
    auto lines = findDescendants<QLabel>(view);
    std::vector<QLabel*> queueLines;
    for (auto* line : lines) {
      if (line->objectName() == "queueLine" && line->isVisible()) queueLines.push_back(line);
    }
    return index < int(queueLines.size()) ? queueLines[std::size_t(index)] : nullptr;
  }
  // Opens the line's menu with a click and chooses `item`.
  void choose(LiveQueues* view, int line, const QString& item) {
    auto* target = lineOf(view, line);
    ASSERT_TRUE(target);
    // The label sits inside the button that opens the menu, so the click goes to the nearest
    // QPushButton around it.
    testing::click(nearestAncestor<QPushButton>(target));
    QPushButton* entry = nullptr;
    // The assignment inside the condition keeps the button that ended the wait. It stays null if
    // the menu never shows the item.
    ASSERT_TRUE(pumpUntil([&] { return (entry = buttonIn(&window, item)) != nullptr; }));
    // Chosen with the keyboard: the kit's popovers read a press delivered to
    // the window as one outside them.
    testing::pressKey(entry, Qt::Key_Space);
  }
  [[nodiscard]] std::vector<QString> toasts() {
    std::vector<QString> out;
    if (auto* toastHost = ToastHost::of(&window)) {
      for (auto* toast : toastHost->toasts()) {
        for (auto* label : findDescendants<QLabel>(toast)) out.push_back(label->text());
      }
    }
    // Titles and details come out as separate strings, in one flat list over all toasts.
    return out;
  }

  testing::TestQueuesToolkit queues{host};
};

TEST_F(LiveQueuesTest, OneRequestASecondAfterEachAnswerAndNoneAfterTheViewGoes) {
  // Two messages make the line read "(2)". One is removed later so that the second answer can be
  // told from the first.
  queues.queues["jobs"] = {Json{{"a", 1}}, Json{{"a", 2}}};
  QPointer<LiveQueues> view = showQueues();
  // Nothing has been pumped yet, so no answer can have arrived: the view has no list and shows its
  // progress indicator.
  EXPECT_FALSE(view->queues());
  EXPECT_TRUE(findDescendant<CenteredProgress>(view));
  ASSERT_TRUE(pumpUntil([&] { return view->queues().has_value(); }));
  EXPECT_TRUE(showsText(view, "<b>jobs</b> (2)"));
  // The timer is set only after the answer has been handled. Advancing the clock earlier would
  // pass over a timer that does not exist yet.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  EXPECT_EQ(listCalls(), 1u);
  // One millisecond short of the second: 999 must send nothing, and the single millisecond added
  // below must send the second request.
  clock.advance(std::chrono::milliseconds(999));
  async::drainMicrotasks();
  EXPECT_EQ(listCalls(), 1u);
  queues.queues["jobs"].pop_front();
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(pumpUntil([&] { return listCalls() == 2 && showsText(view, "<b>jobs</b> (1)"); }));

  // Gone while a request is in flight: that answer starts nothing.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(pumpUntil([&] { return listCalls() == 3; }));
  delete view;
  // Real time first, so that the answer to the third request can arrive, then five seconds of
  // clock time, in which a timer set by that answer would fire. The count has to stay at three
  // through both.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  clock.advance(std::chrono::seconds(5));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(listCalls(), 3u);
}

TEST_F(LiveQueuesTest, AnEmptyRoomSaysSoAndAFailedListEndsTheLoop) {
  auto* view = showQueues();
  ASSERT_TRUE(pumpUntil([&] { return view->queues().has_value(); }));
  EXPECT_TRUE(showsText(view, "There are no queues currently in the room"));
  // Replaces the tool only after the first list has succeeded, so the error meets the second
  // request, while a list is already on screen.
  host.addTool("queues", "list", HostedTool::replying(std::make_shared<ErrorContent>("gone")));
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(pumpUntil([&] { return listCalls() == 2; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  // Five seconds would be enough for several more requests, so a count that stays at two shows
  // that the failed answer set no new timer.
  clock.advance(std::chrono::seconds(5));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(listCalls(), 2u);
  EXPECT_TRUE(showsText(view, "There are no queues currently in the room")) << "the last list stays";
}

TEST_F(LiveQueuesTest, SendKeepsItsDialogOpenForAnythingButAnObject) {
  // A queue without messages still gets a line, and its menu is all this test needs.
  queues.queues["jobs"] = {};
  auto* view = showQueues();
  ASSERT_TRUE(pumpUntil([&] { return lineOf(view, 0) != nullptr; }));
  choose(view, 0, "Send");
  ASSERT_TRUE(pumpUntil([&] { return topDialog() && showsText(topDialog(), "Message to Send (JSON)"); }));
  // The pointer is kept through the loop because a refused message must leave this very dialog
  // open.
  auto* dialog = topDialog();
  auto* editor = findDescendant<QPlainTextEdit>(dialog);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->toPlainText(), "{}");
  // Two ways to be refused: "[1, 2]" is valid JSON but not an object, and "plain words" does not
  // parse at all.
  for (const char* text : {"[1, 2]", "plain words"}) {
    editor->selectAll();
    // The editor starts with "{}" and keeps a refused text, so it is emptied before each new
    // message is typed.
    testing::pressKey(editor, Qt::Key_Backspace);
    testing::type(editor, text);
    press(dialog, "Send");
    // Checked straight after the press, without pumping: the text is judged on the spot and not by
    // the room.
    EXPECT_TRUE(dialog->isOpen()) << text;
    auto* problem = findDescendant<QLabel>(dialog, "queueMessageError");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_FALSE(problem->text().isEmpty());
  }
  editor->selectAll();
  testing::pressKey(editor, Qt::Key_Backspace);
  testing::type(editor, "{\"job\": 7}");
  press(dialog, "Send");
  // The queue started empty, so a size of one with {"job": 7} in front also shows that the two
  // refused texts were never sent.
  ASSERT_TRUE(pumpUntil([&] { return queues.queues["jobs"].size() == 1; }));
  EXPECT_EQ(queues.queues["jobs"].front(), (Json{{"job", 7}}));
}

TEST_F(LiveQueuesTest, ReceiveShowsTheMessageOrSaysTheQueueWasEmpty) {
  queues.queues["jobs"] = {Json{{"n", 1}}};
  auto* view = showQueues();
  ASSERT_TRUE(pumpUntil([&] { return lineOf(view, 0) != nullptr; }));
  choose(view, 0, "Receive");
  ASSERT_TRUE(pumpUntil([&] { return topDialog() && showsText(topDialog(), "Message Received"); }));
  // The message is shown as indented JSON, two spaces a level, not in the compact form.
  EXPECT_TRUE(showsText(topDialog(), "{\n  \"n\": 1\n}"));
  press(topDialog(), "Close");
  ASSERT_TRUE(pumpUntil([&] { return openDialogs().empty(); }));
  // Emptied between the list and the receive.
  choose(view, 0, "Receive");
  // The first receive took the only message. The line can still be clicked because the next list
  // request waits for the fixture's clock, which this test does not advance.
  ASSERT_TRUE(pumpUntil([&] { return topDialog() && showsText(topDialog(), "No messagees"); }));
  EXPECT_TRUE(showsText(topDialog(), "The queue was empty"));
}

TEST_F(LiveQueuesTest, DrainAndCloseAskFirstAndShowTheirFailures) {
  // Both actions follow the same steps and differ only in their tool and wording, so one loop runs
  // them from this table.
  const struct {
    const char* item;
    const char* tool;
    const char* title;
    const char* decline;
    const char* confirm;
    const char* failureTitle;
  } cases[] = {
      {"Drain", "drain", "Are you sure you want to drain the queue jobs?", "Don't Drain", "Drain Queue",
       "Unable to drain the queue"},
      {"Close", "close", "Are you sure you want to close the queue jobs?", "Don't Close", "Close Queue",
       "Unable to close the queue"},
  };
  queues.queues["jobs"] = {Json{{"n", 1}}};
  auto* view = showQueues();
  ASSERT_TRUE(pumpUntil([&] { return lineOf(view, 0) != nullptr; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    choose(view, 0, c.item);
    ASSERT_TRUE(pumpUntil([&] { return topDialog() && showsText(topDialog(), c.title); }));
    press(topDialog(), c.decline);
    ASSERT_TRUE(pumpUntil([&] { return openDialogs().empty(); }));
    // Runs whatever the declined dialog left queued, so that a call started by it would be
    // recorded before the check below.
    async::drainMicrotasks();
    EXPECT_TRUE(host.callsOf("queues", c.tool).empty());

    // Replaced only after the refusal was checked, and only for this case's tool, so the next case
    // still starts with its own tool untouched.
    host.addTool("queues", c.tool, HostedTool::replying(std::make_shared<ErrorContent>("queue is locked")));
    choose(view, 0, c.item);
    ASSERT_TRUE(pumpUntil([&] { return topDialog() && showsText(topDialog(), c.title); }));
    press(topDialog(), c.confirm);
    ASSERT_TRUE(pumpUntil([&] {
      const auto shown = toasts();
      // Title and reason are separate labels, so both are looked for in the same snapshot of the
      // toasts.
      return std::find(shown.begin(), shown.end(), c.failureTitle) != shown.end() &&
             std::find(shown.begin(), shown.end(), "queue is locked") != shown.end();
    }));
    // Exactly one call: the confirmed one. The declined dialog added none.
    EXPECT_EQ(host.callsOf("queues", c.tool).size(), 1u);
  }
}

}  // namespace
}  // namespace tandrel::studio
