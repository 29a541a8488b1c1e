// The log viewer's records over a room event list: incremental reading,
// the rebuild rules, unreadable events, the caps, the level filter and the
// search with its matches.

#include "devtools/live_log_records.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Log records are built as OTLP JSON, appended to a RoomEventLog as events and read back through
// LiveLogRecords. record, logsOf and logEvent make the input from the inside out, and bodies turns
// the shown ids into plain text for comparison. LiveLogRecords remembers how far it has read, so a
// test appends, calls update, then checks the returned change counts, the shown rows or both. The
// default severity 9 is an info record, which matters to the level filter cases.
Json record(const std::string& body, int severity = 9) {
  return {{"timeUnixNano", "1"}, {"severityNumber", severity}, {"body", {{"stringValue", body}}}};
}

Json logsOf(std::vector<std::vector<Json>> resources) {
  Json list = Json::array();
  // Each inner vector becomes one resource with a single scope. The outermost braces after
  // "scopeLogs" make a one-element array around the scope object, since the format wants a list
  // there.
  for (auto& records : resources) list.push_back({{"scopeLogs", {{{"logRecords", records}}}}});
  return {{"resourceLogs", list}};
}

RoomEventPtr logEvent(const Json& data, const std::string& type = "otel.log") {
  return std::make_shared<RoomLogEvent>(type, data);
}

std::vector<std::string> bodies(const LiveLogRecords& records) {
  std::vector<std::string> out;
  // line() returns null for a record that has been dropped, so this dereference relies on shown()
  // holding ids of kept records only.
  for (const auto id : records.shown()) out.push_back(records.line(id)->plain.toStdString());
  return out;
}

TEST(LiveLogRecordsTest, ReadsOnlyNewEventsAndSkipsOtherKinds) {
  RoomEventLog log;
  LiveLogRecords records;
  log.append(logEvent(logsOf({{record("a")}})));
  log.append(logEvent(Json::object(), "otel.trace"));
  log.append(std::make_shared<RoomStatusEvent>("connected", ""));
  // The first list given counts as a rebuild, even though there was nothing to throw away.
  EXPECT_TRUE(records.update(&log).rebuilt);
  // This counts events read, not records kept: the trace and status events are passed over but
  // still move the position, or they would be looked at again.
  EXPECT_EQ(records.processedCount(), 3u);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"a"}));

  log.append(logEvent(logsOf({{record("b"), record("c")}, {record("d"), record("e")}})));
  const auto update = records.update(&log);
  EXPECT_FALSE(update.rebuilt);
  // Here records are counted: one event with two resources of two records each gives 4, while
  // processedCount rises by 1.
  EXPECT_EQ(update.appended, 4u);
  EXPECT_EQ(records.processedCount(), 4u);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(records.update(&log).appended, 0u);
}

TEST(LiveLogRecordsTest, ANewClearCountOrAnotherListStartsOver) {
  RoomEventLog log;
  LiveLogRecords records;
  log.append(logEvent(logsOf({{record("a")}})));
  log.append(logEvent(Json::object(), "otel.metric"));
  (void)records.update(&log);
  // The clear takes the log event away and leaves the metric event. The old position no longer
  // fits the list, so the reader starts over and counts the one event that is left.
  log.clearLogs();
  EXPECT_TRUE(records.update(&log).rebuilt);
  EXPECT_TRUE(records.shown().empty());
  EXPECT_EQ(records.processedCount(), 1u);

  RoomEventLog other;
  other.append(logEvent(logsOf({{record("x")}})));
  EXPECT_TRUE(records.update(&other).rebuilt);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"x"}));
  // No list at all is also a change of list: the rows of the previous one must go.
  EXPECT_TRUE(records.update(nullptr).rebuilt);
  EXPECT_TRUE(records.shown().empty());
}

TEST(LiveLogRecordsTest, AnUnreadableEventIsCountedOnceAndTheRestKeepsComing) {
  RoomEventLog log;
  LiveLogRecords records;
  log.append(logEvent(logsOf({{record("a")}})));
  // A time written as a real number makes the reader refuse the whole event. The failure must stay
  // with that event, so that "b" further down is still read.
  log.append(logEvent(logsOf({{{{"timeUnixNano", 1.7e18}, {"body", {{"stringValue", "real time"}}}}}})));
  log.append(logEvent({{"resourceLogs", "not a list"}}));
  log.append(logEvent(logsOf({{record("b")}})));
  (void)records.update(&log);
  EXPECT_EQ(records.unreadableCount(), 2u);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"a", "b"}));
  log.append(logEvent(logsOf({{record("c")}})));
  (void)records.update(&log);
  // The bad events lie before the read position and are not tried again, so the count stays at 2.
  EXPECT_EQ(records.unreadableCount(), 2u);
  EXPECT_EQ(bodies(records).size(), 3u);
}

TEST(LiveLogRecordsTest, RecordsAreCappedAndTheShownRowsFollow) {
  RoomEventLog log;
  // The argument is the largest number of records kept, counted over all events.
  LiveLogRecords records(3);
  for (const char* body : {"a", "b", "c"}) log.append(logEvent(logsOf({{record(body)}})));
  (void)records.update(&log);
  log.append(logEvent(logsOf({{record("d"), record("e")}})));
  const auto update = records.update(&log);
  // Three kept and two new make five, so the two oldest go. With no filter set, the same two leave
  // the shown rows, and shownDropped tells a view how many rows to remove from its front.
  EXPECT_EQ(update.dropped, 2u);
  EXPECT_EQ(update.shownDropped, 2u);
  EXPECT_EQ(update.shownAppended, 2u);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"c", "d", "e"}));
  // Ids are not reused after a drop: "a" had id 0, and looking it up gives null instead of the
  // record now in front.
  EXPECT_EQ(records.line(0), nullptr);
}

TEST(LiveLogRecordsTest, RecordsAddedWithoutAnExportAreFilteredAndCappedAlike) {
  LiveLogRecords records(3);
  records.setFilter(LogLevelFilter::warn, "");
  for (const auto& [body, severity] : std::vector<std::pair<std::string, Severity>>{
           {"a", Severity::warn}, {"b", Severity::info}, {"\x1b[31mc\x1b[0m", Severity::error}, {"d", Severity::warn}}) {
    LogRecord record;
    record.severity = severity;
    record.body = body;
    records.append(std::move(record));
  }
  // "a" went for the cap, "b" and "c" are not warnings.
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"d"}));
  // Ids are given in order of arrival, to hidden records as well, so "b" holds 1 although the
  // filter hid it.
  EXPECT_EQ(records.records().front().id, 1u);
  EXPECT_EQ(records.line(0), nullptr);
  // The filter hides records without removing them, so "b" and "c" come back. The colour codes
  // around "c" are gone from its plain text.
  records.setFilter(LogLevelFilter::all, "");
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"b", "c", "d"}));
  // They follow no list: one given starts over from it.
  RoomEventLog log;
  log.append(logEvent(logsOf({{record("x")}})));
  EXPECT_TRUE(records.update(&log).rebuilt);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"x"}));
}

TEST(LiveLogRecordsTest, EventsTheLogDroppedUnreadAreSkipped) {
  // The byte limit is far above what these events need, so the event count is what pushes old
  // events out.
  RoomEventLog log({.maxEvents = 2, .maxBytes = 1 << 20});
  LiveLogRecords records;
  log.append(logEvent(logsOf({{record("a")}})));
  (void)records.update(&log);
  // The log keeps "c" and "d", so "b" is gone before it was read. The reader must step over the
  // gap without a rebuild, because a rebuild would lose "a", which it still holds but the log does
  // not.
  for (const char* body : {"b", "c", "d"}) log.append(logEvent(logsOf({{record(body)}})));
  EXPECT_FALSE(records.update(&log).rebuilt);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"a", "c", "d"}));
}

TEST(LiveLogRecordsTest, LevelAndSearchFilters) {
  RoomEventLog log;
  LiveLogRecords records;
  log.append(logEvent(logsOf({{record("w", 13), record("w4", 16), record("e", 17), record("none", 0),
                               record("an error here"), record("ERROR!"), record("\x1b[31mErr\x1b[0mor"),
                               record("\x1b[31mred\x1b[0m")}})));
  (void)records.update(&log);
  // A level filter selects one band and is not a minimum: 13 and 16 are both warnings, and the
  // error with 17 stays out.
  records.setFilter(LogLevelFilter::warn, "");
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"w", "w4"}));
  // The four info records are those with the default severity. The one with severity 0 belongs to
  // no level and appears under "all" only.
  records.setFilter(LogLevelFilter::info, "");
  EXPECT_EQ(bodies(records).size(), 4u);
  // The search text is trimmed and compared without regard to case, against the plain text. That
  // is why "Err" and "or" match as one word although a colour code stands between them.
  records.setFilter(LogLevelFilter::all, " Error ");
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"an error here", "ERROR!", "Error"}));
  // "31m" occurs only inside the colour codes, which are not searched.
  records.setFilter(LogLevelFilter::all, "31m");
  EXPECT_TRUE(bodies(records).empty());
  // New lines are filtered as they arrive.
  records.setFilter(LogLevelFilter::error, "");
  log.append(logEvent(logsOf({{record("late", 18), record("late info")}})));
  (void)records.update(&log);
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"e", "late"}));
}

TEST(LiveLogRecordsTest, SearchMatchesDoNotOverlap) {
  // A match is a start and a length, and the search goes on after the end of the last match:
  // "aaaa" gives 0 and 2, not 0, 1 and 2. With "aaa" a single letter is left over, too short for a
  // second match.
  EXPECT_EQ(searchMatches("aaaa", "aa"), (std::vector<TextMatch>{{0, 2}, {2, 2}}));
  EXPECT_EQ(searchMatches("aaa", "aa"), (std::vector<TextMatch>{{0, 2}}));
  EXPECT_EQ(searchMatches("an error, error", "error"), (std::vector<TextMatch>{{3, 5}, {10, 5}}));
  // An empty search text matches nothing; otherwise it would match at every position.
  EXPECT_TRUE(searchMatches("abc", "").empty());
}

TEST(LiveLogRecordsTest, BodiesOfOtherKindsAreTheirJson) {
  RoomEventLog log;
  LiveLogRecords records;
  log.append(logEvent(logsOf({{{{"body", {{"intValue", 42}}}}, {{"body", {{"kvlistValue", {{"k", 1}}}}}}, Json::object()}})));
  (void)records.update(&log);
  // The text is compact JSON without the value's type name, and a record without a body gives an
  // empty line, not "null".
  EXPECT_EQ(bodies(records), (std::vector<std::string>{"42", R"({"k":1})", ""}));
}

}  // namespace
}  // namespace tandrel::devtools
