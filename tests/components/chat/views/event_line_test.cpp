// Event lines, shell lines and reasoning traces in the feed, over a thread
// document of the test room: the blocks an event draws, its headline's
// colour, link and tooltip, the approval buttons sending to the scripted
// agent (and the toast when a decision cannot go), the stacked terminal
// panel and its expansion across rebuilds.

#include "components/chat/feed/event_line.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/reasoning_trace.h"
#include "components/chat/feed/shell_line.h"
#include "components/chat/feed/span_text_view.h"
#include "components/chat/feed/thread_preview_block.h"
#include "components/chat/kit/processing_sweep.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/views/feed_fixture.h"
#include "components/chat/views/toast_texts.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/ui/ansi_text_formats.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"
#include "conversation/status/agent_status_tracking.h"
#include "conversation/status/agent_thread_status_room.h"
#include "conversation/tool_calls/ansi_text_span.h"
#include "support/window_input.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace event_line_tests {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;
using testing::ScriptedRoomAgent;

// Appends event, exec and reasoning elements to a thread document and checks the widgets the feed
// makes of them. openRoom() comes first in each fixture test: it starts the client, brings in the
// scripted agent, tracks its status and sets document and list. entry() then adds elements, show()
// builds the feed, and rowOf() finds an element's widget. Rows can be made anew by a later show(),
// so tests look them up again. Approvals travel the other way, from a button through messaging to
// the agent, with the turn id taken from the status it reported.
class EventLines : public testing::FeedFixture {
protected:
  void TearDown() override {
    // The subscription ends before the base fixture tears down the room it listens to.
    statusFeed.cancel();
    FeedFixture::TearDown();
  }
  void openRoom() {
    auto& room = startClient();
    // The order matters: the client has to be online before the agent joins, and the agent has to
    // be visible as a participant before its status is tracked.
    room.messaging().enable();
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    agent.join(connection(0));
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().size() == 1; }));
    statusFeed = test::trackAgentThreadStatus(room, statusChanges);
    document = openThread("t.thread", {"Ann", "Agent"});
    list = document->root()->getElementsByTagName("messages").front();
  }
  // Elements join the messages in call order, which decides which shell lines are neighbours. A
  // child added to the returned element afterwards, such as a log, is not covered by this
  // roundTrip().
  VornElementPtr entry(const std::string& tag, Json attributes) {
    auto element = list->createChildElement(tag, std::move(attributes));
    roundTrip();
    return element;
  }
  // Sends the status an agent would send while it waits for a decision. The approval message takes
  // its turn_id from here, so a test reports the turn before it clicks.
  void reportTurn(const std::string& turn) {
    agent.push({{"payload",
                 {{"type", "tandrel.agent.thread.status"},
                  {"message_id", "s-" + turn},
                  {"thread_id", "t.thread"},
                  {"status", "Waiting for approval"},
                  {"turn_id", turn}}}},
               &connection(0));
    ASSERT_TRUE(pumpUntil([&] { return statusChanges > 0; }));
  }
  ChatThreadMessages& show(bool showToolCalls = false) {
    auto p = feedParams();
    p.agentName = QStringLiteral("Agent");
    p.showCompletedToolCalls = showToolCalls;
    p.pendingItemId = pendingItemId;
    // Records the path instead of opening anything, so that a click on a link can be checked.
    p.openFile = [this](const QString& path) { opened.push_back(path); };
    return FeedFixture::show(std::move(p));
  }
  template <class View>
  View* rowOf(const VornElementPtr& element) {
    // Null has two meanings: the element has no row, or its row holds no such view. The tool call
    // test asks rowWidget() itself where it has to prove that the row is missing.
    QWidget* row = feed->rowWidget(QString::fromStdString(*element->id()));
    return row ? studio::findDescendant<View>(row) : nullptr;
  }
  [[nodiscard]] std::vector<QString> toastTexts() { return test::toastTexts(&window); }

  ScriptedRoomAgent agent{messaging};
  std::optional<QString> pendingItemId;
  std::vector<QString> opened;
  Subscription statusFeed;
  int statusChanges = 0;
};

TEST_F(EventLines, CommandDiffAndLogBlocks) {
  openRoom();
  // The trailing line breaks of the preview must not reach the block's content or the clipboard:
  // "npm test\r\n\n" becomes "npm test".
  const auto exec = entry("event", {{"kind", "exec"}, {"state", "running"}, {"item_id", "call-1"},
                                    {"preview", "npm test\r\n\n"}, {"headline", "Ran tests"}});
  // The escape codes colour "ok" and reset before " 3 passed". They vanish from the text and leave
  // a single format range, in green.
  exec->createChildElement("log", Json{{"source", "stdout"}, {"text", "\x1b[32mok\x1b[0m 3 passed"}});
  exec->createChildElement("log", Json{{"source", "stderr"}, {"text", "warning: slow"}});
  // One patch over two files makes two blocks. The counts come from the lines of each: one "-" and
  // one "+" give "(+1 -1)", the lone "+hello" gives "(+1 -0)". The patch markers themselves are
  // not part of the code, so a.txt has three line backgrounds.
  const auto diff = entry("event", {{"kind", "diff"}, {"state", "completed"},
                                    {"preview", "*** Begin Patch\n*** Update File: a.txt\n-old\n+new\n same\n"
                                                "*** Add File: b.txt\n+hello\n*** End Patch"}});
  const auto fetched = entry("event", {{"kind", "web"}, {"headline", "Fetched"}, {"state", "cancelled"},
                                       {"details", "one\ntwo"}});
  fetched->createChildElement("log", Json{{"source", "stdout"}, {"text", "body"}});
  const auto tool = entry("event", {{"kind", "tool"}, {"headline", "Called tool"}});
  roundTrip();
  // Matches the item_id of the exec event, which puts the overlay on its block; the diff's block
  // has none.
  pendingItemId = QStringLiteral("call-1");
  show(true);

  auto* command = rowOf<EventLine>(exec);
  ASSERT_NE(command, nullptr);
  ASSERT_EQ(command->blocks().size(), 1u);
  auto* block = command->blocks()[0];
  EXPECT_EQ(block->title(), "command");
  EXPECT_EQ(block->content(), "npm test");
  EXPECT_EQ(block->code()->text(), "npm test");
  EXPECT_TRUE(block->code()->isSelectable());
  ASSERT_NE(block->logs(), nullptr);
  EXPECT_EQ(block->logs()->text(), "ok 3 passed\nwarning: slow");
  ASSERT_EQ(block->logs()->formats().size(), 1);
  EXPECT_EQ(block->logs()->formats()[0].format.foreground().color(), QColor(0, 0x80, 0));
  EXPECT_EQ(block->logs()->lineBackgrounds(),
            (std::vector<std::optional<QColor>>{std::nullopt, ThreadPreviewBlock::kStderrBackground}));
  EXPECT_NE(block->overlay(), nullptr);  // the agent works on call-1
  block->copyButton()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "npm test");

  auto* diffs = rowOf<EventLine>(diff);
  ASSERT_NE(diffs, nullptr);
  ASSERT_EQ(diffs->blocks().size(), 2u);
  EXPECT_EQ(diffs->blocks()[0]->title(), "a.txt (+1 -1)");
  EXPECT_EQ(diffs->blocks()[1]->title(), "b.txt (+1 -0)");
  EXPECT_EQ(diffs->blocks()[0]->languageId(), "diff");
  EXPECT_EQ(diffs->blocks()[0]->code()->lineBackgrounds(),
            (std::vector<std::optional<QColor>>{ThreadPreviewBlock::kRemovedLine, ThreadPreviewBlock::kAddedLine,
                                                std::nullopt}));
  EXPECT_EQ(diffs->blocks()[0]->overlay(), nullptr);

  // Logs alone get their own block; a cancelled event is muted, its details
  // in the headline's colour.
  auto* web = rowOf<EventLine>(fetched);
  ASSERT_NE(web, nullptr);
  ASSERT_EQ(web->blocks().size(), 1u);
  EXPECT_EQ(web->blocks()[0]->title(), "logs");
  EXPECT_EQ(web->blocks()[0]->code(), nullptr);
  EXPECT_EQ(web->blocks()[0]->copyButton(), nullptr);
  EXPECT_EQ(web->headlineColor(), studio::color(studio::colors::kMuted));
  ASSERT_NE(web->details(), nullptr);
  EXPECT_EQ(web->details()->text(), "one\ntwo");
  EXPECT_EQ(web->details()->color().alpha(), 220);

  // Tool calls shown draw; hidden ones leave no row at all.
  EXPECT_NE(rowOf<EventLine>(tool), nullptr);
  show(false);
  EXPECT_EQ(feed->rowWidget(QString::fromStdString(*tool->id())), nullptr);
  // The exec event goes too, although its state is still "running".
  EXPECT_EQ(rowOf<EventLine>(exec), nullptr);
}

TEST_F(EventLines, HeadlineLinksAndTheFailedToolCallsTooltip) {
  openRoom();
  const auto file = entry("event", {{"kind", "file"}, {"path", "notes/a.md"}, {"headline", "Wrote a.md"}});
  // The path names the thread already on screen, so the headline is a plain text view and not a
  // link.
  const auto same = entry("event", {{"kind", "thread"}, {"path", "t.thread"}, {"headline", "This thread"}});
  const auto failed = entry("event", {{"kind", "web"}, {"item_type", "tool_call"}, {"state", "failed"},
                                      {"headline", "Fetch failed"}, {"details", "HTTP 500\nretry later"}});
  show(true);

  auto* link = rowOf<EventLine>(file)->headline();
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  tandrel::testing::click(link, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(opened, (std::vector<QString>{"notes/a.md"}));
  EXPECT_NE(dynamic_cast<SpanTextView*>(rowOf<EventLine>(same)->headline()), nullptr);

  auto* line = rowOf<EventLine>(failed);
  // A failed tool call does not draw its details under the headline; they move into the tooltip
  // instead.
  EXPECT_EQ(line->details(), nullptr);
  studio::Tooltip* tooltip = nullptr;
  for (auto* child : line->headline()->children()) {
    if (auto* found = dynamic_cast<studio::Tooltip*>(child)) tooltip = found;
  }
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(tooltip->text(), "HTTP 500\nretry later");
  tandrel::testing::hover(line->headline(), QPoint(3, 3));
  // The fixture's clock is advanced by hand, which pins the delay exactly: hidden at 299 ms, shown
  // at 300 ms.
  clock.advance(299ms);
  EXPECT_FALSE(tooltip->isShowing());
  clock.advance(1ms);
  EXPECT_TRUE(tooltip->isShowing());
}

TEST_F(EventLines, ApprovalsGoToTheAgentAndFailuresAreSaid) {
  openRoom();
  reportTurn("turn-1");
  const auto approval = entry("event", {{"kind", "approval"}, {"state", "in_progress"}, {"item_id", "call-3"},
                                        {"headline", "Run rm -rf build?"}});
  show();
  auto* line = rowOf<EventLine>(approval);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(line->approveButton(), nullptr);
  line->approveButton()->click();
  // Checked straight after the click, before any event runs: both buttons go off at once, so a
  // second decision cannot be sent while the first is on its way.
  EXPECT_FALSE(line->approveButton()->isEnabled());
  EXPECT_FALSE(line->rejectButton()->isEnabled());
  // A row made anew while the decision is on its way keeps the buttons off.
  approval->setAttribute("headline", "Run rm -rf build? (asked)");
  show();
  // The old row may be gone after show(), so the pointer is fetched again. The new row still
  // reports sending, which means that state does not live in the widget alone.
  line = rowOf<EventLine>(approval);
  EXPECT_TRUE(line->isSending());
  EXPECT_FALSE(line->approveButton()->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return !line->isSending(); }));
  EXPECT_TRUE(line->approveButton()->isEnabled());
  // One message, even though the row was rebuilt while it was being sent.
  ASSERT_EQ(agent.receivedOf("agent-message").size(), 1u);
  EXPECT_EQ(agent.receivedOf("agent-message")[0].message.dump(),
            R"({"type":"tandrel.agent.tool_call.approve","thread_id":"t.thread","turn_id":"turn-1","item_id":"call-3"})");
  EXPECT_TRUE(toastTexts().empty());

  // The agent ended its turn after running the call: no turn to answer.
  ASSERT_TRUE(pumpUntil([&] { return !resolveChatThreadStatus("Agent", "t.thread", *client).turnId; }));
  line->rejectButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !toastTexts().empty(); }));
  EXPECT_EQ(toastTexts().back(), "Could not send the rejection | The thread has no turn in progress to answer.");
  // Still the one approval: a rejection without a turn is stopped before anything reaches the
  // agent.
  EXPECT_EQ(agent.receivedOf("agent-message").size(), 1u);

  // Messaging stopped: the send fails and says why.
  reportTurn("turn-2");
  waitFor(client->messaging().stop());
  line->approveButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return toastTexts().size() == 2; }));
  EXPECT_TRUE(toastTexts().back().startsWith("Could not send the approval | ")) << toastTexts().back().toStdString();
  EXPECT_TRUE(line->approveButton()->isEnabled());
}

TEST_F(EventLines, ShellLinesStackAndKeepTheirExpansion) {
  openRoom();
  const auto thought = entry("reasoning", {{"summary", "**Plan**: list, build"}});
  const auto first = entry("exec", {{"command", "ls -la"}, {"stdout", std::string(2000, 'x')}});
  const auto second = entry("exec", {{"command", "make"}, {"stderr", "error: no rule"}});
  const auto third = entry("exec", {{"command", "echo done"}, {"result", "0"}});
  show(true);

  auto* top = rowOf<ShellLine>(first);
  auto* middle = rowOf<ShellLine>(second);
  auto* bottom = rowOf<ShellLine>(third);
  ASSERT_TRUE(top && middle && bottom);
  // Lines in a row form one panel: the first carries the header, and each line joins the
  // neighbours it has. The reasoning entry before them does not count as a neighbour.
  EXPECT_NE(top->header(), nullptr);
  EXPECT_EQ(middle->header(), nullptr);
  EXPECT_EQ(bottom->header(), nullptr);
  EXPECT_TRUE(!top->joinsPrevious() && top->joinsNext());
  EXPECT_TRUE(middle->joinsPrevious() && middle->joinsNext());
  EXPECT_TRUE(bottom->joinsPrevious() && !bottom->joinsNext());
  EXPECT_EQ(top->text()->text(), "ls -la");

  tandrel::testing::click(middle->toggle());
  EXPECT_TRUE(middle->isExpanded());
  EXPECT_EQ(middle->text()->text(), "make\n\nerror: no rule");
  ASSERT_EQ(middle->text()->formats().size(), 1);
  // The error's colour starts after "make" and the two line breaks, 4 + 2 = 6, so the command
  // keeps the base style.
  EXPECT_EQ(middle->text()->formats()[0].start, 6);
  EXPECT_EQ(middle->text()->formats()[0].format.foreground().color(), studio::color(studio::colors::kDestructive));
  top->setExpanded(true);
  // Output of 2000 characters is cut to the first 1024 and marked with dots; 1023 characters pass
  // unchanged.
  EXPECT_EQ(top->text()->text(), "ls -la\n\n" + QString(1024, 'x') + "...");
  EXPECT_EQ(ShellLine::trim(QString(1023, 'y')), QString(1023, 'y'));

  // A command appended makes the last line anew; the others keep their state.
  entry("exec", {{"command", "git status"}});
  show(true);
  EXPECT_TRUE(rowOf<ShellLine>(second)->isExpanded());
  EXPECT_TRUE(rowOf<ShellLine>(third)->joinsNext());
  EXPECT_FALSE(rowOf<ShellLine>(third)->isExpanded());

  auto* trace = rowOf<ReasoningTrace>(thought);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->viewer()->data(), "**Plan**: list, build");
}

TEST(AnsiTextFormats, StylesBecomeCharacterFormats) {
  // Bold, italic, underline, palette colour 196 and a direct background colour apply to A. In the
  // 256-colour cube 196 = 16 + 36 * 5, full red without green or blue. Code 0 resets for B, and 22
  // sets normal weight for C.
  const auto span = ansiToTextSpan(QStringLiteral("\x1b[1;3;4;38;5;196;48;2;1;2;3mA\x1b[0mB\x1b[22mC"));
  const auto ranges = studio::ansiFormatRanges(span);
  ASSERT_EQ(ranges.size(), 2);  // B's empty style is the base style
  EXPECT_EQ(ranges[0].start, 0);
  EXPECT_EQ(ranges[0].format.fontWeight(), 700);
  EXPECT_TRUE(ranges[0].format.fontItalic());
  EXPECT_TRUE(ranges[0].format.fontUnderline());
  EXPECT_EQ(ranges[0].format.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(ranges[0].format.background().color(), QColor(1, 2, 3));
  EXPECT_EQ(ranges[1].start, 2);
  // Code 22 leaves an explicit weight of 400, so C gets a range where the unstyled B has none.
  EXPECT_EQ(ranges[1].format.fontWeight(), 400);
  EXPECT_FALSE(ranges[1].format.hasProperty(QTextFormat::ForegroundBrush));
}

}  // namespace event_line_tests
}  // namespace tandrel::chat
