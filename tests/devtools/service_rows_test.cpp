// The service table's texts, columns and rows, from what a room sends.

#include "devtools/service_rows.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;

// A fixed present keeps the expected restart texts the same on every run.
const Timestamp kNow = Timestamp::fromMillis(1'700'000'000'000);

// Services stay in the order given, while states are keyed by service id, so a later state for the
// same id replaces the earlier one.
ListServicesResult listingOf(const Json& services, const Json& states) {
  ListServicesResult result;
  for (const auto& service : services) result.services.push_back(ServiceSpec::fromJson(service));
  for (const auto& state : states) {
    auto read = ServiceRuntimeState::fromJson(state);
    result.states.insert_or_assign(read.serviceId, read);
  }
  return result;
}

TEST(ServiceRows, RemainingTimesAndTimestampsReadAsTheTableShowsThem) {
  // Durations are cut to whole seconds and not rounded, so 999 ms still reads "now", as does a
  // time in the past. 3725 s is 3600 + 2 * 60 + 5, hence "1h 2m 5s". Once a larger unit shows, the
  // smaller ones stay even at zero, and hours do not roll over into days.
  const std::vector<std::pair<std::chrono::milliseconds, QString>> remaining = {
      {45s, "45s"}, {125s, "2m 5s"}, {3725s, "1h 2m 5s"}, {500ms, "now"}, {-3s, "now"},
      {999ms, "now"}, {60s, "1m 0s"}, {3600s, "1h 0m 0s"}, {1000h + 1s, "1000h 0m 1s"},
  };
  for (const auto& [duration, text] : remaining) EXPECT_EQ(formatRemaining(duration), text) << text.toStdString();

  EXPECT_EQ(formatServiceTimestamp(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2))), QStringLiteral("2026-03-07 09:05:02"));
  // Month, day and time are padded to two digits, but the year is not padded to four.
  EXPECT_EQ(formatServiceTimestamp(QDateTime(QDate(812, 11, 30), QTime(23, 59, 59))), QStringLiteral("812-11-30 23:59:59"));
  EXPECT_EQ(formatServiceTimestamp(std::nullopt), QStringLiteral("—"));
  EXPECT_EQ(formatRestartIn(std::nullopt, kNow), QStringLiteral("—"));
  // The 400 ms left over are dropped, which leaves 125 s. A restart a day overdue reads "now"; the
  // dash is only for a missing time.
  EXPECT_EQ(formatRestartIn(QDateTime::fromMSecsSinceEpoch(kNow.millis() + 125'400), kNow), QStringLiteral("2m 5s"));
  EXPECT_EQ(formatRestartIn(QDateTime::fromMSecsSinceEpoch(kNow.millis() - 86'400'000), kNow), QStringLiteral("now"));
}

TEST(ServiceRows, ColumnsFollowTheWidth) {
  // The columns switch on at exactly 820 and 940, limits included. The width 819.9 shows that it
  // is compared as it is and not rounded up first.
  const std::vector<std::pair<double, ServiceColumns>> widths = {
      {560, {false, false}}, {819, {false, false}}, {819.9, {false, false}}, {820, {true, false}},
      {939, {true, false}},  {940, {true, true}},   {1400, {true, true}},
  };
  for (const auto& [width, columns] : widths) EXPECT_EQ(serviceColumnsFor(width), columns) << width;
}

TEST(ServiceRows, EveryServiceReadsWithoutIdsStatesOrContainers) {
  const Json services = {
      {{"id", "a"}, {"metadata", {{"name", "beta"}}}, {"container", {{"image", "img:1"}}}},
      {{"id", "b"}, {"metadata", {{"name", "Alpha"}}}, {"container", {{"image", "img:2"}, {"on_demand", true}}}},
      {{"metadata", {{"name", "alpha"}}}, {"container", {{"image", "img:3"}}}},  // no id
      {{"id", "d"}, {"metadata", {{"name", "delta"}}}, {"external", {{"url", "https://x"}}}},
      {{"id", "e"}, {"metadata", {{"name", "echo"}}}, {"container", {{"image", "img:5"}}}},
      {{"id", "f"}, {"metadata", {{"name", "foxtrot"}}}, {"container", {{"image", "img:6"}}}},
  };
  // State times are in seconds while the clock is in milliseconds. The fixed time is a whole
  // number of seconds, so the double holds it exactly and the offsets below lose nothing.
  const double now = double(kNow.millis()) / 1000;
  // The state for b has no state text, and e has a restart time too large for a date. Both must
  // still give a row.
  const Json states = {
      {{"service_id", "a"}, {"state", "scheduled"}, {"container_id", "0123456789ab"},
       {"restart_scheduled_at", now - 30}, {"started_at", now - 7200}, {"restart_count", 3}},
      {{"service_id", "b"}, {"container_id", "0123456789abc"}},
      {{"service_id", "d"}, {"state", "running"}},
      {{"service_id", "e"}, {"state", "restarting"}, {"restart_scheduled_at", 1e300}},
      {{"service_id", "f"}, {"state", "running"}, {"restart_scheduled_at", now + 3725}},
  };
  // The set holds the ids with a restart under way, here only f.
  const auto rows = serviceRows(listingOf(services, states), {"f"}, kNow);
  // This has to stop the test on a mismatch, since the code below indexes the rows and a table of
  // six expectations by position.
  ASSERT_EQ(rows.size(), 6u);
  // Names differing only in case sort next to each other, in the room's order.
  EXPECT_EQ(rows[0].name, QStringLiteral("Alpha"));
  EXPECT_EQ(rows[1].name, QStringLiteral("alpha"));
  EXPECT_EQ(rows[2].name, QStringLiteral("beta"));

  struct Expected {
    QString state;
    bool busy;
    QString image, container, restartIn, restarts;
    bool canRestart, logs;
  };
  // These follow the sorted names and not the input order, so the first entry is service b. Only
  // the shown container text is cut to twelve characters; the logs flag tells whether the row has
  // a container id at all.
  const std::vector<Expected> expected = {
      {"unknown", false, "img:2", "0123456789ab", "—", "0", false, true},   // on demand; a 13-character id cut
      {"unknown", false, "img:3", "—", "—", "0", false, false},             // no id: no state, no restart
      {"scheduled", true, "img:1", "0123456789ab", "now", "3", true, true}, // a restart already past
      {"running", false, "—", "—", "—", "0", false, false},                 // external
      {"restarting", true, "img:5", "—", "—", "0", false, false},           // a time beyond any date
      {"running", false, "img:6", "—", "1h 2m 5s", "0", false, false},      // its restart in flight
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name.toStdString());
    EXPECT_EQ(rows[i].state, expected[i].state);
    EXPECT_EQ(rows[i].stateBusy, expected[i].busy);
    EXPECT_EQ(rows[i].image, expected[i].image);
    EXPECT_EQ(rows[i].container, expected[i].container);
    EXPECT_EQ(rows[i].restartIn, expected[i].restartIn);
    EXPECT_EQ(rows[i].restarts, expected[i].restarts);
    EXPECT_EQ(rows[i].canRestart, expected[i].canRestart);
    EXPECT_EQ(rows[i].containerId.has_value(), expected[i].logs);
  }
  EXPECT_TRUE(rows[5].restartInFlight);
  // 7200 s in the state and 7'200'000 ms here are the same two hours. The expected text goes
  // through the same formatter, so the test does not depend on the local time zone.
  EXPECT_EQ(rows[2].started, formatServiceTimestamp(QDateTime::fromMSecsSinceEpoch(kNow.millis() - 7'200'000)));
}

}  // namespace
}  // namespace tandrel::devtools
