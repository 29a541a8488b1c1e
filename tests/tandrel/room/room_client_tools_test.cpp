// Tool invocation over real sockets against the room tool host: single and
// streamed input and output, response chunks before and after the initial
// response, close statuses, the request pump, toolkit listings and
// "room.call".

#include "support/room_client_fixture.h"

#include "tandrel/services/agents_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// The two parameterized suites below derive from this fixture as well, so a change to its helpers
// reaches the close and early-end tests too.
class RoomClientTools : public RoomClientFixture {
protected:
  // A tool that leaves every answer to the test, through the call.
  void manualTool(const std::string& toolkit, const std::string& tool) {
    HostedTool hosted;
    // An empty optional tells the host that no answer comes from the callback, so the invocation
    // stays pending until the test calls respondOpen, respond, sendChunk or close on the call.
    hosted.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
    host.addTool(toolkit, tool, std::move(hosted));
  }

  // The count is cumulative and starts at 1, because the host keeps earlier calls: awaitCall(2)
  // waits for two calls and returns calls()[1]. A failed wait is recorded without stopping the
  // test, and at() then throws instead of reading past the end.
  HostedToolCall& awaitCall(std::size_t count = 1) {
    EXPECT_TRUE(host.waitForCalls(count));
    return *host.calls().at(count - 1);
  }

  // Every item of a streamed output, and how it ended.
  struct Collected {
    std::vector<ContentPtr> items;
    std::exception_ptr error;
    // Set for a normal end and after an error alike, so tests wait for this flag first and then
    // look at the error, which stays null when the stream ended normally.
    bool done = false;
  };
  // The three callbacks share ownership of the result, so it stays valid for late events even when
  // the caller has dropped its pointer. The subscription moves into the fixture, which lets a test
  // listen from inside a loop or a lambda.
  std::shared_ptr<Collected> collect(const ToolStreamOutput& output) {
    auto collected = std::make_shared<Collected>();
    subscriptions.push_back(output.stream().listen(
        [collected](const ContentPtr& item) { collected->items.push_back(item); },
        [collected](std::exception_ptr e) { collected->error = e; }, [collected] { collected->done = true; }));
    return collected;
  }

  // Entries are not removed during a test. As a member of the derived fixture, the vector is
  // destroyed before the members of the base fixture.
  std::vector<Subscription> subscriptions;
};

std::string textOf(const ContentPtr& content) {
  const auto* text = contentAs<TextContent>(content);
  // Content of another type comes back as its description in angle brackets, so a wrong type shows
  // up as a readable mismatch in the comparison instead of a null dereference.
  return text ? text->text() : "<" + content->toString() + ">";
}

TEST_F(RoomClientTools, ASingleInputGetsASingleResult) {
  auto& room = startClient();
  // Echoes the arguments as the host received them, which lets the test check the form the client
  // put on the wire through the result alone.
  host.addTool("storage", "stat", HostedTool::answering([](HostedToolCall& call) -> ContentPtr {
    return std::make_shared<JsonContent>(Json{{"seen", call.arguments()}});
  }));
  // Binary input travels beside the JSON arguments, so this tool answers from the tail, where the
  // raw bytes arrive.
  host.addTool("storage", "upload", HostedTool::answering([](HostedToolCall& call) -> ContentPtr {
    return std::make_shared<TextContent>(call.argumentsTail().toStdString());
  }));
  auto output = waitFor(room.invoke("storage", "stat", ToolContentInput::make(std::make_shared<JsonContent>(Json{{"path", "a"}}))));
  const auto* single = outputAs<ToolContentOutput>(output);
  ASSERT_TRUE(single);
  // The input {"path": "a"} is sent wrapped with its type, as {"type": "json", "json": {"path":
  // "a"}}, and the tool puts that under "seen".
  EXPECT_EQ(contentAs<JsonContent>(single->content())->json(),
            Json({{"seen", {{"type", "json"}, {"json", {{"path", "a"}}}}}}));
  const auto& call = *host.lastCall();
  EXPECT_EQ(call.request()["toolkit"], "storage");
  EXPECT_EQ(call.request()["tool"], "stat");
  EXPECT_TRUE(call.request().contains("participant_id"));
  // JSON content fits wholly in the arguments and leaves no tail, unlike the binary upload that
  // follows.
  EXPECT_TRUE(call.argumentsTail().isEmpty());

  auto uploaded = waitFor(room.invoke("storage", "upload",
                                      ToolContentInput::make(std::make_shared<BinaryContent>(QByteArray("bytes")))));
  EXPECT_EQ(textOf(outputAs<ToolContentOutput>(uploaded)->content()), "bytes");

  // Through the agents client, with error content from the room.
  auto error = roomErrorOf(room.agents().invokeTool("nope", "missing", ToolContentInput::make(std::make_shared<EmptyContent>())));
  EXPECT_EQ(error.message(), "unknown tool nope.missing");
  // A null input is neither of the two input forms. The refusal has to arrive through the returned
  // future as a room error, not as an exception thrown by the call itself.
  EXPECT_EQ(roomErrorOf(room.invoke("storage", "stat", nullptr)).message(),
            "invokeTool input must be ToolContentInput or ToolStreamInput");
}

TEST_F(RoomClientTools, AStreamedResultDeliversItsItemsInOrderAndEndsNormally) {
  auto& room = startClient();
  manualTool("developer", "logs");
  auto invoked = room.invoke("developer", "logs", ToolContentInput::make(std::make_shared<EmptyContent>()));
  auto& call = awaitCall();
  call.sendChunk(TextContent("early"));  // before the response: kept
  call.respondOpen();
  auto output = waitFor(invoked);
  const auto* streamed = outputAs<ToolStreamOutput>(output);
  ASSERT_TRUE(streamed);
  // A single input has nothing left to send after the request, so there is no completion to offer.
  EXPECT_FALSE(streamed->requestDone());
  call.sendChunk(TextContent("one"));
  call.sendChunk(ControlContent("open"));  // control content other than close is dropped
  // Once the call has its initial response, error content is an ordinary item. The same kind of
  // chunk before the response fails the invocation, as the "Error" early end shows.
  call.sendChunk(ErrorContent("an item, not a failure"));
  // A chunk that is not an object is wrapped, so 5 is delivered as {"chunk": 5}. The objects sent
  // next that cannot be read as typed content are delivered unchanged as JSON content.
  call.sendRawChunk(5);
  call.sendRawChunk(Json{{"no", "type"}});
  call.sendRawChunk(Json{{"type", "text"}});  // does not read as text content
  ASSERT_TRUE(connection(0).roundTrip());  // everything arrives before anyone listens
  call.close();
  auto collected = collect(*streamed);
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_FALSE(collected->error);
  // Seven chunks were sent and the control chunk was dropped, which leaves six, starting with the
  // one that came before the response.
  ASSERT_EQ(collected->items.size(), 6u);
  EXPECT_EQ(textOf(collected->items[0]), "early");
  EXPECT_EQ(textOf(collected->items[1]), "one");
  EXPECT_EQ(contentAs<ErrorContent>(collected->items[2])->text(), "an item, not a failure");
  EXPECT_EQ(contentAs<JsonContent>(collected->items[3])->json(), Json({{"chunk", 5}}));
  EXPECT_EQ(contentAs<JsonContent>(collected->items[4])->json(), Json({{"no", "type"}}));
  EXPECT_EQ(contentAs<JsonContent>(collected->items[5])->json(), Json({{"type", "text"}}));

  // Chunks of a finished call are dropped silently.
  LogCapture logs;
  call.sendChunk(TextContent("after the end"));
  call.sendRawChunk(Json{{"type", "text"}, {"text", "x"}});
  // This chunk carries no call id and is the one that gets logged. It is sent after the two late
  // chunks, so its log entry also marks the point where they have been handled and the item count
  // can be checked.
  connection(0).pushPacked("room.tool_call_response_chunk", Json{{"chunk", Json{{"type", "empty"}}}});
  ASSERT_TRUE(pumpUntil([&] { return logs.contains("ignoring tool call chunk without tool_call_id"); }));
  EXPECT_EQ(collected->items.size(), 6u);
}

// The status and message are passed to the close as they stand. The text is what the client must
// report, which differs from the message when none is sent.
struct AbnormalClose {
  std::optional<std::int64_t> status;
  std::optional<std::string> message;
  std::string text;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct.
void PrintTo(const AbnormalClose& close, std::ostream* out) { *out << close.status.value_or(1000); }

class RoomClientToolCloses : public RoomClientTools, public ::testing::WithParamInterface<AbnormalClose> {};

TEST_P(RoomClientToolCloses, EndTheStreamWithTheStatus) {
  const auto close = GetParam();
  auto& room = startClient();
  manualTool("containers", "exec");
  auto invoked = room.invoke("containers", "exec", ToolContentInput::make(std::make_shared<EmptyContent>()));
  auto& call = awaitCall();
  call.respondOpen();
  auto output = waitFor(invoked);
  auto collected = collect(*outputAs<ToolStreamOutput>(output));
  call.sendChunk(TextContent("partial"));
  call.close(close.status, close.message);
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  // The item sent before the close is still delivered; the abnormal status adds an error after it
  // and does not discard it.
  ASSERT_EQ(collected->items.size(), 1u);
  ASSERT_TRUE(collected->error);
  const auto* error = errorAs<RoomServerException>(collected->error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), close.text);
  EXPECT_EQ(error->code(), close.status);
}

// With a message, the error repeats it; without one, the client supplies its own text. The close
// status becomes the error code in both cases.
INSTANTIATE_TEST_SUITE_P(Statuses, RoomClientToolCloses,
                         ::testing::Values(AbnormalClose{1007, "bad data", "bad data"},
                                           AbnormalClose{4000, std::nullopt, "tool call stream closed abnormally"}));

// The callback ends the call from the host's side while the client still waits for a response. The
// name is also used as the suffix of the generated test, so it must be unique and consist of
// letters, digits or underscores.
struct EarlyEnd {
  const char* name;
  std::function<void(HostedToolCall&)> send;
  std::string text;
  std::optional<std::int64_t> code;
};
void PrintTo(const EarlyEnd& end, std::ostream* out) { *out << end.name; }

class RoomClientToolEarlyEnds : public RoomClientTools, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(RoomClientToolEarlyEnds, FailTheInvocationBeforeItsResponse) {
  const auto& end = GetParam();
  auto& room = startClient();
  manualTool("sync", "open");
  auto invoked = room.invoke("sync", "open", ToolContentInput::make(std::make_shared<EmptyContent>()));
  // The request must have reached the host first, since the early end is sent through the call
  // object it creates.
  auto& call = awaitCall();
  end.send(call);
  auto error = roomErrorOf(invoked);
  EXPECT_EQ(error.message(), end.text);
  EXPECT_EQ(error.code(), end.code);
  // A response that comes anyway changes nothing.
  call.respondOpen();
  // The round trip makes the client read the late response before the test ends, and shows that
  // the connection still works afterwards.
  EXPECT_TRUE(connection(0).roundTrip());
}

// A normal close also fails here, because no result has been given yet; sent without a status, it
// is reported as 1000. A close status becomes the error code, while the 403 inside error content
// does not, so that case expects no code.
INSTANTIATE_TEST_SUITE_P(
    Chunks, RoomClientToolEarlyEnds,
    ::testing::Values(
        EarlyEnd{"NormalClose", [](HostedToolCall& call) { call.close(); },
                 "tool call closed before initial invoke response", 1000},
        EarlyEnd{"CloseWithStatus", [](HostedToolCall& call) { call.close(1011, "crashed"); }, "crashed", 1011},
        EarlyEnd{"CloseWithoutMessage", [](HostedToolCall& call) { call.close(1011); },
                 "tool call stream closed abnormally", 1011},
        EarlyEnd{"Error", [](HostedToolCall& call) { call.sendChunk(ErrorContent("denied", 403)); }, "denied",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoomClientTools, AResponseFollowedAtOnceByItsCloseSettlesTheCall) {
  auto& room = startClient();
  manualTool("sync", "open");
  for (int round = 0; round < 20; ++round) {
    auto invoked = room.invoke("sync", "open", ToolContentInput::make(std::make_shared<EmptyContent>()));
    // The host still holds the calls of earlier rounds, so round 3 waits for four calls and takes
    // the last of them.
    auto& call = awaitCall(std::size_t(round) + 1);
    // Both leave in one write, so the client reads them in one batch.
    call.respondOpen();
    call.sendChunk(TextContent("state"));
    call.close();
    // The close may already have been read when the output is returned. The invocation must still
    // yield a stream that holds "state" and its end until collect starts listening.
    auto output = waitFor(invoked);
    const auto* streamed = outputAs<ToolStreamOutput>(output);
    ASSERT_TRUE(streamed) << "round " << round;
    auto collected = collect(*streamed);
    ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
    EXPECT_FALSE(collected->error);
    ASSERT_EQ(collected->items.size(), 1u);
    EXPECT_EQ(textOf(collected->items[0]), "state");
  }
}

TEST_F(RoomClientTools, StreamedInputIsPumpedOneChunkAtATimeBehindTheRequest) {
  auto& room = startClient();
  std::vector<std::size_t> chunksWhenAnswered;
  HostedTool hosted;
  // The response is opened at once, before the input has ended. Without it the wait for the output
  // below could not finish, because the input is closed after that wait.
  hosted.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  // Records how many chunks the host holds at the moment it answers one. A null answer accepts the
  // chunk and lets the pump go on, in contrast to error content, which makes it fail.
  hosted.onChunk = [&](HostedToolCall& call, const ContentPtr&) -> ContentPtr {
    chunksWhenAnswered.push_back(call.requestChunks().size());
    return nullptr;
  };
  host.addTool("storage", "upload", std::move(hosted));
  async::StreamController<ContentPtr> input;
  // Both items are added before anything listens; the controller holds them until the pump
  // subscribes.
  input.add(std::make_shared<BinaryContent>(QByteArray("a"), Json{{"n", 1}}));
  input.add(std::make_shared<TextContent>("b"));
  auto output = waitFor(room.invoke("storage", "upload", ToolStreamInput::make(input.stream())));
  const auto* streamed = outputAs<ToolStreamOutput>(output);
  ASSERT_TRUE(streamed && streamed->requestDone());
  auto& call = awaitCall();
  EXPECT_TRUE(call.isStreamedInput());
  // For streamed input the request carries just this opening marker in place of content, and the
  // items follow as separate chunks.
  EXPECT_EQ(call.arguments(), Json({{"type", "control"}, {"method", "open"}}));
  // Waiting here shows that the first two chunks are sent while the input is still open, not
  // gathered up until it closes.
  ASSERT_TRUE(pumpUntil([&] { return call.requestChunks().size() == 2; }));
  input.add(std::make_shared<EmptyContent>());
  input.close();
  waitFor(*streamed->requestDone());
  EXPECT_TRUE(call.isInputClosed());
  EXPECT_EQ(call.inputCloseStatus(), 1000);
  ASSERT_EQ(call.requestChunks().size(), 3u);
  EXPECT_EQ(contentAs<BinaryContent>(call.requestChunks()[0])->data(), "a");
  EXPECT_EQ(contentAs<BinaryContent>(call.requestChunks()[0])->headers(), Json({{"n", 1}}));
  EXPECT_EQ(textOf(call.requestChunks()[1]), "b");
  // The three items are answered with 1, 2 and 3 chunks held. The last 3 belongs to the close,
  // which also reaches the callback but is not stored among the request chunks.
  EXPECT_EQ(chunksWhenAnswered, (std::vector<std::size_t>{1, 2, 3, 3}));

  // The invoke request left before its first chunk.
  std::vector<std::string> order;
  for (const auto& message : server.messages()) {
    if (message.type.starts_with("room.")) order.push_back(message.type);
  }
  EXPECT_EQ(order.at(0), "room.invoke_tool");
  // One invoke request, three items and the close make five messages.
  EXPECT_EQ(order.size(), 5u);
}

TEST_F(RoomClientTools, AnEmptyInputStreamSendsOnlyTheClose) {
  auto& room = startClient();
  host.addTool("storage", "upload", HostedTool::replying(std::make_shared<TextContent>("stored")));
  async::StreamController<ContentPtr> input;
  input.close();
  auto output = waitFor(room.invoke("storage", "upload", ToolStreamInput::make(input.stream())));
  // A single result waits for the pump.
  EXPECT_EQ(textOf(outputAs<ToolContentOutput>(output)->content()), "stored");
  const auto& call = *host.lastCall();
  EXPECT_TRUE(call.isInputClosed());
  EXPECT_TRUE(call.requestChunks().empty());
}

TEST_F(RoomClientTools, AFailedRequestStreamFailsTheCall) {
  auto& room = startClient();
  HostedTool hosted;
  hosted.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  hosted.onChunk = [](HostedToolCall&, const ContentPtr& chunk) -> ContentPtr {
    // The close passes through this callback too. It is not text, so it gets the null answer and
    // is accepted.
    if (const auto* text = contentAs<TextContent>(chunk); text && text->text() == "bad") {
      return std::make_shared<ErrorContent>("chunk refused");
    }
    return nullptr;
  };
  // Passed as a copy, since the chunk callback is used again for the single-output tool further
  // down.
  host.addTool("storage", "upload", hosted);

  // Streamed output: the failure ends the stream, and requestDone.
  async::StreamController<ContentPtr> input;
  // The input is left open on purpose of the check: the refused chunk alone has to end the output.
  input.add(std::make_shared<TextContent>("bad"));
  auto output = waitFor(room.invoke("storage", "upload", ToolStreamInput::make(input.stream())));
  const auto* streamed = outputAs<ToolStreamOutput>(output);
  auto collected = collect(*streamed);
  ASSERT_TRUE(pumpUntil([&] { return collected->done; }));
  EXPECT_EQ(describeError(collected->error), "chunk refused");
  EXPECT_EQ(errorOf(*streamed->requestDone()), "chunk refused");
  EXPECT_TRUE(host.lastCall()->isInputClosed());  // the close was still sent

  // An input stream that fails: wrapped on the output stream.
  async::StreamController<ContentPtr> failing;
  failing.addError(StateError("source broke"));
  auto second = waitFor(room.invoke("storage", "upload", ToolStreamInput::make(failing.stream())));
  auto secondItems = collect(*outputAs<ToolStreamOutput>(second));
  ASSERT_TRUE(pumpUntil([&] { return secondItems->done; }));
  // A failure of the source is prefixed on the output stream, while requestDone keeps the original
  // error. The refused chunk above reads the same in both places.
  EXPECT_EQ(describeError(secondItems->error), "request stream failed: source broke");
  EXPECT_EQ(errorOf(*outputAs<ToolStreamOutput>(second)->requestDone()), "source broke");

  // Single output: the pump's failure is the call's.
  async::StreamController<ContentPtr> third;
  third.add(std::make_shared<TextContent>("bad"));
  third.close();
  // This tool would answer "ok", but a single result is held back until the pump is done, so the
  // refused chunk replaces it.
  HostedTool single = HostedTool::replying(std::make_shared<TextContent>("ok"));
  single.onChunk = hosted.onChunk;
  host.addTool("storage", "put", single);
  EXPECT_EQ(errorOf(room.invoke("storage", "put", ToolStreamInput::make(third.stream()))), "chunk refused");
}

TEST_F(RoomClientTools, AFailedCallStopsReadingItsInput) {
  auto& room = startClient();
  manualTool("storage", "upload");
  async::StreamController<ContentPtr> input;  // never ends
  input.add(std::make_shared<TextContent>("first"));
  auto invoked = room.invoke("storage", "upload", ToolStreamInput::make(input.stream()));
  auto& call = awaitCall();
  // Makes sure the pump is running and waiting for more input before the call fails.
  ASSERT_TRUE(pumpUntil([&] { return call.requestChunks().size() == 1; }));
  call.respond(ErrorContent("quota exceeded"));
  EXPECT_EQ(roomErrorOf(invoked).message(), "quota exceeded");
  // The input never ends by itself, so the close the host sees comes from the client giving up on
  // the pump. The missing listener then shows that the subscription to the source was cancelled.
  EXPECT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  EXPECT_FALSE(input.hasListener());
}

TEST_F(RoomClientTools, CancellingTheOutputForgetsTheCall) {
  auto& room = startClient();
  manualTool("developer", "logs");
  auto invoked = room.invoke("developer", "logs", ToolContentInput::make(std::make_shared<EmptyContent>()));
  auto& call = awaitCall();
  call.respondOpen();
  auto output = waitFor(invoked);
  std::vector<std::string> seen;
  // Kept as a local instead of going through collect, because the test has to cancel it.
  auto subscription = outputAs<ToolStreamOutput>(output)->stream().listen(
      [&](const ContentPtr& item) { seen.push_back(textOf(item)); });
  call.sendChunk(TextContent("one"));
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
  subscription.cancel();
  call.sendChunk(TextContent("two"));
  call.close(1011, "too late");
  // Both the late item and the abnormal close have been read after this, so the unchanged list
  // shows that neither reached the cancelled listener.
  ASSERT_TRUE(connection(0).roundTrip());
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

TEST_F(RoomClientTools, ConnectionLossAndDisposeEndOpenStreams) {
  auto& room = startClient();
  manualTool("developer", "logs");
  // The index follows awaitCall and keeps counting across the reconnect, hence 2 for the first
  // stream on the new connection.
  auto openStream = [&](std::size_t index) {
    auto invoked = room.invoke("developer", "logs", ToolContentInput::make(std::make_shared<EmptyContent>()));
    awaitCall(index).respondOpen();
    return collect(*outputAs<ToolStreamOutput>(waitFor(invoked)));
  };
  auto first = openStream(1);
  // The reason given here comes back after the colon in the stream's error. Disposing the client
  // gives a different text, with no reason attached.
  connection(0).close(4000, "restart");
  ASSERT_TRUE(pumpUntil([&] { return first->done; }));
  EXPECT_EQ(describeError(first->error), "room connection closed before tool call completed: restart");

  // The client reconnects after a wait that the test releases by hand; pumping alone is not relied
  // on to get past it.
  runNextWait();
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected(); }));
  auto second = openStream(2);
  room.dispose();
  ASSERT_TRUE(pumpUntil([&] { return second->done; }));
  EXPECT_EQ(describeError(second->error), "room client was closed before tool call completed");
}

TEST_F(RoomClientTools, ToolkitListingsReadEitherToolForm) {
  auto& room = startClient();
  HostedTool stat = HostedTool::replying(std::make_shared<EmptyContent>());
  stat.title = "Stat";
  stat.description = "Describe a file";
  stat.inputSpec = Json{{"types", {"json"}}, {"schema", {{"type", "object"}}}};
  // "yes" is not a boolean. The listing must still be read, with stream taken as false.
  stat.outputSpec = Json{{"types", {"json", "empty"}}, {"stream", "yes"}};
  host.addTool("storage", "stat", stat);
  host.setToolkitInfo("storage", {.title = "Storage", .description = std::nullopt, .participantId = "agent-7"});
  auto listed = waitFor(room.agents().listToolkits());
  ASSERT_EQ(listed.size(), 1u);
  const auto& storage = listed[0];
  EXPECT_EQ(storage.name(), "storage");
  EXPECT_EQ(storage.title(), "Storage");
  EXPECT_EQ(storage.description(), std::nullopt);
  EXPECT_EQ(storage.participantId(), "agent-7");
  const auto* tool = storage["stat"];
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title, "Stat");
  ASSERT_TRUE(tool->outputSpec);
  EXPECT_FALSE(tool->outputSpec->stream());
  EXPECT_EQ(tool->outputSpec->types(), (std::vector<ToolContentType>{ToolContentType::json, ToolContentType::empty}));
  EXPECT_EQ(tool->inputSpec->schema(), Json({{"type", "object"}}));

  // The same toolkit with its tools as a list reads the same.
  Json asList = host.listing();
  // Turns the object keyed by tool name into an array whose entries carry the name themselves:
  // {"stat": {...}} becomes [{..., "name": "stat"}].
  Json tools = Json::array();
  for (const auto& [name, value] : asList["tools"]["storage"]["tools"].items()) {
    Json entry = value;
    entry["name"] = name;
    tools.push_back(entry);
  }
  asList["tools"]["storage"]["tools"] = tools;
  host.setListing([asList] { return std::make_shared<JsonContent>(asList); });
  // Compares whole toolkits, so a field read differently from the list form would fail here. It
  // also covers the listing call on the room itself, next to the one on the agents client.
  EXPECT_EQ(waitFor(room.listToolkits()), listed);
}

TEST_F(RoomClientTools, MalformedListingsFail) {
  auto& room = startClient();
  struct Case {
    ContentPtr answer;
    std::string text;
  };
  // The cases go inward: content that is not JSON, "tools" as an array instead of an object, a
  // toolkit that is the number 3, and last an error whose own text must come through unchanged.
  const std::vector<Case> cases = {
      {std::make_shared<TextContent>("tools"), "unexpected return type from room.list_toolkits"},
      {std::make_shared<JsonContent>(Json{{"tools", Json::array()}}), "unexpected return type from room.list_toolkits"},
      {std::make_shared<JsonContent>(Json{{"tools", {{"storage", 3}}}}),
       "unexpected toolkit description from room.list_toolkits"},
      {std::make_shared<ErrorContent>("listing is off"), "listing is off"},
  };
  for (const auto& c : cases) {
    host.setListing([answer = c.answer] { return answer; });
    EXPECT_EQ(errorOf(room.listToolkits()), c.text);
  }
  host.setListing([] {
    // The shape is right down to the tool, but its title is a number. That surfaces as a TypeError
    // instead of one of the messages above, so the test checks the type of the error and not its
    // text.
    return std::make_shared<JsonContent>(Json{{"tools", {{"storage", {{"tools", {{"stat", {{"title", 1}}}}}}}}}});
  });
  auto malformed = room.listToolkits();
  ASSERT_TRUE(pumpUntil([&] { return malformed.isDone(); }));
  EXPECT_TRUE(errorAs<TypeError>(malformed.error()));
}

TEST_F(RoomClientTools, RoomCallsSendNameUrlAndArguments) {
  auto& room = startClient();
  waitFor(room.agents().call("search", "https://tools.example/mcp", Json::object()));
  ASSERT_EQ(host.roomCalls().size(), 1u);
  EXPECT_EQ(host.roomCalls()[0],
            Json({{"name", "search"}, {"url", "https://tools.example/mcp"}, {"arguments", Json::object()}}));
  // Error content in answer to a room call fails the future with its text, as it does for tool
  // invocations.
  host.setRoomCallHandler([](const Json&) { return std::make_shared<ErrorContent>("unreachable"); });
  EXPECT_EQ(errorOf(room.call("search", "https://tools.example/mcp", Json::object())), "unreachable");
}

}  // namespace
}  // namespace tandrel::testing
