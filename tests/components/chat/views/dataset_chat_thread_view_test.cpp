// The dataset thread's screen over fixture threads, used through its
// window: the rows of its feed items (gaps, keys, headers, pending rows,
// the own-message rule), the collapsed detail line that expands on a click
// and stays expanded, tool calls that toggle, the gallery and Back, the
// queue area, the usage footer, the load error, and the composer's inline
// attachments with their cap.

#include "components/chat/dataset_threads/dataset_chat_thread_view.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/dataset_threads/dataset_thread_attachments.h"
#include "components/chat/dataset_threads/dataset_thread_feed_rows.h"
#include "components/chat/dataset_threads/dataset_thread_message_rows.h"
#include "components/chat/dataset_threads/dataset_thread_tap_target.h"
#include "components/chat/dataset_threads/dataset_tool_call_views.h"
#include "components/chat/feed/chat_bubble.h"
#include "components/chat/feed/chat_thread_message_view.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/thread/chat_thread_queued_block.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/file_preview/markdown_block_views.h"
#include "components/ui/dialog.h"
#include "components/ui/local_history.h"
#include "conversation/status/chat_thread_usage_text.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "support/dataset_thread_fixtures.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "toast_texts.h"

#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
namespace fixtures = testing::dataset_threads;

// Checks the dataset thread in two ways: the TEST cases call the rule functions directly or, for
// recycling, build windows of their own, while the TEST_F cases mount a DatasetChatThreadView in
// this fixture's window and drive it through state(), the controller or simulated input. open()
// hands the view the fixture's controller and whatever rowsSource holds at that moment, so a test
// that wants its own stream sets rowsSource first. Rows, widgets and microtasks settle over
// several event loop passes, which is why tests wait with pumpUntil before they assert.
class DatasetThreadView : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(1000, 700);
    window.setLayout(new QVBoxLayout());
    // Owned by the window as its Qt parent, so the pointer is not deleted here. The gallery test
    // counts its entries.
    history = new studio::LocalHistory(&window);
    window.show();
  }
  void TearDown() override {
    // The view goes first, while the controller it points to still exists. Left to the window, it
    // would be deleted after controller, since members are destroyed in reverse order and window
    // is declared first. The drain afterwards runs what is still queued while the fixture's
    // members are alive.
    delete view;
    async::drainMicrotasks();
  }

  // Mounts a new view and points the view member at it; keys() and the tests' lambdas read that
  // member when they run. The default path is the one the queue test puts on its pending message.
  DatasetChatThreadView& open(std::vector<DatasetThreadRow> rows, std::string path = "tmp://thread") {
    DatasetChatThreadViewParams params;
    params.thread.threadPath = std::move(path);
    params.thread.controller = &controller;
    params.thread.agentName = "Analyst@agents";
    params.thread.rowsSource = rowsSource;
    params.showUsageFooter = true;
    view = new DatasetChatThreadView(std::move(params));
    window.layout()->addWidget(view);
    // An empty list leaves the first load untouched instead of finishing it with no rows. The load
    // error test depends on that: its view must stay loading until its own stream speaks.
    if (!rows.empty()) view->state().finishFirstRowsLoad(std::move(rows));
    view->refreshNow();
    return *view;
  }

  // Newest row first: in the finished turn's thread the answer f1 has index 0 and the question u1
  // index 4, so a higher index lies further up the screen.
  [[nodiscard]] QStringList keys() const { return view->rowKeys(); }

  QWidget window;
  studio::LocalHistory* history = nullptr;
  ChatThreadController controller{nullptr};
  // Null unless a test sets it before open(), which copies the pointer into the view's parameters.
  // Setting it afterwards has no effect on a view already open.
  std::shared_ptr<const DatasetRowsSource> rowsSource;
  DatasetChatThreadView* view = nullptr;
};

TEST(DatasetThreadRules, StatusRowInsetKeepsTheColumn) {
  // The values fit a column of 912 px. Wider than that, the inset is half the excess: (920 - 912)
  // / 2 = 4 and (1112 - 912) / 2 = 100. At 912 or less it is a fixed 15. The 15 is not a minimum
  // for wide views, as 920 giving 4 shows.
  for (const auto& [width, inset] : std::vector<std::pair<int, int>>{{600, 15}, {912, 15}, {920, 4}, {1112, 100}}) {
    EXPECT_EQ(statusRowSideInset(width), inset) << width;
  }
}

TEST(DatasetThreadRules, AttachmentNamesAndDataUrls) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A data URL is named by its media type, and without one the brackets go too. A path gives its
  // last segment after one trailing slash is dropped: "reports/" still yields "reports", but
  // "reports//" leaves an empty segment and falls back to "Attachment", as do "/" and the empty
  // path.
  for (const auto& c : std::vector<Case>{{"data:text/plain;base64,aGk=", "Inline attachment (text/plain)"},
                                         {"data:;base64,aGk=", "Inline attachment"},
                                         {"data:,hello", "Inline attachment"},
                                         {"reports/q1.pdf", "q1.pdf"},
                                         {"reports/", "reports"},
                                         {"reports//", "Attachment"},
                                         {"/", "Attachment"},
                                         {"", "Attachment"}}) {
    EXPECT_EQ(inlineAttachmentDisplayName(c.path), c.name) << c.path;
  }
  // Leading spaces do not hide the scheme, but it has to come first: "data:" further along a room
  // path does not count.
  EXPECT_TRUE(isDataUrl("  data:image/png;base64,AA=="));
  EXPECT_FALSE(isDataUrl("room:///data:x"));
  // A display name of nothing but spaces counts as no name, so the last segment of the path is
  // used.
  EXPECT_EQ(datasetAttachmentDisplayName({"room:///notes/todo.md", std::string("  ")}), "todo.md");
  // With an empty name the type has to come from the content, here the PNG signature. In the next
  // case neither the bare name "blob" nor the three bytes say anything, which leaves the general
  // binary type.
  EXPECT_EQ(guessInlineAttachmentMimeType("", QByteArray("\x89PNG\r\n\x1a\n", 8)), "image/png");
  EXPECT_EQ(guessInlineAttachmentMimeType("blob", QByteArray("\x01\x02\x03", 3)), "application/octet-stream");
  EXPECT_EQ(inlineAttachmentDataUrl("text/plain", "hi"), "data:text/plain;base64,aGk=");
}

TEST(DatasetThreadRules, TokenCountsFooterAndTooltip) {
  // One decimal is kept and a trailing .0 dropped: 12345 / 1000 = 12.345 gives "12.3K", 200000
  // gives "200K". The unit is chosen before rounding, so 999999 stays in thousands and rounds up
  // to "1000K" instead of turning into "1M". Halves round away from zero, in both directions: 2.5
  // to 3 and -0.5 to -1. Negative counts pick their unit by size, as -1500 shows.
  for (const auto& [count, text] : std::vector<std::pair<double, const char*>>{
           {999, "999"}, {1000, "1K"}, {1500, "1.5K"}, {12345, "12.3K"}, {200000, "200K"},
           {999999, "1000K"}, {1234567, "1.2M"}, {-1500, "-1.5K"}, {-0.5, "-1"}, {2.5, "3"}}) {
    EXPECT_EQ(formatTokenCount(count), text) << count;
  }
  AgentUsageSnapshot usage;
  usage.usedTokens = 5000;
  usage.totalTokens = 128000;
  // Without a compaction threshold the footer measures against the model's window of 128000, and
  // the tooltip leaves the window out. Once the threshold of 100000 is set it becomes the footer's
  // limit, and the tooltip then names the window.
  EXPECT_EQ(usageFooterText(usage), "context 5K/128K");
  EXPECT_EQ(usageTooltipText(usage), "context used: 5K");
  usage.compactionThreshold = 100000;
  // Listed here with output first, yet the tooltip prints input first: its lines do not follow the
  // order written here.
  usage.usageValues = {{"output", 20}, {"input", 1200}};
  EXPECT_EQ(usageFooterText(usage), "context 5K/100K");
  EXPECT_EQ(usageTooltipText(usage), "context used: 5K\nmodel window: 128K\ninput: 1.2K\noutput: 20");
  // The mode brings in two lines, its own and the threshold's. Before it is set, the threshold
  // shows in the footer but not in the tooltip.
  usage.compactionMode = "auto";
  EXPECT_EQ(usageTooltipText(usage),
            "context used: 5K\ncontext management: auto\ncontext threshold: 100K\nmodel window: 128K\ninput: 1.2K\n"
            "output: 20");
}

TEST(DatasetThreadRules, QueuedLinesAndAgentNames) {
  // The three messages cover the parts of a line: a has a sender and text, b a sender and
  // attachments but blank text, c text and one attachment but no sender. The sender is cut at the
  // "@" and the text trimmed; blank text adds nothing, not even a space before the attachment
  // count.
  PendingAgentMessage a;
  a.senderName = "ann@example.com";
  a.text = "  hi there ";
  PendingAgentMessage b;
  b.senderName = "bob";
  b.text = " ";
  b.attachments = {{"data:,a", std::nullopt}, {"data:,b", std::nullopt}};
  PendingAgentMessage c;
  c.text = "only text";
  c.attachments = {{"x.txt", std::nullopt}};
  EXPECT_EQ(datasetQueuedMessageLine(a), "ann: hi there");
  EXPECT_EQ(datasetQueuedMessageLine(b), "bob: 2 attachments");
  EXPECT_EQ(datasetQueuedMessageLine(c), "only text 1 attachment");
  // The part from the "@" on is cut and the rest trimmed on both sides, so the space before
  // "@agents" goes as well. A name without "@" stays whole.
  EXPECT_EQ(displayAgentName(" Analyst @agents"), "Analyst");
  EXPECT_EQ(displayAgentName("agent"), "agent");
}

TEST(DatasetThreadRules, PendingRowsAndOwnMessages) {
  auto shown = std::make_shared<DatasetThreadMessage>();
  shown->itemId = "p1";
  // The thread already holds an item with the pending turn's id, p1. That match is what allows a
  // turn no longer awaiting application to go without a row of its own.
  const std::vector<DatasetThreadMessagePtr> messages{shown};
  PendingAgentMessage start;
  start.id = "p1";
  start.type = "tandrel.agent.turn.start";
  start.awaitingApplication = false;
  EXPECT_FALSE(pendingDatasetMessageIsOptimisticallyRendered(messages, start));
  // Still awaiting application, the turn gets its row even though an item with its id is there;
  // the flag outweighs the match.
  start.awaitingApplication = true;
  EXPECT_TRUE(pendingDatasetMessageIsOptimisticallyRendered(messages, start));
  // Copied while awaitingApplication is true, so the type alone makes the difference. A steer gets
  // no row in the feed; the queue area lists it, as QueueAreaFooterAndLoadingComposer shows.
  auto steer = start;
  steer.type = "tandrel.agent.turn.steer";
  EXPECT_FALSE(pendingDatasetMessageIsOptimisticallyRendered(messages, steer));
  // Also copied from the awaiting turn: starting a new thread is by itself enough to keep the row
  // out of this one.
  auto fresh = start;
  fresh.isNewThread = true;
  EXPECT_FALSE(pendingDatasetMessageIsOptimisticallyRendered(messages, fresh));
  // No item in the thread carries p2, so the turn is drawn although it is no longer awaiting
  // application. Without this its text would show nowhere in the feed.
  start.id = "p2";
  start.awaitingApplication = false;
  EXPECT_TRUE(pendingDatasetMessageIsOptimisticallyRendered(messages, start));

  struct Case {
    const char* role;
    std::optional<std::string> sender;
    std::optional<std::string> local;
    bool own;
  };
  // The role decides first: an agent's message is not own even when its sender equals the local
  // name. For a user the names are compared after trimming, so " Ann " matches "Ann". A user
  // message without a sender counts as own when there is a local name, but a named sender with no
  // local name to compare against does not.
  for (const auto& c : std::vector<Case>{{"agent", "Ann", "Ann", false},
                                         {"user", " Ann ", "Ann", true},
                                         {"user", "Bob", "Ann", false},
                                         {"user", "Ann", std::nullopt, false},
                                         {"user", std::nullopt, "Ann", true},
                                         {"assistant", " ", std::nullopt, false}}) {
    DatasetThreadMessage message;
    message.role = c.role;
    message.senderName = c.sender;
    EXPECT_EQ(datasetMessageIsOwn(message, c.local), c.own) << c.role << " " << c.sender.value_or("-");
  }
}

// The kept rows, after each change of the items, the pending turns, the
// agent's name or the salt, are the rows and revisions built from nothing.
TEST(DatasetThreadRules, KeptFeedRowsEqualRowsBuiltAnew) {
  const auto message = [](std::string id, std::string role, std::optional<std::string> sender, std::string text,
                          std::string kind = "message") {
    auto made = std::make_shared<DatasetThreadMessage>();
    made->itemId = std::move(id);
    made->role = std::move(role);
    made->senderName = std::move(sender);
    made->text = std::move(text);
    made->kind = std::move(kind);
    return DatasetThreadMessagePtr(made);
  };
  auto group = std::make_shared<DatasetThreadDetailGroupFeedItem>();
  group->key = "details:t1:c1:0";
  group->messages = {message("c1", "agent", "Analyst", "Ran", "tool_call")};
  group->collapsedText = "Worked for 5s";
  // An item carries either a message or a detail group, with the other pointer null. Steps below
  // replace a message by a new object instead of editing it, as the kept rows are compared by the
  // pointers they hold too.
  std::vector<DatasetThreadFeedItem> items{{message("u1", "user", "Ann", "Hi"), nullptr},
                                           {nullptr, group},
                                           {message("a1", "agent", "Analyst", "Hello"), nullptr},
                                           {message("a2", "agent", "Analyst", "More"), nullptr}};
  std::vector<PendingAgentMessage> pending;
  std::optional<std::string> agent = "Analyst";
  std::uint64_t salt = 7;

  // keptItems is how many items kept their rows from the update before, and changed is what
  // update() must return. The two are independent: a queued turn keeps all five items yet reports
  // a change, while a new agent name keeps none and reports no change.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::size_t keptItems;
    bool changed;
  };
  // The steps build on one another, so their order matters. The counts fit an unbroken run from
  // the oldest item: with five items, changing items[2] keeps just items 0 and 1, although u2 at
  // the end was not touched. The rows after a changed message cannot be taken over blindly,
  // because whether a message shows a header can depend on the sender before it.
  const std::vector<Step> steps{
      {"first build", [] {}, 0, true},
      {"nothing changed", [] {}, 4, false},
      {"the last message streams", [&] { items[3].message = message("a2", "agent", "Analyst", "More text"); }, 3, true},
      {"a message from someone else follows",
       [&] { items.push_back({message("u2", "user", "Bob", "Next"), nullptr}); }, 4, true},
      {"a middle message changes its sender",
       [&] { items[2].message = message("a1", "agent", "Other", "Hello"); }, 2, true},
      {"a turn is queued",
       [&] {
         PendingAgentMessage turn;
         turn.id = "p1";
         turn.type = "tandrel.agent.turn.start";
         turn.text = "Later";
         turn.awaitingApplication = true;
         pending.push_back(turn);
       },
       5, true},
      {"nothing changed with a queued turn", [] {}, 5, false},
      {"the queued turn goes", [&] { pending.clear(); }, 5, true},
      {"the salt changes", [&] { salt = 8; }, 5, true},
      // Made again, but every header stays: nothing to lay out again.
      {"the agent's name changes", [&] { agent = "Other"; }, 0, false},
      {"the same items again", [] {}, 5, false},
      {"the items shrink", [&] { items.resize(2); }, 2, true},
      {"no items", [&] { items.clear(); }, 0, true},
      {"still no items", [] {}, 0, false},
  };
  // One list lives through all the steps; a list made in each step would have nothing to keep and
  // the test would prove nothing.
  DatasetThreadFeedRowList list;
  std::vector<DatasetThreadMessagePtr> messages;
  for (const auto& step : steps) {
    step.change();
    // update() has to run before keptItems(), size(), row() and revision() are read, since those
    // describe its latest result.
    EXPECT_EQ(list.update(items, messages, pending, agent, salt), step.changed) << step.what;
    // The reference rows are built without the salt, which enters through the revision alone. That
    // is why the salt step reports a change although the rows themselves compare equal.
    const auto built = buildDatasetThreadFeedRows(items, messages, pending, agent);
    EXPECT_EQ(list.keptItems(), step.keptItems) << step.what;
    // An assertion that stops the test, because the loop below indexes both lists up to the built
    // size.
    ASSERT_EQ(list.size(), built.size()) << step.what;
    for (std::size_t i = 0; i < built.size(); ++i) {
      const auto& row = list.row(i);
      EXPECT_EQ(row.key, built[i].key) << step.what << " " << i;
      EXPECT_EQ(row.kind, built[i].kind) << step.what << " " << i;
      EXPECT_EQ(row.height, built[i].height) << step.what << " " << i;
      EXPECT_EQ(row.message, built[i].message) << step.what << " " << i;
      EXPECT_EQ(row.group, built[i].group) << step.what << " " << i;
      EXPECT_EQ(row.showHeader, built[i].showHeader) << step.what << " " << i;
      EXPECT_EQ(row.pending.id, built[i].pending.id) << step.what << " " << i;
      EXPECT_EQ(list.revision(i), datasetThreadFeedRowRevision(built[i], salt)) << step.what << " " << i;
    }
  }
}

TEST(DatasetThreadRules, ToolCallEntriesGuttersAndDiffLines) {
  // The first line becomes the headline and the others the details. "Ran" is a lone word, so it
  // fills the verb and leaves the label empty.
  const auto entry = toolCallEntryFromText("Ran\nline one\nline two");
  EXPECT_EQ(entry.headline.verb, "Ran");
  EXPECT_TRUE(entry.headline.label.empty());
  EXPECT_EQ(entry.detailLines, (std::vector<std::string>{"line one", "line two"}));
  // The mark belongs to the first detail line; the second gets an empty one. When the entry is
  // truncated, an ellipsis takes the corner's place.
  EXPECT_EQ(toolCallDetailGutterMark(entry, 0), "└");
  EXPECT_EQ(toolCallDetailGutterMark(entry, 1), "");
  auto truncated = entry;
  truncated.truncated = true;
  EXPECT_EQ(toolCallDetailGutterMark(truncated, 0), "…");

  // The two file header lines also begin with "-" and "+", so a check of the first character alone
  // would colour them as a removed and an added line. They must come out plain, like the hunk line
  // and the unchanged one.
  const auto backgrounds = diffLineBackgrounds({"--- a/x", "+++ b/x", "@@ -1 +1 @@", "-old", "+new", " same"});
  EXPECT_EQ(backgrounds, (std::vector<std::optional<QColor>>{std::nullopt, std::nullopt, std::nullopt,
                                                             kDiffRemovedLineBackground, kDiffAddedLineBackground,
                                                             std::nullopt}));
  // Text made of nothing but spaces and line breaks counts as an empty diff.
  EXPECT_TRUE(DatasetDiffPreviewPanel({"x", " \r\n \n\t", 0, 0}).isEmpty());
  // Carriage returns are dropped, and so are the spaces and line breaks at the end of the text.
  EXPECT_EQ(normalizedDiffText("+a\r\n-b  \n\n"), "+a\n-b");
}

// Turns of every row shape, of varied lengths: questions by another user and
// by the local one (right-aligned), a finished turn's collapsed line, answers
// of one to several lines, now and then a compaction notice.
std::vector<DatasetThreadRow> datasetViewRecycledRows(int turns) {
  std::vector<DatasetThreadRow> rows;
  std::int64_t sequence = 0;
  for (int t = 0; t < turns; ++t) {
    const auto n = std::to_string(t);
    const auto turn = "R" + n;
    // Turns start 100 seconds apart and the last row of a turn comes at most 60 seconds after its
    // start, so the times rise together with the sequence numbers and turns do not overlap.
    const std::int64_t second = std::int64_t(t) * 100;
    // The padding cycles through 0, 40, 80 and 120 letters, so the questions differ in length from
    // turn to turn.
    Json question{{"kind", "message"}, {"role", "user"}, {"text", "Question " + n + std::string(std::size_t(t % 4) * 40, 'q')}};
    // Every third question, from turn 0 on, goes without a sender; those are the ones meant as the
    // local user's.
    if (t % 3 != 0) question["sender_name"] = "Ann";
    rows.push_back(fixtures::fixtureRow("u" + n, ++sequence, second, turn.c_str(), question));
    rows.push_back(fixtures::fixtureRow("r" + n, ++sequence, second + 1, turn.c_str(),
                                        {{"kind", "reasoning"}, {"text", "Thinking about " + n}}));
    rows.push_back(fixtures::fixtureRow("t" + n, ++sequence, second + 2, turn.c_str(),
                                        {{"kind", "tool_call"}, {"tool", "read_file"}, {"status", "completed"},
                                         {"arguments", {{"path", "r" + n + ".csv"}}}}));
    std::string answer = "Answer " + n + ": ";
    // One to five sentences, as t % 5 runs from 0 to 4 and the bound is included.
    for (int line = 0; line <= t % 5; ++line) answer += "the rows of part " + std::to_string(line) + " add up. ";
    rows.push_back(fixtures::fixtureRow("f" + n, ++sequence, second + 5 + t % 50, turn.c_str(),
                                        {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"},
                                         {"phase", "final_answer"}, {"text", answer}}));
    // For the 40 turns used below this adds notices in turns 3, 10, 17, 24, 31 and 38, each
    // without a turn id.
    if (t % 7 == 3) rows.push_back(fixtures::fixtureRow("k" + n, ++sequence, second + 60, nullptr, {{"kind", "compaction"}}));
  }
  return rows;
}

// A thread scrolled with the wheel to its oldest end and back, its rows'
// widgets handed from rows leaving the view to rows coming in, paints what a
// thread built anew at the same place paints.
TEST(DatasetThreadViewRecycling, ScrolledThroughRecycledRowsPaintsAsBuiltAnew) {
  // A whole screen with its own window and controller, so that two can be alive at once and be
  // compared. The fixture has a single window and would lay both views out in it.
  struct Screen {
    QWidget window;
    ChatThreadController controller{nullptr};
    DatasetChatThreadView* view = nullptr;
    explicit Screen(std::vector<DatasetThreadRow> rows) {
      window.resize(1000, 700);
      window.setLayout(new QVBoxLayout());
      DatasetChatThreadViewParams params;
      params.thread.threadPath = "tmp://recycled";
      params.thread.controller = &controller;
      params.thread.agentName = "Analyst@agents";
      view = new DatasetChatThreadView(std::move(params));
      window.layout()->addWidget(view);
      window.show();
      view->state().finishFirstRowsLoad(std::move(rows));
      view->refreshNow();
    }
    ~Screen() {
      // Deleted ahead of the members, so the view is gone before the controller it points to and
      // the window that is its parent.
      delete view;
      async::drainMicrotasks();
    }
    [[nodiscard]] ChatThreadViewportBody& body() const { return *view->body(); }
    // The message area as the window shows it, once nothing is hovered;
    // without the scroll bar, whose handle follows the heights of rows never
    // shown (estimates in a thread built anew).
    [[nodiscard]] QImage pixels() {
      // The pointer was over the list while scrolling, and a bubble's hover state would show in
      // one picture but not in the other. Waiting twice the hide delay lets it go before the grab.
      testing::leaveWindow(testing::windowOf(&window));
      testing::pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(ChatBubble::kHideDelay) * 2);
      const int bar = body().findChild<QScrollBar*>()->width();
      return window.grab(QRect(body().mapTo(&window, QPoint()), body().size() - QSize(bar, 0))).toImage();
    }
  };
  const auto rows = datasetViewRecycledRows(40);
  Screen scrolled(rows);
  // Recycling needs rows that leave the view, so the content has to reach more than three screens
  // beyond the visible one before scrolling starts.
  ASSERT_TRUE(pumpUntil([&] { return scrolled.body().maxScrollExtent() > 3 * scrolled.body().height(); }));
  QWindow* window = testing::windowOf(&scrolled.window);
  const QPoint inList = testing::windowPosition(&scrolled.body());
  const auto made = scrolled.body().madeRowCount();
  // A few screens at a time, as a flung wheel goes, to the oldest end.
  QStringList seen;
  // Offset 0 is the newest end and a positive wheel delta moves towards older rows. The limit of
  // 200 steps ends the loop if scrolling gets stuck; the assertion after it then fails instead of
  // the test hanging.
  for (int step = 0; step < 200 && scrolled.body().scrollOffset() < scrolled.body().maxScrollExtent(); ++step) {
    testing::wheelAt(window, inList, QPoint(0, 120 * 6));
    for (const auto& key : scrolled.view->rowKeys()) {
      // A key counts as seen when its row has a widget at that moment, since rowKeys() also lists
      // rows that have none.
      if (scrolled.body().rowWidget(key) && !seen.contains(key)) seen.push_back(key);
    }
  }
  ASSERT_EQ(scrolled.body().scrollOffset(), scrolled.body().maxScrollExtent());
  // Rows came into view by the dozen; most took over a widget of a row gone.
  EXPECT_GT(seen.size(), 100);
  // Without reuse, about as many widgets would be made as rows were seen. Fewer than half of that
  // shows that most rows took over an existing one.
  EXPECT_LT(scrolled.body().madeRowCount() - made, std::uint64_t(seen.size()) / 2);
  EXPECT_GT(scrolled.body().pooledRowCount(), 0);
  const auto madeOnTheWayUp = scrolled.body().madeRowCount();
  for (int step = 0; step < 200 && scrolled.body().scrollOffset() > 0; ++step) {
    testing::wheelAt(window, inList, QPoint(0, -120 * 6));
  }
  ASSERT_EQ(scrolled.body().scrollOffset(), 0);
  // The newest rows are back in view in widgets other rows showed before.
  EXPECT_LT(scrolled.body().madeRowCount() - madeOnTheWayUp, std::uint64_t(6));

  Screen fresh(rows);
  // Only the rows it shows are measured (the rest keep their estimates).
  ASSERT_TRUE(pumpUntil([&] {
    // value(0) gives an empty key while there are no rows yet, where indexing would be out of
    // range.
    auto* newest = fresh.body().rowWidget(fresh.view->rowKeys().value(0));
    return newest && newest->isVisible();
  }));
  const QImage scrolledPixels = scrolled.pixels();
  const QImage freshPixels = fresh.pixels();
  ASSERT_EQ(scrolledPixels.size(), freshPixels.size());
  EXPECT_TRUE(scrolledPixels == freshPixels);
  EXPECT_EQ(fresh.view->rowKeys(), scrolled.view->rowKeys());
  // The rows in view in the same places (those kept beyond the edges follow
  // the estimates of the rows past them).
  int inView = 0;
  for (const auto& key : fresh.view->rowKeys()) {
    auto* a = scrolled.body().rowWidget(key);
    // Rows without a widget or outside the visible list are skipped. A row in view on the scrolled
    // screen must then have a widget on the fresh one too, and at the same place.
    if (!a || !a->geometry().intersects(scrolled.body().listRect())) continue;
    ++inView;
    auto* b = fresh.body().rowWidget(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    EXPECT_EQ(a->geometry(), b->geometry()) << key.toStdString();
  }
  // Keeps the loop from passing without having compared anything.
  EXPECT_GT(inView, 5);
}

// A scroll makes only the rows it brings into view; the rows beyond the
// view's edges that keep widgets are made after the frame.
TEST_F(DatasetThreadView, ScrollMakesTheRowsInViewAndTheMarginAfterTheFrame) {
  open(datasetViewRecycledRows(40));
  auto& body = *view->body();
  const auto inView = [&] {
    int count = 0;
    for (const auto& key : keys()) {
      if (auto* row = body.rowWidget(key)) count += row->geometry().intersects(body.listRect()) ? 1 : 0;
    }
    return count;
  };
  // More live rows than visible ones means that the rows beyond the edges have been made for the
  // starting position, so none of that work is left over to be mistaken for the work after the
  // jump.
  ASSERT_TRUE(pumpUntil([&] { return body.height() > 300 && inView() > 3 && body.liveRowCount() > inView(); }));
  // Far up, past every row that had a widget.
  testing::wheelAt(testing::windowOf(&window), testing::windowPosition(&body), QPoint(0, 120 * 60));
  ASSERT_GT(body.scrollOffset(), 3000);
  EXPECT_GT(inView(), 3);
  // (Rows the estimates put in view, measured, may have moved past an edge.)
  const int afterScroll = body.liveRowCount();
  // The count may grow only later, once the event loop runs; that growth is the margin being
  // filled.
  ASSERT_TRUE(pumpUntil([&] { return body.liveRowCount() > afterScroll; }));
  for (const auto& key : keys()) {
    auto* row = body.rowWidget(key);
    if (!row) continue;
    // A row that straddles the margin's limit still keeps its widget, so the bound allows the
    // row's own height beyond kCacheMargin at both edges.
    EXPECT_GT(row->geometry().bottom(), body.listRect().top() - ChatThreadViewportBody::kCacheMargin - row->height())
        << key.toStdString();
    EXPECT_LT(row->geometry().top(), body.listRect().bottom() + ChatThreadViewportBody::kCacheMargin + row->height())
        << key.toStdString();
  }
}

TEST_F(DatasetThreadView, FinishedTurnRowsExpandOnAClickAndStayExpanded) {
  open(fixtures::finishedTurnThread());
  ASSERT_TRUE(pumpUntil([&] { return keys().size() == 5; }));
  const QStringList before = keys();
  EXPECT_EQ(before[0], "f1");
  EXPECT_EQ(before[1], "gap:f1");
  EXPECT_TRUE(before[2].startsWith("details:"));
  EXPECT_EQ(before[4], "u1");
  const QString group = before[2];

  QWidget* line = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (line = view->rowWidget(group)) && line->isVisible(); }));
  auto* target = dynamic_cast<DatasetThreadTapTarget*>(line);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->isTappable());
  // A click on the collapsed text itself, where a reader clicks.
  QWidget* text = nullptr;
  for (auto* child : line->findChildren<QWidget*>()) {
    if (dynamic_cast<studio::MarkdownTextView*>(child) && child->isVisible()) text = child;
  }
  ASSERT_NE(text, nullptr);
  testing::click(text, Qt::LeftButton, {}, QPoint(4, text->height() / 2));
  ASSERT_TRUE(pumpUntil([&] { return view->expandedGroups().contains(group.toStdString()); }));
  QWidget* expanded = nullptr;
  // Looked up again on each pass, since expanding may replace the row's widget. The object name
  // equal to the group's key tells the expanded widget from the collapsed line.
  ASSERT_TRUE(pumpUntil([&] {
    expanded = view->rowWidget(group);
    return expanded && expanded->objectName() == group && expanded->isVisible();
  }));
  // No control collapses it again: a click on the expanded group does nothing.
  for (auto* child : expanded->findChildren<QWidget*>()) {
    auto* target = dynamic_cast<DatasetThreadTapTarget*>(child);
    // A tappable target as wide as the group would be a way to collapse it. Narrower ones are
    // allowed, since tool calls inside the group may have their own toggles.
    EXPECT_FALSE(target && target->isTappable() && target->width() >= expanded->width() - 1);
  }
  testing::click(expanded, Qt::LeftButton, {}, QPoint(20, 10));
  // Lets anything the click queued run first; otherwise a late collapse would slip past the check
  // below.
  async::drainMicrotasks();
  EXPECT_TRUE(view->expandedGroups().contains(group.toStdString()));
}

// A streamed reply keeps its row's message view and bubble, the text laid
// out again.
TEST_F(DatasetThreadView, StreamedReplyKeepsItsBubbleAndTheRowsBefore) {
  open(fixtures::finishedTurnThread());
  ASSERT_TRUE(pumpUntil([&] { return keys().size() == 5; }));
  const auto delta = [&](std::string_view text) {
    // Both calls use the id "live", so the second text is appended to the first: "Hel" and "lo
    // there" become "Hello there". The time is 1,000,000,000 microseconds, or 1000 seconds, after
    // the thread's start, and the row ends up newest.
    view->state().appendAgentRowText(text, "live", "message", std::string("final_answer"), "assistant",
                                     std::string("Analyst"),
                                     Timestamp::fromMicros(fixtures::kThreadStart.micros() + 1'000'000'000),
                                     std::string("turn-live"));
    view->refreshNow();
    async::drainMicrotasks();
  };
  delta("Hel");
  ChatThreadMessageView* shown = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    shown = dynamic_cast<ChatThreadMessageView*>(view->rowWidget("live"));
    return shown && shown->isVisible();
  }));
  auto* bubble = shown->bubble();
  ASSERT_NE(bubble, nullptr);
  delta("lo there");
  ASSERT_TRUE(pumpUntil([&] { return bubble->params().text == "Hello there"; }));
  // Compares pointers, not contents: a new widget with the same text would fail here.
  EXPECT_EQ(view->rowWidget("live"), shown);
  EXPECT_EQ(shown->bubble(), bubble);
  EXPECT_EQ(keys()[0], "live");
}

TEST_F(DatasetThreadView, GapsHeadersAndImagesOfTwoTurns) {
  open(fixtures::twoTurnsThread());
  ASSERT_TRUE(pumpUntil([&] { return !keys().isEmpty() && keys()[0] == "f2"; }));
  // u2 and u3 are two messages in a row: 38 px between them.
  const QStringList shown = keys();
  // Keys run from newest to oldest, so the gap that stands above u3 in the thread follows it in
  // the list, at u3 + 1.
  const int u3 = int(shown.indexOf("u3"));
  ASSERT_GE(u3, 0);
  EXPECT_EQ(shown[u3 + 1], "gap:u3");

  open(fixtures::imageGenerationThread());
  ASSERT_TRUE(pumpUntil([&] { return view->galleryImages().size() == 2; }));
  EXPECT_EQ(view->galleryImages()[0].itemId, "i1");
  EXPECT_EQ(view->galleryImages()[1].itemId, "i2");
}

TEST_F(DatasetThreadView, GalleryOpensClampedWithOneHistoryEntryAndBackClosesIt) {
  open(fixtures::imageGenerationThread());
  ASSERT_TRUE(pumpUntil([&] { return view->galleryImages().size() == 2; }));
  // Index 7 is far past the last of the two images; the viewer has to open all the same.
  view->openThreadImageViewer(view->galleryImages(), 7);
  ASSERT_TRUE(pumpUntil([&] { return view->gallery() && view->gallery()->isVisible(); }));
  EXPECT_EQ(history->size(), 1u);
  // Opening again replaces the images without a second entry.
  view->openThreadImageViewer(view->galleryImages(), 0);
  EXPECT_EQ(history->size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return view->gallery() && view->gallery()->isVisible(); }));
  // Escape must both close the gallery and take its history entry away. A leftover entry would
  // make the next Back do nothing visible.
  testing::pressKey(view->gallery(), Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !view->gallery() && history->isEmpty(); }));
}

TEST_F(DatasetThreadView, QueueAreaFooterAndLoadingComposer) {
  auto& shown = open({});
  PendingAgentMessage waiting;
  waiting.id = "q1";
  // A steer is kept out of the feed's rows, which makes it fit to test the queue area. Its path
  // equals the one open() uses by default.
  waiting.type = "tandrel.agent.turn.steer";
  waiting.path = "tmp://thread";
  waiting.senderName = "ann@example.com";
  waiting.text = "also this";
  controller.markPendingAgentMessage(waiting);
  ASSERT_TRUE(pumpUntil([&] { return shown.queuedBlock()->lines() == QStringList{"ann: also this"}; }));
  EXPECT_FALSE(shown.queuedBlock()->showsInterruptHint());
  EXPECT_FALSE(shown.usageFooter()->isHidden());
  // The footer is there because open() asks for it, but it stays blank as no usage has been
  // reported.
  EXPECT_EQ(shown.usageFooter()->text(), "");
  EXPECT_TRUE(shown.composer()->parameters().canSend);
}

TEST_F(DatasetThreadView, LoadErrorShowsOnlyWithoutLiveContent) {
  auto failing = std::make_shared<async::StreamController<std::vector<ArrowRow>>>();
  // The source ignores its arguments and hands out the one stream the test controls. The lambda
  // shares ownership of the controller, and it must be set before open() reads rowsSource.
  rowsSource = std::make_shared<const DatasetRowsSource>(
      [failing](const std::optional<std::vector<std::string>>&, const std::string&) { return failing->stream(); });
  auto& shown = open({}, "dataset://threads/main");
  EXPECT_TRUE(shown.isLoading());
  ASSERT_TRUE(pumpUntil([&] { return shown.composer()->parameters().sendDisabledReason == "Thread is loading."; }));
  EXPECT_EQ(shown.rowKeys(), QStringList{kDatasetThreadLoadingRowKey});
  // The error is sent after the loading checks, as it ends the loading state they look at.
  failing->addError(StateError("disk on fire"));
  ASSERT_TRUE(pumpUntil([&] { return shown.showsError(); }));
  EXPECT_TRUE(shown.errorLabel()->text().contains("disk on fire"));
  // A pending turn with this thread's path counts as live content. It is enough to take the error
  // off the screen, although the load has not been repeated.
  PendingAgentMessage turn;
  turn.id = "t1";
  turn.type = "tandrel.agent.turn.start";
  turn.path = "dataset://threads/main";
  turn.text = "hello";
  controller.markPendingAgentMessage(turn);
  ASSERT_TRUE(pumpUntil([&] { return !shown.showsError(); }));
}

TEST_F(DatasetThreadView, DroppedFilesAttachInlineUpToTheCap) {
  auto& shown = open({});
  const auto streamOf = [](QByteArray bytes) {
    auto source = std::make_shared<async::StreamController<QByteArray>>();
    auto stream = source->stream();
    // The bytes go out in a microtask, after the caller has received the stream and can listen to
    // it. The captured source keeps the controller alive until then.
    async::scheduleMicrotask([source, bytes] {
      source->add(bytes);
      source->close();
    });
    return stream;
  };
  (void)testing::waitFor(attachInlineFile(&shown, &controller, "  ", streamOf("hello"), std::nullopt));
  ASSERT_EQ(controller.attachmentUploads().size(), 1u);
  EXPECT_EQ(controller.attachmentUploads()[0]->path(), "data:text/plain;base64,aGVsbG8=");
  EXPECT_EQ(controller.attachmentUploads()[0]->displayName(), std::optional<std::string>("attachment"));

  // Declared too large: refused before anything is read.
  (void)testing::waitFor(
      attachInlineFile(&shown, &controller, "huge.bin", streamOf("x"), kInlineAttachmentCap + 1));
  // Larger than declared: refused while reading.
  (void)testing::waitFor(attachInlineFile(&shown, &controller, "liar.bin",
                                          streamOf(QByteArray(int(kInlineAttachmentCap) + 1, 'x')), 10));
  EXPECT_EQ(controller.attachmentUploads().size(), 1u);
  const auto toasts = test::toastTexts(&window);
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_TRUE(toasts[0].contains("huge.bin") && toasts[0].contains("8 MiB"));
  EXPECT_TRUE(toasts[1].contains("liar.bin"));

  // A read that fails leaves the attachments as they were.
  auto broken = std::make_shared<async::StreamController<QByteArray>>();
  // The read starts before the error is added, so the failure reaches attachInlineFile through the
  // stream and comes back to the caller as an exception.
  auto failed = attachInlineFile(&shown, &controller, "broken.txt", broken->stream(), std::nullopt);
  broken->addError(StateError("unreadable"));
  EXPECT_ANY_THROW((void)testing::waitFor(failed));
  EXPECT_EQ(controller.attachmentUploads().size(), 1u);
}

}  // namespace
}  // namespace tandrel::chat
