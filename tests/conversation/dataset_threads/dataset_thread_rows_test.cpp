/*
 * Exercises the rule that decides whether a stored dataset row stands in for a live one, and the
 * store that applies it. Tables of row pairs run through datasetRowReconcilesLiveRow, first for
 * messages and then for generated images. DatasetThreadRows is then driven through upsertAgentRow
 * and storeRow, where a stored row that meets the rule pushes the live row out and keeps it from
 * coming back. A brute-force comparison over mixed rows is the yardstick for the store's own
 * lookup, and the last test matches shown messages with pending ones by content.
 */
#include "conversation/dataset_threads/dataset_thread_rows.h"

#include "conversation/elements/pending_agent_message.h"
#include "dataset_thread_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// A live row as the live-row store builds it.
DatasetThreadRow liveRow(const char* itemId, const char* data) { return threadRow(itemId, 0, data, ArrowValue(kRowTime)); }

// Stored rows sit at sequence 4 and live rows at 0, and the matching pairs still reconcile, so the
// sequence plays no part in the rule.
TEST(DatasetThreadRowsTest, MessageRule) {
  const char* agentHello = R"({"kind":"message","role":"assistant","text":"Hello"})";
  struct Case {
    const char* name;
    DatasetThreadRow stored;
    DatasetThreadRow live;
    bool reconciles;
  };
  // A stored message without a role matches an assistant one, as the first case shows. A live row
  // with blank text and no attachments is turned down although the stored row has text. Two
  // identical usage rows fail as well, since neither converts to a message.
  const std::vector<Case> cases = {
      {"same trimmed text", threadRow("A", 4, R"({"kind":"message","text":" Hello "})"), liveRow("A", agentHello), true},
      {"other text", threadRow("A", 4, R"({"kind":"message","text":"Hello there"})"), liveRow("A", agentHello), false},
      {"other item", threadRow("B", 4, R"({"kind":"message","text":"Hello"})"), liveRow("A", agentHello), false},
      {"other role", threadRow("A", 4, R"({"kind":"message","role":"user","text":"Hello"})"), liveRow("A", agentHello),
       false},
      {"other kind", threadRow("A", 4, R"({"kind":"reasoning","text":"Hello"})"), liveRow("A", agentHello), false},
      {"blank live text", threadRow("A", 4, R"({"kind":"message","text":"anything"})"),
       liveRow("A", R"({"kind":"message","role":"assistant","text":" ","attachments":[]})"), false},
      {"agent text stream", threadRow("A", 4, R"({"kind":"message","text":"Hello"})"),
       liveRow("A", R"({"type":"tandrel.agent.text_content.delta","item_id":"A","text":"Hello"})"), true},
      {"attachment path with and without slash",
       threadRow("M", 4, R"({"kind":"message","role":"user","attachments":["room:///docs/a.txt","/docs/b.txt"]})"),
       liveRow("M", R"({"kind":"message","role":"user","attachments":[" room:////docs/a.txt","room:///docs/b.txt"]})"),
       true},
      {"stored lacks an attachment",
       threadRow("M", 4, R"({"kind":"message","role":"user","attachments":["room:///docs/a.txt"]})"),
       liveRow("M", R"({"kind":"message","role":"user","attachments":["room:///docs/a.txt","room:///docs/b.txt"]})"),
       false},
      {"rows that convert to nothing", threadRow("A", 4, R"({"kind":"usage"})"), liveRow("A", R"({"kind":"usage"})"),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(datasetRowReconcilesLiveRow(c.stored, c.live), c.reconciles) << c.name;

  // Attachments decide when the live row has them; a blank live text
  // matches any stored text of the same item, kind and role.
  const auto blankLive = liveRow("A", R"({"kind":"message","role":"assistant","text":"","attachments":["x"]})");
  // The stored row has no text at all and still matches: the live text is blank, and /x equals x
  // once the leading slash is gone.
  EXPECT_TRUE(datasetRowReconcilesLiveRow(threadRow("A", 4, R"({"kind":"message","attachments":["/x"]})"), blankLive));
  // Built directly as messages, this pair skips the row comparison, which turned down the blank
  // live row in the table above. The message comparison alone accepts it.
  DatasetThreadMessage stored{.itemId = "A", .kind = "message", .role = "agent", .text = "whatever"};
  DatasetThreadMessage live{.itemId = "A", .kind = "message", .role = "agent", .text = "   "};
  EXPECT_TRUE(datasetThreadMessageReconcilesLiveMessage(stored, live));
}

TEST(DatasetThreadRowsTest, ImageRule) {
  // The JSON is joined from pieces, so extra has to be empty or begin with a comma, and status
  // goes in unescaped.
  const auto image = [](const char* item, const char* status, const char* extra) {
    const std::string data = std::string(R"({"kind":"image_generation","role":"assistant","status":")") + status +
                             "\"" + extra + "}";
    return threadRow(item, 0, data.c_str());
  };
  struct Case {
    const char* name;
    DatasetThreadRow stored;
    DatasetThreadRow live;
    bool reconciles;
  };
  const char* uriI = R"(,"message":{"image":{"uri":"dataset://imgs?id=I"}})";
  const char* otherUriI = R"(,"message":{"image":{"uri":"dataset://other?id=I"}})";
  // A completed live image needs a completed stored one, so a running or failed stored row does
  // not replace it. The other way round is fine: a stored completed row covers a live one still in
  // progress. When the live row has no reference to compare, the statuses decide, trimmed and
  // without regard to case, so " Queued" equals "queued ".
  const std::vector<Case> cases = {
      {"call id, same status", image("A", "in_progress", R"(,"call_id":"C")"),
       image("A", "in_progress", R"(,"call_id":"C")"), true},
      {"call id through the stored message", image("A", "in_progress", R"(,"message":{"call_id":"C"})"),
       image("A", "in_progress", R"(,"call_id":"C")"), true},
      {"no shared key", image("A", "in_progress", R"(,"call_id":"D")"),
       image("Z", "in_progress", R"(,"call_id":"C")"), false},
      {"live completed, stored running", image("A", "in_progress", std::string(R"(,"call_id":"C")").append(uriI).c_str()),
       image("A", "completed", std::string(R"(,"call_id":"C")").append(uriI).c_str()), false},
      {"live completed, stored failed", image("A", "failed", R"(,"call_id":"C")"),
       image("A", "completed", R"(,"call_id":"C")"), false},
      {"live completed, stored completed", image("A", "completed", uriI), image("A", "completed", uriI), true},
      {"same image id, other URI", image("A", "completed", otherUriI), image("A", "in_progress", uriI), true},
      {"no reference keys: statuses differ", image("A", "completed", uriI), image("A", "in_progress", ""), false},
      {"no reference keys: same status", image("A", " Queued", ""), image("A", "queued ", ""), true},
      {"image row against a message row", threadRow("A", 0, R"({"kind":"message","text":"x"})"),
       image("A", "in_progress", ""), false},
      {"agent-message image rows", threadRow("A", 3, R"({"type":"tandrel.agent.image_generation.completed",
          "item_id":"A","image":{"uri":"dataset://imgs?id=I"}})"), image("A", "in_progress", uriI), true},
  };
  for (const auto& c : cases) EXPECT_EQ(datasetRowReconcilesLiveRow(c.stored, c.live), c.reconciles) << c.name;

  // The nested message is a JSON string here, not an object, and its ids are still found. Ids are
  // trimmed, and the blank message_id yields no key.
  EXPECT_EQ(imageGenerationCorrelationKeys(threadRow(" A ", 0, R"({"kind":"image_generation","call_id":" c1 ",
      "message":"{\"call_id\":\"c2\",\"item_id\":\"i\",\"message_id\":\" \"}"})")),
            (std::set<std::string>{"call:c1", "call:c2", "item:A", "item:i"}));
  // For an agent image message the message_id counts as an item key, beside the row's own item id.
  EXPECT_EQ(imageGenerationCorrelationKeys(threadRow("A", 0, R"({"type":"tandrel.agent.image_generation.partial",
      "call_id":"c","message_id":"m"})")),
            (std::set<std::string>{"call:c", "item:A", "item:m"}));
  EXPECT_TRUE(isImageGenerationFailedStatus(" Cancelled "));
  EXPECT_FALSE(isTerminalImageGenerationStatus("in_progress"));
  EXPECT_FALSE(isTerminalImageGenerationStatus(std::nullopt));
  // The item ids differ and the statuses are unknown words, so the shared call:C is what ties
  // these two together.
  EXPECT_TRUE(imageGenerationRowsReconcile(image("A", "x", R"(,"call_id":"C")"), image("B", "y", R"(,"call_id":"C")")));
}

TEST(DatasetThreadRowsTest, LiveRowStore) {
  DatasetThreadRows rows;
  const auto text = [](const char* t) {
    return value((std::string(R"({"kind":"message","role":"assistant","status":"in_progress","text":")") + t + "\"}").c_str());
  };
  // A blank item id is refused and uses up no sequence number: A, added next, gets 0.
  EXPECT_FALSE(rows.upsertAgentRow(text("x"), "  ", kRowTime, std::nullopt));
  EXPECT_TRUE(rows.upsertAgentRow(text("Hel"), "A", kRowTime, "t1"));
  EXPECT_FALSE(rows.upsertAgentRow(text("Hel"), "A", kRowTime, std::nullopt));  // same row: no change
  EXPECT_EQ(rows.nextAgentSequence(), 1);
  // An update in place: A keeps sequence 0 and turn t1 although this call passes no turn, and the
  // counter stays at 1 until B takes it.
  EXPECT_TRUE(rows.upsertAgentRow(text("Hello"), "A", kRowTime, std::nullopt));
  EXPECT_TRUE(rows.upsertAgentRow(text("B"), "B", kRowTime, "t2"));
  // The reference leads into A's live entry, so it is read here, before the storeRow call below
  // removes that entry.
  const auto& a = rows.liveRows().at("A")->row;
  EXPECT_EQ(a.sequence, ArrowValue(0));
  EXPECT_EQ(a.turnId, ArrowValue("t1"));  // kept
  EXPECT_EQ(rows.liveRows().at("B")->row.sequence, ArrowValue(1));
  EXPECT_EQ(rows.nextAgentSequence(), 2);

  // The stored row with the same text takes the live row's place, and a
  // live row it covers is declined from then on.
  const auto stored = rows.storeRow(threadRow("A", 10, R"({"kind":"message","text":"Hello"})"));
  EXPECT_TRUE(stored.stored);
  EXPECT_EQ(stored.removedLiveRows, std::vector<std::string>{"A"});
  EXPECT_FALSE(rows.upsertAgentRow(text("Hello"), "A", kRowTime, std::nullopt));
  // The same row a second time is declined, and so is a row with a blank item id. The highest
  // sequence therefore stays 10 and does not move to 11.
  EXPECT_FALSE(rows.storeRow(threadRow("A", 10, R"({"kind":"message","text":"Hello"})")).stored);
  EXPECT_FALSE(rows.storeRow(threadRow(" ", 11, R"({"kind":"message","text":"Hello"})")).stored);
  EXPECT_EQ(rows.highestStoredSequence(), 10);

  // A user row is never kept beside a stored row of its item, whatever its
  // text; an agent-side row is, until a stored row covers it.
  rows.storeRow(threadRow("M", 12, R"({"kind":"message","role":"user","text":"question"})"));
  EXPECT_TRUE(rows.datasetRowsContainItemId(" M "));
  EXPECT_FALSE(rows.datasetRowsContainItemId(" "));
  EXPECT_FALSE(rows.upsertAgentRow(value(R"({"kind":"message","role":"user","text":"other"})"), "M", kRowTime, {}));
  EXPECT_TRUE(rows.upsertAgentRow(value(R"({"kind":"file","urls":["room:///x"]})"), "M", kRowTime, {}));
  // The stored text is Hello, so this text is not covered and A gets a live row again beside its
  // stored one.
  EXPECT_TRUE(rows.upsertAgentRow(text("different"), "A", kRowTime, std::nullopt));

  // Clearing drops both kinds of rows and also starts the sequence counter over.
  rows.clear();
  EXPECT_TRUE(rows.liveRows().empty() && rows.storedRows().empty());
  EXPECT_EQ(rows.nextAgentSequence(), 0);
}

// The indexes give what comparing every stored row with every live row gives.
TEST(DatasetThreadRowsTest, IndexedStoreMatchesTheFullComparison) {
  // The shapes mix the ways two rows can be tied together. Image rows of different items still
  // share a call id such as C1, so a lookup by item id alone would miss matches.
  std::vector<std::string> shapes = {
      R"({"kind":"message","role":"assistant","text":"T"})",
      R"({"kind":"message","role":"user","text":"T","attachments":["room:///f"]})",
      R"({"kind":"message","text":" "})",
      R"({"kind":"reasoning","text":"T"})",
      R"({"type":"tandrel.agent.text_content.delta","text":"T"})",
      R"({"type":"tandrel.agent.turn.start","message_id":"I1","content":[{"type":"text","text":"T"}]})",
      R"({"kind":"image_generation","status":"in_progress","call_id":"C1"})",
      R"({"kind":"image_generation","status":"completed","call_id":"C2","message":{"image":{"uri":"u"}}})",
      R"({"type":"tandrel.agent.image_generation.completed","item_id":"I2","image":{"uri":"u"}})",
      R"({"kind":"tool_call","tool":"x"})",
  };
  const std::vector<std::string> items = {"I1", "I2", "I3"};
  std::vector<DatasetThreadRow> candidates;
  std::int64_t sequence = 0;
  for (const auto& item : items) {
    // Candidate i is item i / 10 with shape i % 10, and i is also its sequence: 14 is I2 with the
    // text delta.
    for (const auto& shape : shapes) candidates.push_back(threadRow(item.c_str(), sequence++, shape.c_str()));
  }
  for (std::size_t split = 0; split < candidates.size(); split += 7) {
    DatasetThreadRows rows;
    std::vector<DatasetThreadRow> stored;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Because 7 leaves 1 when divided by 3, this picks each i for which i + split is a multiple
      // of 3, ten of the thirty: 0, 3, 6 and so on for split 0, and 2, 5, 8 and so on for split 7.
      if ((i * 7 + split) % 3 == 0) {
        rows.storeRow(candidates[i]);
        stored.push_back(candidates[i]);
      }
    }
    for (const auto& live : candidates) {
      const bool scanned = std::ranges::any_of(stored, [&](const auto& s) { return datasetRowReconcilesLiveRow(s, live); });
      EXPECT_EQ(rows.isReconciledByDatasetRows(live), scanned) << live.data.toJson().dump();
    }
    // Storing one more row removes exactly the live rows it reconciles.
    DatasetThreadRows withLive;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      withLive.upsertAgentRow(candidates[i].data, std::to_string(i), kRowTime, std::nullopt);
      // These rows share one id, so each updates what the one before left. An index entry
      // lingering from earlier content would show up as a wrong removal below.
      withLive.upsertAgentRow(candidates[i + shapes.size()].data, "I2", kRowTime, std::nullopt);
    }
    // This copy is taken before storeRow, which removes entries from the store.
    const auto live = withLive.liveRows();
    // The values of split are 0, 7, 14, 21 and 28, all below thirty, so split also serves as the
    // index of the row to store.
    const auto& next = candidates[split];
    std::vector<std::string> expected;
    for (const auto& [key, entry] : live) {
      if (datasetRowReconcilesLiveRow(next, entry->row)) expected.push_back(key);
    }
    auto removed = withLive.storeRow(next).removedLiveRows;
    // The order of removal is not under test, so the ids are sorted to line up with the order in
    // which the live rows were walked.
    std::ranges::sort(removed);
    EXPECT_EQ(removed, expected) << next.data.toJson().dump();
  }
}

TEST(DatasetThreadRowsTest, PendingMessageContent) {
  DatasetThreadMessage shown{.itemId = "m", .kind = "message", .role = "user", .text = "  hello  "};
  PendingAgentMessage pending;
  pending.text = "hello";
  EXPECT_TRUE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));
  pending.text = "bye";
  EXPECT_FALSE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));

  // The shown text is still "  hello  ", but a blank pending text is not held against it; the
  // attachments decide instead.
  pending.text = " ";
  pending.attachments = {{"room:///a.png", std::nullopt}, {"/b.png", std::nullopt}};
  shown.attachments = {{"a.png", std::nullopt}, {"room:///b.png", std::nullopt}};
  EXPECT_TRUE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));
  // The same paths in another order do not match, and neither does a shorter list below.
  shown.attachments = {{"b.png", std::nullopt}, {"a.png", std::nullopt}};
  EXPECT_FALSE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));
  shown.attachments = {{"a.png", std::nullopt}};
  EXPECT_FALSE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));
  // With the text blank and the one path blank too, the pending message has nothing left to
  // compare, and that counts as a match although a.png is shown.
  pending.attachments = {{"  ", std::nullopt}};
  EXPECT_TRUE(datasetThreadMessageContentMatchesPendingAgentMessage(shown, pending));

  EXPECT_EQ(comparableThreadAttachmentPath(" room:////x/y "), "x/y");
  EXPECT_EQ(comparableThreadAttachmentPath("//x"), "/x");
}

}  // namespace
}  // namespace tandrel::testing
