// The room visit's event list and its developer log subscription against
// the test room server's developer toolkit over real sockets: events in
// order, another room client, a failed stream, resubscribing with back-off
// after a reconnect (on the fake clock), and the list's cap.

#include "support/room_client_fixture.h"

#include "async/uncaught.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "support/peers/test_developer_toolkit.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using testing::HostedToolCall;
using testing::TestDeveloperToolkit;

// The toolkit is built on the inherited host as a member, so it is in place before a test body
// starts a client. The log is a member too, while the listeners that hold on to it are locals of
// the tests and are destroyed first.
class RoomDeveloperLogsTest : public testing::RoomClientFixture {
protected:
  // Counts log calls from one, over all clients of the server, and waits until the n-th has
  // arrived. A function that returns a reference cannot use ASSERT, so after a timeout it is at()
  // that stops the test, by throwing, instead of an access out of range.
  HostedToolCall& logCall(std::size_t n = 1) {
    EXPECT_TRUE(testing::pumpUntil([&] { return developer.logCalls().size() >= n; })) << "log call " << n;
    return *developer.logCalls().at(n - 1);
  }
  static std::vector<std::string> typesOf(const RoomEventLog& log) {
    std::vector<std::string> types;
    for (const auto& entry : log.entries()) types.push_back(entry.event->name());
    return types;
  }

  TestDeveloperToolkit developer{host};
  RoomEventLog log;
};

TEST_F(RoomDeveloperLogsTest, AppendsEveryEventInOrderAndCountsThem) {
  auto& room = startClient();
  RoomDeveloperLogsListener listener(log, &room);
  int notified = 0;
  const auto changes = listener.addListener([&] { ++notified; });
  EXPECT_EQ(listener.eventVersion(), 0);
  // A record can only be sent into an open call, so the test waits for the listener's subscription
  // to reach the server first.
  auto& call = logCall();
  TestDeveloperToolkit::sendRecord(call, "otel.log", Json{{"n", 1}});
  TestDeveloperToolkit::sendRecord(call, "otel.trace", Json{{"n", 2}});
  ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(typesOf(log), (std::vector<std::string>{"otel.log", "otel.trace"}));
  // Sequences start at 0, so the second event has 1, while the version counts events and stands at
  // 2.
  EXPECT_EQ(log.entries()[1].sequence, 1u);
  EXPECT_EQ(listener.eventVersion(), 2);
  EXPECT_EQ(notified, 2);
}

TEST_F(RoomDeveloperLogsTest, AnotherRoomClientIsSubscribedAndTheListKept) {
  auto& first = startClient();
  RoomDeveloperLogsListener listener(log, &first);
  TestDeveloperToolkit::sendRecord(logCall(1), "otel.log", Json{{"n", 1}});
  ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == 1; }));

  RoomClient second(factoryFor({server.url()}));
  testing::waitFor(second.start());
  listener.setRoom(&second);
  // This is the second call the toolkit has seen, made by the second client. The first call's
  // input must close as well, which shows that the switch ended the old subscription and did not
  // just add another.
  auto& secondCall = logCall(2);
  EXPECT_TRUE(testing::pumpUntil([&] { return logCall(1).isInputClosed(); }));
  TestDeveloperToolkit::sendRecord(secondCall, "otel.log", Json{{"n", 2}});
  ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == 2; }));
  // The version carries on over the change of room: one event from each client makes 2.
  EXPECT_EQ(listener.eventVersion(), 2);

  // Gone from the page: nothing more is appended.
  listener.setRoom(nullptr);
  TestDeveloperToolkit::sendRecord(secondCall, "otel.log", Json{{"n", 3}});
  // A check that nothing happened would pass at once if the record were still on its way. The
  // round trip on the second client's connection and the run of queued work give it the time to
  // arrive before the size is read.
  ASSERT_TRUE(connection(1).roundTrip());
  testing::runQueued();
  EXPECT_EQ(log.size(), 2u);
  second.dispose();
}

TEST_F(RoomDeveloperLogsTest, AFailedStreamIsReportedShownAndNotAskedAgainWhileConnected) {
  auto& room = startClient();
  // The capture has to exist before the stream fails, or the error would be raised with nothing
  // here to collect it.
  async::UncaughtErrorCapture uncaught;
  RoomDeveloperLogsListener listener(log, &room);
  logCall().sendChunk(ErrorContent("telemetry is off"));
  ASSERT_TRUE(testing::pumpUntil([&] { return log.streamEnded().has_value(); }));
  EXPECT_EQ(*log.streamEnded(), "telemetry is off");
  EXPECT_TRUE(log.entries().empty());
  ASSERT_EQ(uncaught.errors().size(), 1u);
  EXPECT_EQ(uncaught.messages(), (std::vector<std::string>{"telemetry is off"}));
  // After a full round trip there is no timer waiting and still just one log call, so a stream
  // that fails on a live connection starts no retry.
  ASSERT_TRUE(connection(0).roundTrip());
  testing::runQueued();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(developer.logCalls().size(), 1u);
}

TEST_F(RoomDeveloperLogsTest, AfterAReconnectItSubscribesAgainWithBackOff) {
  auto& room = startClient();
  async::UncaughtErrorCapture uncaught;
  RoomDeveloperLogsListener listener(log, &room);
  TestDeveloperToolkit::sendRecord(logCall(1), "otel.log", Json{{"n", 1}});
  ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == 1; }));

  // Each lost connection ends the stream; once the room is back the
  // listener waits 500 ms, then 1 s, ... before asking again.
  std::vector<async::Duration> retries;
  for (int round = 0; round < 3; ++round) {
    // Each reconnect opens a new connection, so the round number is also the index of the one
    // currently in use.
    connection(round).drop();
    ASSERT_TRUE(testing::pumpUntil([&] { return log.streamEnded().has_value() && !room.isConnected(); }));
    // The room's own reconnect waits, then the listener's.
    ASSERT_TRUE(testing::pumpUntil([&] {
      // The order of these two checks matters. While the room is away, its own timers are run
      // down; once it is connected, a timer still pending is the listener's and must be left
      // alone. With the checks swapped, that wait would be spent before its length could be read.
      if (room.isConnected() && clock.pendingTimers() > 0) return true;
      if (clock.pendingTimers() > 0) clock.advanceToNext();
      return false;
    }));
    retries.push_back(*clock.nextDelay());
    clock.advance(*clock.nextDelay());
    // Call 1 was made before the loop, so round 0 waits for call 2. The new subscription also
    // clears the ended mark.
    auto& call = logCall(std::size_t(round) + 2);
    EXPECT_FALSE(log.streamEnded().has_value());
    // Only the last round sends an event, because an event puts the wait back to its first value.
    // Sent earlier, it would break the 500 ms, 1 s, 2 s series.
    if (round == 2) TestDeveloperToolkit::sendRecord(call, "otel.log", Json{{"n", 2}});
  }
  EXPECT_EQ(retries, (std::vector<async::Duration>{std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                    std::chrono::seconds(2)}));
  ASSERT_TRUE(testing::pumpUntil([&] { return log.size() == 2; }));
  // An event came through: the next wait is the first one again.
  EXPECT_EQ(listener.nextRetry(), RoomDeveloperLogsListener::kFirstRetry);
  // Streams that ended with their connection are no faults to report.
  EXPECT_TRUE(uncaught.errors().empty());
}

TEST(RoomEventLogTest, DropsTheOldestPastTheCapAndKeepsSequences) {
  // The byte limit of 1 MiB is far above what five tiny events need, so only the count decides.
  // Events 0 and 1 are dropped and 2 to 4 stay.
  RoomEventLog log({.maxEvents = 3, .maxBytes = 1 << 20});
  for (int i = 0; i < 5; ++i) log.append(std::make_shared<RoomLogEvent>("otel.log", Json{{"n", i}}));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log.entries().front().sequence, 2u);
  EXPECT_EQ(log.firstKeptSequence(), 2u);
  EXPECT_EQ(log.nextSequence(), 5u);
  // A sequence that was already dropped maps to the oldest kept entry. Sequence 4 is at 4 - 2 = 2,
  // and the next, not yet used sequence 5 gives 3, which is the size and so one past the end.
  EXPECT_EQ(log.indexFrom(0), 0u);
  EXPECT_EQ(log.indexFrom(4), 2u);
  EXPECT_EQ(log.indexFrom(5), 3u);

  const std::string body(1000, 'x');
  const auto one = RoomEventLog::estimatedBytes(RoomLogEvent("otel.log", Json{{"b", body}}));
  // The budget holds two and a half events of equal size, so the third and the fourth append each
  // push out the oldest. The count limit of 100 is never reached.
  RoomEventLog bytes({.maxEvents = 100, .maxBytes = one * 2 + one / 2});
  for (int i = 0; i < 4; ++i) bytes.append(std::make_shared<RoomLogEvent>("otel.log", Json{{"b", body}}));
  EXPECT_EQ(bytes.size(), 2u);
  EXPECT_LE(bytes.byteSize(), one * 2 + one / 2);
  EXPECT_EQ(bytes.firstKeptSequence(), 2u);
}

TEST(RoomEventLogTest, ClearLogsRemovesOnlyLogEventsAndCountsTheClear) {
  RoomEventLog log;
  log.append(std::make_shared<RoomLogEvent>("otel.log", Json::object()));
  log.append(std::make_shared<RoomLogEvent>("otel.trace", Json::object()));
  log.append(std::make_shared<RoomStatusEvent>("connected", ""));
  // Clearing takes out the otel.log event alone and leaves the trace and the status. Its sequence
  // is not given out again: the next one stays 3 although two entries are left.
  log.clearLogs();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.entries()[0].event->name(), "otel.trace");
  EXPECT_EQ(log.clearCount(), 1u);
  EXPECT_EQ(log.nextSequence(), 3u);
}

}  // namespace
}  // namespace tandrel::devtools
