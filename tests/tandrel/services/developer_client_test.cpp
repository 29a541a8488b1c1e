// The developer client against the test developer toolkit over real sockets:
// pushed "developer.log" messages on the room event stream, and the streamed
// log call with its records, its failures and its cancellation.

#include "support/room_client_fixture.h"

#include "support/peers/test_developer_toolkit.h"
#include "tandrel/services/developer_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Holds the toolkit that plays the room's side of the log call, and the one subscription a test
// listens with.
class DeveloperClientTest : public RoomClientFixture {
protected:
  // What a listener has been told: the events, the error if one came, and whether the stream
  // ended. Error and end are kept apart because a failing stream reports both, while a cancelled
  // one reports neither.
  struct Collected {
    std::vector<RoomLogEventPtr> events;
    std::exception_ptr error;
    bool done = false;
  };
  // Listening is what starts the log call. The subscription is kept in the fixture's single
  // member, so a second collect() replaces the first, and the tests that call it twice wait for
  // the earlier stream to end before they do so.
  std::shared_ptr<Collected> collect(const async::Stream<RoomLogEventPtr>& stream) {
    auto collected = std::make_shared<Collected>();
    subscription = stream.listen([collected](const RoomLogEventPtr& event) { collected->events.push_back(event); },
                                 [collected](std::exception_ptr e) { collected->error = e; },
                                 [collected] { collected->done = true; });
    return collected;
  }
  HostedToolCall& logCall(std::size_t n = 1) {
    // Only the call's arrival is awaited, not a first input chunk, because a log call sends none
    // and such a wait would run out.
    EXPECT_TRUE(pumpUntil([&] { return developer.logCalls().size() >= n; }));
    return *developer.logCalls().at(n - 1);
  }

  TestDeveloperToolkit developer{host};
  Subscription subscription;
};

TEST_F(DeveloperClientTest, PushedLogsBecomeRoomEvents) {
  startClient();
  // Recording has to start before the push, or the first event could pass unseen.
  recordEvents();
  auto& room = connection(0);
  TestDeveloperToolkit::pushLog(room, {{"type", "otel.log"}, {"data", {{"body", "hello"}}}});
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  const auto* log = eventAs<RoomLogEvent>(events[0]);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->name(), "otel.log");
  EXPECT_EQ(log->data(), Json({{"body", "hello"}}));

  // Malformed pushes have no caller to fail, so their errors surface as uncaught ones. The capture
  // takes them in, and must exist before they are sent.
  async::UncaughtErrorCapture uncaught;
  TestDeveloperToolkit::pushLog(room, {{"type", "otel.log"}, {"data", "not an object"}});
  TestDeveloperToolkit::pushLog(room, {{"data", Json::object()}});
  // One error for data that is not an object and one for the missing type.
  ASSERT_TRUE(pumpUntil([&] { return uncaught.errors().size() == 2; }));
  TestDeveloperToolkit::pushLog(room, {{"type", "otel.metric"}, {"data", Json::object()}});
  // The count goes from one to two, so the malformed messages produced no events and the stream
  // still works after them.
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1]->name(), "otel.metric");
}

TEST_F(DeveloperClientTest, TheLogCallStartsWhenListenedToAndYieldsOneEventPerChunk) {
  auto stream = startClient().developer().logs();
  // The round trip gives a call made by logs() the time to reach the room. Finding none afterwards
  // shows that the stream is lazy.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_TRUE(developer.logCalls().empty());
  auto collected = collect(stream);
  auto& call = logCall();
  EXPECT_TRUE(call.isStreamedInput());
  TestDeveloperToolkit::sendRecord(call, "otel.trace", Json{{"span", "a"}});
  // Here the data is given as raw bytes. Empty bytes are read as an empty object, not refused as
  // invalid JSON.
  TestDeveloperToolkit::sendRecord(call, Json("otel.log"), QByteArray());
  ASSERT_TRUE(pumpUntil([&] { return collected->events.size() == 2; }));
  EXPECT_EQ(collected->events[0]->type(), "otel.trace");
  EXPECT_EQ(collected->events[0]->data(), Json({{"span", "a"}}));
  EXPECT_EQ(collected->events[1]->data(), Json::object());  // empty data
  EXPECT_TRUE(call.requestChunks().empty());  // the input sends nothing
  call.close();
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  // A normal close ends the stream with no error set.
  EXPECT_FALSE(collected->error);
  EXPECT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
}

// One bad chunk or ending, and the text that the stream's error must show.
struct LogFailure {
  const char* name;
  std::function<void(HostedToolCall&)> send;
  std::string text;
};

class DeveloperLogFailures : public DeveloperClientTest, public ::testing::WithParamInterface<LogFailure> {};

TEST_P(DeveloperLogFailures, EndTheStreamAndTheCall) {
  const auto& failure = GetParam();
  auto collected = collect(startClient().developer().logs());
  auto& call = logCall();
  // A good record goes first, so the failure meets a stream that is already delivering. The count
  // of one at the end shows that the bad chunk added no event.
  TestDeveloperToolkit::sendRecord(call, "otel.log", Json{{"n", 1}});
  ASSERT_TRUE(pumpUntil([&] { return collected->events.size() == 1; }));
  failure.send(call);
  // The end is waited for and then the error is read, so the stream must report both.
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  ASSERT_TRUE(collected->error);
  EXPECT_EQ(describeError(collected->error), failure.text);
  EXPECT_EQ(collected->events.size(), 1u);
  EXPECT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
}

// In the first row the data is valid JSON, but a list. The two type rows send valid data, so the
// type alone is at fault: it has to be text and not empty. The last two rows carry the room's own
// message through.
INSTANTIATE_TEST_SUITE_P(
    Chunks, DeveloperLogFailures,
    ::testing::Values(
        LogFailure{"NotAnObject", [](HostedToolCall& call) { TestDeveloperToolkit::sendRecord(call, Json("otel.log"), "[1,2]"); },
                   "developer.logs returned invalid JSON data"},
        LogFailure{"EmptyType", [](HostedToolCall& call) { TestDeveloperToolkit::sendRecord(call, Json(""), "{}"); },
                   "developer.logs returned a chunk without a valid type"},
        LogFailure{"TypeNotText", [](HostedToolCall& call) { TestDeveloperToolkit::sendRecord(call, Json(3), "{}"); },
                   "developer.logs returned a chunk without a valid type"},
        LogFailure{"NotBinary", [](HostedToolCall& call) { call.sendChunk(JsonContent(Json{{"type", "otel.log"}})); },
                   "unexpected return type from developer.logs"},
        LogFailure{"Error", [](HostedToolCall& call) { call.sendChunk(ErrorContent("telemetry is off")); },
                   "telemetry is off"},
        LogFailure{"AbnormalClose", [](HostedToolCall& call) { call.close(1011, "collector crashed"); },
                   "collector crashed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeveloperClientTest, DataThatIsNotUtf8OrJsonFailsWithTheDecodersError) {
  auto& room = startClient();
  std::size_t calls = 0;
  // The first value breaks at the byte 0xff, which is not valid UTF-8. The second is plain text
  // but not JSON. Both end as a format error instead of the client's own message for data that is
  // not an object.
  for (const QByteArray& data : {QByteArray("{\"a\":\xff}"), QByteArray("{not json")}) {
    auto collected = collect(room.developer().logs());
    // The toolkit keeps earlier calls, so the second pass has to ask for call 2.
    auto& call = logCall(++calls);
    TestDeveloperToolkit::sendRecord(call, Json("otel.log"), data);
    ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
    EXPECT_TRUE(errorAs<FormatError>(collected->error));
  }
}

TEST_F(DeveloperClientTest, CancellingEndsTheCallAndDeliversNothingMore) {
  auto collected = collect(startClient().developer().logs());
  auto& call = logCall();
  TestDeveloperToolkit::sendRecord(call, "otel.log", Json{{"n", 1}});
  ASSERT_TRUE(pumpUntil([&] { return collected->events.size() == 1; }));
  subscription.cancel();
  ASSERT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  // The room may still send after the input has closed, as it can have records under way. The
  // round trip that follows gives this one time to arrive.
  TestDeveloperToolkit::sendRecord(call, "otel.log", Json{{"n", 2}});
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_EQ(collected->events.size(), 1u);
  // Cancelling does not count as an end: the done callback is not run.
  EXPECT_FALSE(collected->done);
}

TEST_F(DeveloperClientTest, AResultThatIsNotAStreamFailsTheStream) {
  auto& room = startClient();
  // The tool is replaced after the client has started and before anything listens, so the first
  // call already meets the single reply.
  host.addTool("developer", "logs", HostedTool::replying(std::make_shared<EmptyContent>()));
  auto collected = collect(room.developer().logs());
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_EQ(describeError(collected->error), "unexpected return type from developer.logs");
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_TRUE(pumpUntil([&] { return host.lastCall()->isInputClosed(); }));

  // Each listen opens its own call; the room's end of the connection ends it.
  host.addTool("developer", "logs", HostedTool::streamed(nullptr));
  auto open = collect(room.developer().logs());
  // The first call above is the other one counted here.
  ASSERT_TRUE(host.waitForCalls(2));
  // A record proves the call is open on the client's side too.
  TestDeveloperToolkit::sendRecord(*host.lastCall(), "otel.log", Json::object());
  ASSERT_TRUE(pumpUntil([&] { return open->events.size() == 1; }));
  room.dispose();
  // Disposing the client ends the open stream with an error, so a listener is not left waiting.
  ASSERT_TRUE(pumpUntil([&] { return open->done; }));
  EXPECT_EQ(describeError(open->error), "room client was closed before tool call completed");
}

}  // namespace
}  // namespace tandrel::testing
