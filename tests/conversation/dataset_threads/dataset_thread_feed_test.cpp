// Each turn's work folded into one detail group: segments, the final answer,
// the collapsed texts and durations, and which rows carry an author header;
// on synthetic messages and on the fixture threads as their tables hold
// them.

#include "conversation/dataset_threads/dataset_thread_feed.h"

#include "conversation/dataset_threads/dataset_thread_message_list.h"
#include "dataset_thread_test_support.h"
#include "support/dataset_thread_fixtures.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;
using namespace std::chrono_literals;

// Turns short message literals into thread messages, groups them into feed items and compares the
// result, flattened to strings, with the expected rows. A literal passes through make and thread
// into a list, the list and a context go to the feed builder, and describe writes the items as
// text. The builder is called both as a free function that starts from nothing and through a feed
// object that keeps items between calls, and the two must agree. The context carries the running
// turn, the expanded keys, the agent's name and the current time, so a test can change one of
// these and leave the messages alone.
struct Msg {
  const char* item;
  const char* kind = "message";
  const char* role = "agent";
  const char* text = "";
  // Seconds after kRowTime, so the durations expected below are plain differences between two of
  // these numbers.
  std::int64_t second = 0;
  // The default puts a message in turn T1 unless told otherwise. Some tool calls also have the
  // item id T1, which has nothing to do with the turn.
  const char* turn = "T1";
  const char* phase = nullptr;
  const char* sender = nullptr;
  bool image = false;
};

// The pointer fields that default to null are copied only when set, so the message keeps its own
// unset state for them. The item has no default and has to be given, because a null pointer can't
// be assigned to a string.
DatasetThreadMessagePtr make(const Msg& m) {
  auto message = std::make_shared<DatasetThreadMessage>();
  message->itemId = m.item;
  message->kind = m.kind;
  message->role = m.role;
  message->text = m.text;
  // Timestamps count microseconds: second 65 becomes kRowTime plus 65,000,000.
  message->createdAt = Timestamp::fromMicros(kRowTime.micros() + m.second * 1'000'000);
  if (m.turn) message->turnId = m.turn;
  if (m.phase) message->phase = m.phase;
  if (m.sender) message->senderName = m.sender;
  if (m.image) message->image = DatasetThreadImage{.uri = "dataset://i?id=1", .imageId = "1", .status = "completed"};
  return message;
}

// Makes new message objects on every call and keeps the order given. Two lists from the same
// literals therefore share no pointers.
std::vector<DatasetThreadMessagePtr> thread(const std::vector<Msg>& messages) {
  std::vector<DatasetThreadMessagePtr> out;
  for (const auto& m : messages) out.push_back(make(m));
  return out;
}

// Message rows by item id; a group as "[ids] collapsed text".
std::vector<std::string> describe(const std::vector<DatasetThreadFeedItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (!item.isDetailGroup()) {
      out.push_back(item.message->itemId);
      continue;
    }
    std::string text = "[";
    // The text already holds the opening bracket, so a size of 1 means no id has been written yet
    // and no space is due: R1 then T1 gives "[R1 T1".
    for (const auto& message : item.detailGroup->messages) text += (text.size() > 1 ? " " : "") + message->itemId;
    out.push_back(text + "] " + item.detailGroup->collapsedText);
  }
  return out;
}

// Without arguments no turn is running and the clock stands at second 1000. That is late enough to
// tell a time counted to now from one that ends at an answer.
DatasetThreadFeedContext context(std::optional<std::string> activeTurn = {}, std::int64_t nowSecond = 1000) {
  return {std::move(activeTurn), nullptr, "Helper", Timestamp::fromMicros(kRowTime.micros() + nowSecond * 1'000'000)};
}

// Second 0 of turn T1. The work that follows in the same turn falls into the segment this message
// opens.
const Msg kUser{.item = "U1", .role = "user", .text = "Question"};

TEST(DatasetThreadFeedTest, Grouping) {
  struct Case {
    const char* name;
    std::vector<Msg> messages;
    std::vector<std::string> expected;
    // The qualified name is needed: inside the struct a plain context would mean this member and
    // not the function. A case that leaves the field out runs with no active turn.
    DatasetThreadFeedContext context = testing::context();
  };
  const Msg r1{.item = "R1", .kind = "reasoning", .text = "Thinking", .second = 1};
  const Msg t1{.item = "T1", .kind = "tool_call", .text = "Ran ls", .second = 2};
  // The blank lines, the indent and the second line are there to be dropped: when this message
  // supplies the collapsed text, only "Looking closer" may remain. Its phase also keeps it from
  // being taken as the answer.
  const Msg c1{.item = "C1", .text = "\n\n  Looking closer  \nsecond line", .second = 3, .phase = "commentary"};
  const Msg f1{.item = "F1", .text = "Answer", .second = 65};
  // The first turn works from R1 at second 1 to F1 at 65, which is 64 seconds or 1m 4s. The second
  // takes 3661 seconds, and its odd second is not shown once there are hours. With T1 running at
  // second 1000 the first becomes 999 seconds, 16m 39s, while T2 keeps its time.
  const std::vector<Msg> worked = {kUser, r1, t1, c1, f1,
                                   {.item = "U2", .role = "user", .text = "Again", .second = 70, .turn = "T2"},
                                   {.item = "T2", .kind = "tool_call", .text = "Ran", .second = 71, .turn = "T2"},
                                   {.item = "F2", .text = "Done", .second = 71 + 3661, .turn = "T2"}};
  // A group's time runs from its first message to the final response. In both image cases that is
  // T1 at second 2 to I1 at 12, hence 10s, although F1 comes at 65 and T9 at 13. Without a final
  // response of the same turn no time is shown, and the text falls back from commentary to
  // reasoning to "Working". A message marked final_answer wins over a later unmarked one, so A1
  // stays a row and A2 is folded behind it.
  const std::vector<Case> cases = {
      {"the worked example", worked, {"U1", "[R1 T1 C1] Worked for 1m 4s", "F1", "U2", "[T2] Worked for 1h 1m", "F2"}},
      {"while the turn runs the time counts to now", worked,
       {"U1", "[R1 T1 C1] Worked for 16m 39s", "F1", "U2", "[T2] Worked for 1h 1m", "F2"}, testing::context("T1")},
      {"no answer yet: the latest commentary's first line", {kUser, r1, t1, c1}, {"U1", "[R1 T1 C1] Looking closer"}},
      {"no answer and no commentary: the reasoning", {kUser, t1, r1}, {"U1", "[T1 R1] Thinking"}},
      {"nothing to read", {kUser, t1}, {"U1", "[T1] Working"}},
      {"no user message: one segment", {r1, t1, f1}, {"[R1 T1] Worked for 1m 4s", "F1"}},
      {"two answers: the last is the final one",
       {kUser, {.item = "A1", .text = "First", .second = 5}, {.item = "A2", .text = "Second", .second = 9}},
       {"U1", "[A1] Worked for 4s", "A2"}},
      {"an answer after the final answer collapses",
       {kUser, {.item = "A1", .text = "Final", .second = 5, .phase = "final_answer"},
        {.item = "A2", .text = "Afterthought", .second = 9}},
       {"U1", "A1", "[A2] Afterthought"}},
      {"an image right after the calls is the final response",
       {kUser, t1, {.item = "I1", .second = 12, .image = true}, f1}, {"U1", "[T1] Worked for 10s", "I1", "F1"}},
      {"an image between calls stays a row after the group",
       {kUser, t1, {.item = "I1", .second = 12, .image = true},
        {.item = "T9", .kind = "tool_call", .text = "Ran", .second = 13}, f1},
       {"U1", "[T1 T9] Worked for 10s", "I1", "F1"}},
      {"an answer of another turn is no final response",
       {kUser, t1, {.item = "F1", .text = "Other", .second = 9, .turn = "T8"}}, {"U1", "[T1] Working", "F1"}},
      {"an end before the start is 0s",
       {kUser, {.item = "T1", .kind = "tool_call", .text = "Ran", .second = 50}, {.item = "F1", .text = "A", .second = 9}},
       {"U1", "[T1] Worked for 0s", "F1"}},
      {"errors and compactions stay rows",
       {kUser, t1, {.item = "E1", .kind = "error", .text = "Boom"}, {.item = "K1", .kind = "compaction"}},
       {"U1", "[T1] Working", "E1", "K1"}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    const auto messages = thread(c.messages);
    EXPECT_EQ(describe(buildDatasetThreadFeedItems(messages, c.context)), c.expected) << c.name;
    // A new feed for each case, so that nothing kept from the case before can shape the result.
    DatasetThreadFeed feed;
    EXPECT_EQ(describe(feed.items(messages, c.context)), c.expected) << c.name;
  }
}

TEST(DatasetThreadFeedTest, GroupKeyAuthorAndExpansion) {
  const auto messages = thread({kUser, {.item = "R1", .kind = "reasoning", .text = "Hm", .second = 1},
                                {.item = "C1", .text = "Now", .second = 2, .phase = "commentary", .sender = " Bot "}});
  std::set<std::string> expanded;
  auto feedContext = context();
  // The context holds a pointer to the set and not a copy, so a key inserted later is seen without
  // building the context again. The set must outlive the calls that use it.
  feedContext.expandedKeys = &expanded;
  DatasetThreadFeed feed;
  auto items = feed.items(messages, feedContext);
  ASSERT_EQ(items.size(), 2u);
  const auto group = items[1].detailGroup;
  // The key is made of the turn, the first message's id and that message's time in microseconds.
  // R1 stands at second 1, hence the added 1,000,000.
  EXPECT_EQ(group->key, "details:T1:R1:" + std::to_string(kRowTime.micros() + 1'000'000));
  // The name comes from the commentary, as the reasoning has no sender, and loses its surrounding
  // blanks.
  EXPECT_EQ(group->authorName, "Bot");
  EXPECT_EQ(group->createdAt, messages[2]->createdAt);  // the collapsed message's
  EXPECT_FALSE(group->expanded);
  expanded.insert(group->key);
  // Same feed, same messages and same context; only the set has changed. Items kept from the first
  // call must not bring back the old expansion state.
  EXPECT_TRUE(feed.items(messages, feedContext)[1].detailGroup->expanded);
  // Without a sender the agent's name; a group of the user's, none.
  const auto reasoning = thread({{.item = "R1", .kind = "reasoning", .text = "Hm"}});
  EXPECT_EQ(buildDatasetThreadFeedItems(reasoning, context())[0].detailGroup->authorName, "Helper");
  auto noName = context();
  // A name of blanks alone counts as no name, so the author ends up empty and not as two spaces.
  noName.agentName = "  ";
  EXPECT_EQ(buildDatasetThreadFeedItems(reasoning, noName)[0].detailGroup->authorName, "");
}

TEST(DatasetThreadFeedTest, Durations) {
  // Parts that are zero are left out, so 3600 is "1h" and not "1h 0m". From an hour on the seconds
  // are dropped: 3661 is 1h 1m 1s and shows as "1h 1m". Hours don't roll over into days, and a
  // negative length counts as zero.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "0s"},          {59, "59s"},      {60, "1m"},    {61, "1m 1s"}, {65, "1m 5s"},
      {3599, "59m 59s"},  {3600, "1h"},     {3661, "1h 1m"}, {86400, "24h"}, {-5, "0s"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(formatDetailGroupDuration(std::chrono::seconds(seconds)), text) << seconds;
  }
  // One microsecond short of a minute: fractions are cut off, not rounded up to "1m".
  EXPECT_EQ(formatDetailGroupDuration(59'999'999us), "59s");
  // An empty line and a line of blanks are both passed over, and the line found is trimmed at its
  // ends but not inside. Text with no such line gives no value instead of an empty string.
  EXPECT_EQ(firstNonEmptyLine("\n \n  a b \nc"), "a b");
  EXPECT_EQ(firstNonEmptyLine(" \n\t"), std::nullopt);
}

TEST(DatasetThreadFeedTest, AuthorHeaders) {
  const auto headers = [](const std::vector<DatasetThreadFeedItem>& items) {
    std::vector<bool> out;
    // The whole list goes in with the index, because a row's header depends on the rows before it
    // as well as on the row itself.
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(shouldShowParticipantHeaderForFeedItem(items, i, "Helper"));
    return out;
  };
  const auto items = buildDatasetThreadFeedItems(
      thread({{.item = "U1", .role = "user", .text = "a", .sender = "Ann"},
              {.item = "U2", .role = "user", .text = "b", .sender = "Ann"},
              {.item = "K1", .kind = "compaction"},
              {.item = "U3", .role = "user", .text = "c", .sender = "Ann"},
              {.item = "T1", .kind = "tool_call", .text = "Ran"},
              {.item = "A1", .text = "unsigned answer"},
              {.item = "U4", .role = "user", .text = "d", .sender = "Ann"},
              {.item = "T2", .kind = "tool_call", .text = "Ran"},
              {.item = "A2", .text = "signed", .sender = "Bot"},
              {.item = "U5", .role = "user", .text = "e", .sender = "Bo"}}),
      context());
  // All messages share turn T1 and second 0, so both groups last 0s. U4 opens a new segment within
  // the same turn, which is why T2 gets a group of its own.
  ASSERT_EQ(describe(items), (std::vector<std::string>{"U1", "U2", "K1", "U3", "[T1] Worked for 0s", "A1", "U4",
                                                       "[T2] Worked for 0s", "A2", "U5"}));
  // U1 opens Ann's run and U2 continues it. The compaction has no author and doesn't break the
  // run, so U3 has no header either. The group and the unsigned answer show none themselves but do
  // end the run, so U4 shows Ann again. A2 has a header for its signature, U5 for the change of
  // speaker.
  EXPECT_EQ(headers(items), (std::vector<bool>{true, false, false, false, false, false, true, false, true, true}));
  EXPECT_EQ(datasetMessageParticipantKey(*make({.item = "x"}), std::nullopt), "agent");
  // The agent's name becomes part of the key after trimming. A user message ignores that name, and
  // a compaction has no key at all, which is what lets a run of one author pass over it.
  EXPECT_EQ(datasetMessageParticipantKey(*make({.item = "x"}), " Helper "), "agent:Helper");
  EXPECT_EQ(datasetMessageParticipantKey(*make({.item = "x", .role = "user"}), "Helper"), "user");
  EXPECT_EQ(datasetMessageParticipantKey(*make({.item = "x", .kind = "compaction"}), "Helper"), std::nullopt);
}

TEST(DatasetThreadFeedTest, FixtureThreads) {
  const auto feedOf = [](std::vector<DatasetThreadRow> table, const DatasetThreadFeedContext& feedContext) {
    // Takes the path of a table load: rows are gathered in a map, the map is installed as the
    // stored rows, and the messages are read from there.
    DatasetThreadRows rows;
    DatasetThreadRows::RowMap map;
    rows.applyRowsToMap(std::move(table), map);
    rows.installStoredRows(map);
    return describe(buildDatasetThreadFeedItems(datasetThreadMessages(rows), feedContext));
  };
  using namespace dataset_threads;
  EXPECT_EQ(feedOf(finishedTurnThread(), context()),
            (std::vector<std::string>{"u1", "[r1 t1 t2 c1] Worked for 1m 4s", "f1"}));
  EXPECT_EQ(feedOf(runningTurnThread(), context("T2")),
            (std::vector<std::string>{"u1", "[t1 r1] Reading the newest log first"}));
  EXPECT_EQ(feedOf(imageGenerationThread(), context()), (std::vector<std::string>{"u1", "i1", "i2", "i3", "f1"}));
  EXPECT_EQ(feedOf(twoTurnsThread(), context()),
            (std::vector<std::string>{"u1", "[t1] Worked for 1s", "f1", "k1", "u2", "u3", "[t2] Worked for 1h 1m", "f2"}));
}

// The kept items of unchanged turns are the items built from nothing.
TEST(DatasetThreadFeedTest, KeptTurnsGiveTheFullItems) {
  // Positions matter for the edits below: U1, T1, F1, U2 and T2 stand at 0 to 4, and F2 joins at 5
  // in step 2.
  std::vector<Msg> messages = {kUser, {.item = "T1", .kind = "tool_call", .text = "Ran", .second = 1},
                               {.item = "F1", .text = "A", .second = 4},
                               {.item = "U2", .role = "user", .text = "Q2", .second = 5, .turn = "T2"},
                               {.item = "T2", .kind = "tool_call", .text = "Ran", .second = 6, .turn = "T2"}};
  auto list = thread(messages);
  // One feed lives through all nine steps, so each step meets the items kept from the one before,
  // while the comparison list is built anew every time.
  DatasetThreadFeed feed;
  std::set<std::string> expanded;
  for (int step = 0; step < 9; ++step) {
    // The running turn switches on and off and the clock moves on, even in steps that leave the
    // list alone. At step 3 T2's group counts from second 6 to now at 103, 97 seconds; at step 4
    // it ends at F2, 3 seconds.
    auto feedContext = context(step % 2 ? std::optional<std::string>("T2") : std::nullopt, 100 + step);
    feedContext.expandedKeys = &expanded;
    if (step == 2) list.push_back(make({.item = "F2", .text = "B", .second = 9, .turn = "T2"}));
    // Item 1 is the group of the first turn, whose messages haven't changed since step 0. Its
    // expansion must show up all the same.
    if (step == 3) expanded.insert(buildDatasetThreadFeedItems(list, feedContext)[1].detailGroup->key);
    // The message is replaced by a new object with the same id and time, so only the pointer and
    // the text tell that the turn has changed.
    if (step == 4) list[2] = make({.item = "F1", .text = "A changed", .second = 4});
    // A user message inside a kept turn splits it; gone again, the two join.
    if (step == 6) list.insert(list.begin() + 2, make({.item = "U1b", .role = "user", .text = "Q1b", .second = 2}));
    if (step == 7) list.erase(list.begin() + 2);
    // With U1b gone again U2 is back at position 3. Without it the work of T2 follows F1 with no
    // user message between the two turns.
    if (step == 8) list.erase(list.begin() + 3);  // the second turn's user message
    const auto kept = feed.items(list, feedContext);
    const auto full = buildDatasetThreadFeedItems(list, feedContext);
    ASSERT_EQ(kept.size(), full.size()) << step;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Compares pointers, so a kept item that still holds the F1 replaced in step 4 fails here
      // even though its id is the same.
      EXPECT_EQ(kept[i].message, full[i].message) << step << " " << i;
      // Stops the test on a mismatch, because the lines below read the group on both sides.
      ASSERT_EQ(kept[i].isDetailGroup(), full[i].isDetailGroup()) << step << " " << i;
      if (kept[i].isDetailGroup()) {
        EXPECT_EQ(kept[i].detailGroup->collapsedText, full[i].detailGroup->collapsedText) << step << " " << i;
        EXPECT_EQ(kept[i].detailGroup->expanded, full[i].detailGroup->expanded) << step << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tandrel::testing
