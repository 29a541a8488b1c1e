// Hosted toolkits against the test room server: registration, answers to
// calls with every check text, callers, re-registration after reconnection
// and stopping.

#include "support/room_client_fixture.h"

#include "support/advance_until.h"

#include "support/peers/test_toolkit_registry.h"
#include "tandrel/room/hosted_toolkit.h"
#include "tandrel/room/tool_validation.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Returns the base pointer type, so the result fits straight into Future<ContentPtr>::value and
// both branches of a conditional have one type.
ContentPtr json(Json value) { return std::make_shared<JsonContent>(std::move(value)); }

// A tool whose answer is a stream, which a hosted call cannot carry.
class StreamingTool final : public BaseTool {
public:
  StreamingTool() : BaseTool({.name = "stream", .description = "Streams", .title = "Stream"}) {}
  async::Task<ContentPtr> execute(Json) override { co_return std::make_shared<EmptyContent>(); }
  // The hosted call goes through run, so its stream is what the toolkit sees; the empty content of
  // execute above does not reach the "stream" case.
  async::Task<ToolCallOutputPtr> run(Json, ToolCallContext) override {
    // Nothing is put into the stream. The kind of the output alone has to be enough for the
    // refusal.
    co_return std::make_shared<ToolStreamOutput>(async::StreamController<ContentPtr>().stream(), std::nullopt);
  }
};

// Tools: "echo" returns its arguments; "add" needs an integer x; "say"
// returns text while its output spec allows json only; "fail" fails the way
// its argument says; "stream" answers with a stream.
ToolkitPtr testToolkit() {
  // No input spec is given here, yet the refusals expected below name "input_spec (json)": a tool
  // without a spec takes single JSON content.
  auto echo = std::make_shared<FunctionTool>(
      ToolInfo{.name = "echo", .description = "Echoes", .title = "Echo"},
      [](Json arguments) { return async::Future<ContentPtr>::value(json(arguments)); });
  auto add = std::make_shared<FunctionTool>(
      ToolInfo{.name = "add",
               .description = "Adds",
               .title = "Add",
               .inputSchema = Json::parse(R"({"type": "object", "required": ["x"],
                                              "properties": {"x": {"type": "integer"}}})"),
               .outputSpec = ToolContentSpec({ToolContentType::json}, false,
                                             Json::parse(R"({"type": "object", "required": ["sum"]})"))},
      [](Json arguments) {
        // Reading x without a check relies on the input schema having been applied before the
        // function runs; a call without x is answered by the schema check instead.
        const auto x = arguments["x"].get<std::int64_t>();
        // A negative x produces a result that breaks the tool's own output schema. With x = 2 the
        // answer is {"sum": 3}; with x = -1 it is {"wrong": -1}, which lacks the required "sum".
        return async::Future<ContentPtr>::value(x < 0 ? json({{"wrong", x}}) : json({{"sum", x + 1}}));
      });
  auto say = std::make_shared<FunctionTool>(
      ToolInfo{.name = "say", .description = "Says", .title = "Say",
               .outputSpec = ToolContentSpec({ToolContentType::json})},
      [](Json) { return async::Future<ContentPtr>::value(std::make_shared<TextContent>("hello")); });
  // The function is a coroutine, so its exceptions come out through the returned task, after the
  // call has begun, and not from the call expression itself.
  auto fail = std::make_shared<FunctionTool>(ToolInfo{.name = "fail", .description = "Fails", .title = "Fail"},
                                             [](Json arguments) -> async::Task<ContentPtr> {
                                               // A missing "how" reads as the empty string, matches
                                               // neither test below and ends in the StateError, so
                                               // an empty argument object is the third way to fail.
                                               const auto how = arguments.value("how", "");
                                               if (how == "room") throw RoomServerException("room says no");
                                               if (how == "plain") throw PlainException("plain failure");
                                               throw StateError("bad state");
                                             });
  return std::make_shared<Toolkit>("kit", "Kit", "A test kit",
                                   std::vector<ToolPtr>{echo, add, say, fail, std::make_shared<StreamingTool>()});
}

// Joins the two ends of a hosted toolkit: the fixture's client hosts the tools, while the registry
// plays the room on the server side, records registrations and sends calls. A test starts the
// client first, then the toolkit.
class HostedToolkits : public RoomClientFixture {
protected:
  // Uses the fixture's client and the current value of the toolkit member, so startClient has to
  // come before it, and so does any replacement of the toolkit.
  HostedToolkit startKit(HostedToolkitOptions options = {}) {
    return waitFor(startHostedToolkit(*client, toolkit, std::move(options)));
  }

  // The answer to a call with this header; its text when it is error content.
  ContentPtr answerTo(const Json& header, const QByteArray& tail = {}) {
    // The call goes out on the newest connection. The id returned here is what pairs the answer
    // with its call in the wait below.
    const auto id = registry.call(*server.lastConnection(), "kit", header, tail);
    auto answer = registry.waitForAnswer(id);
    EXPECT_TRUE(answer) << header.dump();
    // A missing answer has already been recorded as a failure. Empty content stands in for it so
    // that callers can inspect the result without a null check.
    return answer ? answer : std::make_shared<EmptyContent>();
  }
  // Content that is not an error is put in angle brackets, so it cannot pass for an expected error
  // text and the failure message shows what arrived instead.
  static std::string errorText(const ContentPtr& content) {
    const auto* error = contentAs<ErrorContent>(content);
    return error ? error->text() : "<" + content->toString() + ">";
  }

  // Pumps real events and runs fake-clock waits until `done` holds.
  bool advanceUntil(const std::function<bool()>& done) { return tandrel::testing::advanceUntil(clock, done); }

  TestToolkitRegistry registry{server};
  // A test may assign another toolkit before startKit, as the caller test does.
  ToolkitPtr toolkit = testToolkit();
};

TEST_F(HostedToolkits, RegistersWithTheToolDescriptionsAndUnregistersOnStop) {
  auto& room = startClient();
  auto hosted = startKit();
  ASSERT_EQ(registry.registrations().size(), 1u);
  const Json body = *registry.registrations()[0].header;
  // The dumped texts are compared, so the order in which the keys are written counts as well as
  // their values.
  EXPECT_EQ(json::dump(body), json::dump(Json{{"name", "kit"},
                                              {"title", "Kit"},
                                              {"description", "A test kit"},
                                              {"tools", toolkit->getTools()},
                                              {"public", false}}));
  // Both handler names end in the toolkit's name. That is why two toolkits of one name collide on
  // one client, while "kit" and "late" would not.
  EXPECT_TRUE(room.protocol().hasHandler("room.tool_call.kit"));
  EXPECT_TRUE(room.protocol().hasHandler("room.tool_call_request_chunk.kit"));

  // A second toolkit of the same name cannot take the handlers.
  EXPECT_EQ(errorOf(startHostedToolkit(room, testToolkit())), "already registered handler for room.tool_call.kit");

  waitFor(hosted.stop());
  // Exactly one is expected although two starts were made: the refused second start must not
  // unregister anything.
  ASSERT_EQ(registry.unregistrations().size(), 1u);
  // The id comes from the registry's answer to the registration; the toolkit has to keep it, since
  // unregistering goes by id and not by name.
  EXPECT_EQ(*registry.unregistrations()[0].header, Json({{"id", "toolkit-1"}}));
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call.kit"));
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call_request_chunk.kit"));
  waitFor(hosted.stop());  // stopping twice does nothing
  EXPECT_EQ(registry.unregistrations().size(), 1u);
}

TEST_F(HostedToolkits, AFailedRegistrationUndoesEverything) {
  auto& room = startClient();
  // This hook replaces the registry's usual answer. Error content makes the start fail with its
  // text as the message.
  registry.registerAnswer = [](const RoomServerMessage&) -> std::optional<ContentPtr> {
    return std::make_shared<ErrorContent>("registration refused");
  };
  EXPECT_EQ(roomErrorOf(startHostedToolkit(room, toolkit)).message(), "registration refused");
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call.kit"));
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call_request_chunk.kit"));

  registry.registerAnswer = [](const RoomServerMessage&) -> std::optional<ContentPtr> {
    return std::make_shared<TextContent>("id?");
  };
  // The handlers of the first failed start must be gone by now, or this one would end with
  // "already registered handler" and not with the TypeError expected below.
  auto notJson = startHostedToolkit(room, toolkit);
  ASSERT_TRUE(pumpUntil([&] { return notJson.isDone(); }));
  // The registration itself was answered here, but with text, from which no id can be read. This
  // path has to remove the handlers just as a refusal does.
  EXPECT_TRUE(errorAs<TypeError>(notJson.error()));
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call.kit"));
}

TEST_F(HostedToolkits, AnswersCallsWithResultsOrTheCheckTexts) {
  startClient();
  auto hosted = startKit();
  struct Case {
    const char* name;
    Json arguments;
    const char* answer;  // JSON of a JSON answer, else the error text
  };
  const Json open = Json{{"type", "control"}, {"method", "open"}};
  // The table runs through the checks in turn: form of the arguments, existence of the tool, input
  // kind and schema, then output kind and schema. For failures inside a tool, the texts of
  // RoomServerException and StateError are passed on as they are, while PlainException gains the
  // prefix "Exception: ".
  const Case cases[] = {
      {"echo", Json{{"type", "json"}, {"json", {{"x", 1}}}}, R"({"x":1})"},
      {"echo", Json{{"x", 1}}, R"({"x":1})"},  // no content type: the object itself
      {"echo", Json{{"type", "nonsense"}, {"x", 1}}, R"({"type":"nonsense","x":1})"},
      {"echo", Json{{"type", "empty"}}, "tool 'echo' input content type 'empty' is not allowed by input_spec (json)"},
      {"echo", Json::array({1}), "'arguments' must be a content header object"},
      {"echo", Json(nullptr), "'arguments' must be a content header object"},
      {"nope", Json{{"type", "json"}, {"json", Json::object()}}, "Exception: Tool was not found nope"},
      {"add", Json{{"type", "json"}, {"json", {{"x", 2}}}}, R"({"sum":3})"},
      {"add", Json{{"type", "json"}, {"json", Json::object()}},
       "tool 'add' input does not match input_schema: Missing required property 'x'."},
      {"add", Json{{"type", "json"}, {"json", {{"x", -1}}}},
       "tool 'add' output does not match output_schema: Missing required property 'sum'."},
      {"echo", Json{{"type", "text"}, {"text", "hi"}},
       "tool 'echo' input content type 'text' is not allowed by input_spec (json)"},
      {"echo", open, "tool 'echo' input is streamed but input_spec requires single-content input"},
      {"echo", Json{{"type", "control"}, {"method", "close"}}, "request stream must start with an open control chunk"},
      {"say", Json{{"type", "json"}, {"json", Json::object()}},
       "tool 'say' output content type 'text' is not allowed by output_spec (json)"},
      {"fail", Json{{"type", "json"}, {"json", {{"how", "room"}}}}, "room says no"},
      {"fail", Json{{"type", "json"}, {"json", {{"how", "plain"}}}}, "Exception: plain failure"},
      {"fail", Json{{"type", "json"}, {"json", Json::object()}}, "bad state"},
      {"stream", Json{{"type", "json"}, {"json", Json::object()}},
       "tool 'stream' answered with a stream, which hosted calls do not carry"},
  };
  for (const auto& c : cases) {
    // The same tool_call_id can serve for all cases because answerTo waits for one answer before
    // the next call is sent.
    Json header{{"name", c.name}, {"arguments", c.arguments}, {"tool_call_id", "call-1"}};
    const auto answer = answerTo(header);
    // The kind of the answer picks the comparison. Error content for a case that expects JSON
    // still fails, as its text is then compared with the JSON text.
    if (const auto* result = contentAs<JsonContent>(answer)) {
      EXPECT_EQ(json::dump(result->json()), c.answer) << c.name << " " << c.arguments.dump();
    } else {
      EXPECT_EQ(errorText(answer), c.answer) << c.name << " " << c.arguments.dump();
    }
  }
  // Binary input travels in the tail, and is refused by kind.
  const BinaryContent binary(QByteArray("bytes"));
  EXPECT_EQ(errorText(answerTo(Json{{"name", "echo"}, {"arguments", binary.header()}}, binary.tail())),
            "tool 'echo' input content type 'binary' is not allowed by input_spec (json)");
  waitFor(hosted.stop());
}

TEST_F(HostedToolkits, CallsWhoseHeaderDoesNotReadAreNotAnswered) {
  startClient();
  auto hosted = startKit();
  // The capture has to be in place before the calls go out, since an unreadable header ends as an
  // uncaught error and not as an answer.
  async::UncaughtErrorCapture uncaught;
  // One fault per header: a name that is a number, no name, and then ids of the wrong type. The
  // last two show that an optional id is still checked when it is given.
  const Json unreadable[] = {
      Json{{"name", 5}, {"arguments", Json::object()}},
      Json{{"arguments", Json::object()}},
      Json{{"name", "echo"}, {"arguments", Json::object()}, {"caller_id", 7}},
      Json{{"name", "echo"}, {"arguments", Json::object()}, {"tool_call_id", true}},
  };
  for (const auto& header : unreadable) (void)registry.call(*server.lastConnection(), "kit", header);
  // A readable call behind them is answered; they are not.
  const auto id = registry.call(*server.lastConnection(), "kit", Json{{"name", "echo"}, {"arguments", Json::object()}});
  ASSERT_TRUE(registry.waitForAnswer(id));
  // The readable call was sent last, so once its answer is here an answer to an earlier call would
  // normally have been counted too.
  EXPECT_EQ(registry.answerCount(), 1u);
  // Four errors for four unreadable headers: one bad call must not hide the next.
  ASSERT_TRUE(pumpUntil([&] { return uncaught.errors().size() == 4; }));
  for (const auto& error : uncaught.errors()) EXPECT_TRUE(errorAs<TypeError>(error)) << describeError(error);
  waitFor(hosted.stop());
}

TEST_F(HostedToolkits, ACallerCheckRefusesOtherCallers) {
  startClient();
  auto hosted = startKit({.allowCaller = allowCallers({"agent-1"})});
  const ContentPtr arguments = json({{"x", 1}});
  auto callFrom = [&](std::optional<std::string> caller) {
    Json header{{"name", "echo"}, {"arguments", arguments->header()}};
    // Without a caller the key is left out altogether, which is different from sending null.
    if (caller) header["caller_id"] = *caller;
    return answerTo(header);
  };
  EXPECT_TRUE(contentAs<JsonContent>(callFrom("agent-1")));
  EXPECT_EQ(errorText(callFrom("agent-2")), "caller is not allowed to use toolkit 'kit'");
  // A call that names no caller is refused like one from the wrong caller, so an allow list does
  // not let unnamed callers through.
  EXPECT_EQ(errorText(callFrom(std::nullopt)), "caller is not allowed to use toolkit 'kit'");
  waitFor(hosted.stop());
}

// Answers with who called it, as the room named the caller.
class CallerEcho final : public FunctionTool {
public:
  // The base gets an empty function, which works because both execute overloads are overridden
  // below.
  CallerEcho() : FunctionTool({.name = "whoami", .description = "Names the caller", .title = "Who"}, {}) {}
  // "none" marks the overload without a context. The test expects ids or null, so a call whose
  // context got lost on the way would show.
  async::Task<ContentPtr> execute(Json) override { co_return json({{"caller", "none"}}); }
  async::Task<ContentPtr> execute(Json, ToolCallContext context) override {
    // An absent id becomes null, which keeps "no caller named" apart from the "none" of the other
    // overload.
    co_return json({{"caller", context.caller.callerId ? Json(*context.caller.callerId) : Json(nullptr)},
                    {"on_behalf_of", context.caller.onBehalfOfId ? Json(*context.caller.onBehalfOfId) : Json(nullptr)}});
  }
};

TEST_F(HostedToolkits, AToolLearnsWhoCalledIt) {
  // The replacement must come before startKit, which hands over the toolkit member as it is at
  // that moment.
  toolkit = std::make_shared<Toolkit>("kit", "Kit", "", std::vector<ToolPtr>{std::make_shared<CallerEcho>()});
  startClient();
  auto hosted = startKit();
  const Json cases[] = {
      Json{{"caller_id", "agent-1"}, {"on_behalf_of_id", "user-2"}},
      Json{{"caller_id", "agent-1"}},
      Json::object(),
  };
  for (const auto& ids : cases) {
    Json header{{"name", "whoami"}, {"arguments", json(Json::object())->header()}};
    // Merges the ids of the case into the top level of the call header, beside "name"; the empty
    // case adds nothing.
    header.update(ids);
    const auto* answer = contentAs<JsonContent>(answerTo(header));
    ASSERT_TRUE(answer) << ids.dump();
    // An id missing from the case is expected as null: the second case gives caller "agent-1" and
    // on_behalf_of null.
    EXPECT_EQ(answer->json()["caller"], ids.value("caller_id", Json(nullptr))) << ids.dump();
    EXPECT_EQ(answer->json()["on_behalf_of"], ids.value("on_behalf_of_id", Json(nullptr))) << ids.dump();
  }
  // Local runs have no caller.
  auto local = waitFor(toolkit->execute("whoami", ToolContentInput::make(json(Json::object()))));
  // The expected value is null and not "none", so a local run too must reach the overload with a
  // context, only with an empty caller in it.
  EXPECT_EQ(contentAs<JsonContent>(outputAs<ToolContentOutput>(local)->content())->json()["caller"], nullptr);
  waitFor(hosted.stop());
}

TEST_F(HostedToolkits, RequestChunksAreCheckedAndDropped) {
  startClient();
  auto hosted = startKit();
  LogCapture logs;
  auto& connection = *server.lastConnection();
  // The chunks fail one check each: no tool_call_id, a chunk that is not an object, and a content
  // type that is not known.
  registry.sendRequestChunk(connection, "kit", Json{{"chunk", Json{{"type", "text"}, {"text", "x"}}}});
  registry.sendRequestChunk(connection, "kit", Json{{"tool_call_id", "c"}, {"chunk", 1}});
  registry.sendRequestChunk(connection, "kit", Json{{"tool_call_id", "c"}, {"chunk", Json{{"type", "what"}}}});
  // This chunk passes all the checks and still leads to no answer, which the count of 0 below
  // confirms.
  registry.sendRequestChunk(connection, "kit", Json{{"tool_call_id", "c"}, {"chunk", Json{{"type", "text"}, {"text", "ok"}}}});
  ASSERT_TRUE(pumpUntil([&] { return logs.records().size() >= 3; }));
  EXPECT_TRUE(logs.contains("ignoring request stream chunk without tool_call_id"));
  EXPECT_TRUE(logs.contains("ignoring request stream chunk without chunk header"));
  EXPECT_TRUE(logs.contains("ignoring malformed request stream chunk: Unknown content type: what"));
  EXPECT_EQ(registry.answerCount(), 0u);
  waitFor(hosted.stop());
}

TEST_F(HostedToolkits, RegistersAgainExactlyOnceAfterEachReconnection) {
  auto& room = startClient();
  auto hosted = startKit();
  // Hold the registrations of the new connection.
  std::vector<RoomServerMessage> held;
  // Returning no content leaves the request open. The message is kept because its id is needed to
  // answer it by hand later.
  registry.registerAnswer = [&](const RoomServerMessage& message) -> std::optional<ContentPtr> {
    held.push_back(message);
    return std::nullopt;
  };
  connection(0).close(1011, "restart");
  // The wait before the reconnection runs on the fake clock, so real events alone would not get
  // this far.
  ASSERT_TRUE(advanceUntil([&] { return held.size() == 1; }));
  // Connections count from 0, so 1 is the one made after the close.
  EXPECT_EQ(held[0].connection, 1);
  // A second "reconnected" while that registration is in flight changes
  // nothing; a call behind it is served, and by the time its answer is back
  // a registration would have been sent.
  connection(1).pushPacked("room.status", Json{{"status", "reconnected"}, {"message", "again"}});
  const auto id = registry.call(connection(1), "kit", Json{{"name", "echo"}, {"arguments", json({{"y", 2}})->header()}});
  const auto answer = registry.waitForAnswer(id);
  ASSERT_TRUE(contentAs<JsonContent>(answer));
  EXPECT_EQ(contentAs<JsonContent>(answer)->json(), Json({{"y", 2}}));
  // Two in all: the one from startKit and the held one. A third would mean that the repeated
  // status had started another registration.
  EXPECT_EQ(registry.registrations().size(), 2u);
  connection(1).respond(held[0].id, JsonContent(Json{{"id", "toolkit-2"}}));

  // Stop unregisters the id the room gave last (or takes the registration
  // back when its answer is still on its way).
  waitFor(hosted.stop());
  // Polled and not checked at once: if stop overtakes the answer with the id, the unregistration
  // goes out after stop has completed.
  ASSERT_TRUE(pumpUntil([&] { return registry.unregistrations().size() == 1; }));
  EXPECT_EQ(*registry.unregistrations()[0].header, Json({{"id", "toolkit-2"}}));
  EXPECT_EQ(registry.registrations().size(), 2u);
  (void)room;
}

TEST_F(HostedToolkits, AFailedReregistrationIsLoggedAndRetriedOnTheNextReconnection) {
  startClient();
  auto hosted = startKit();
  // Set only after startKit, so the first registration succeeds and the refusal hits the one after
  // the reconnection.
  registry.registerAnswer = [](const RoomServerMessage&) -> std::optional<ContentPtr> {
    return std::make_shared<ErrorContent>("busy");
  };
  LogCapture logs;
  connection(0).close(1011);
  ASSERT_TRUE(advanceUntil([&] { return logs.contains("unable to reregister hosted toolkit kit: busy"); }));
  // An empty hook brings back the registry's own answers, so the next registration is accepted.
  registry.registerAnswer = nullptr;
  connection(1).close(1011);
  // Three registrations: the first, the refused one on connection 1 and the new one on connection
  // 2. The refusal alone leads to no retry before the next reconnection.
  ASSERT_TRUE(advanceUntil([&] { return registry.registrations().size() == 3; }));
  EXPECT_EQ(registry.registrations()[2].connection, 2);
  waitFor(hosted.stop());
  ASSERT_TRUE(pumpUntil([&] { return registry.unregistrations().size() == 1; }));
  // The registry numbers the ids it gives, not the requests it sees: the third registration gets
  // "toolkit-2" because the second was refused.
  EXPECT_EQ(*registry.unregistrations()[0].header, Json({{"id", "toolkit-2"}}));
}

TEST_F(HostedToolkits, StoppingDuringAReregistrationTakesItBack) {
  startClient();
  auto hosted = startKit();
  std::vector<RoomServerMessage> held;
  registry.registerAnswer = [&](const RoomServerMessage& message) -> std::optional<ContentPtr> {
    held.push_back(message);
    return std::nullopt;
  };
  connection(0).close(1011);
  ASSERT_TRUE(advanceUntil([&] { return held.size() == 1; }));
  // This must complete while the registration is still unanswered; waiting for the held answer
  // here would hang.
  waitFor(hosted.stop());
  EXPECT_TRUE(registry.unregistrations().empty());  // no id was held
  // The room has accepted a toolkit that is already stopped. The late id has to be unregistered,
  // or the room would keep offering tools with no handlers behind them.
  connection(1).respond(held[0].id, JsonContent(Json{{"id", "late"}}));
  ASSERT_TRUE(pumpUntil([&] { return registry.unregistrations().size() == 1; }));
  EXPECT_EQ(*registry.unregistrations()[0].header, Json({{"id", "late"}}));
}

TEST_F(HostedToolkits, StoppingOnAClosedRoomOnlyRemovesTheHandlers) {
  auto& room = startClient();
  auto hosted = startKit();
  // After this nothing can be sent to the room, so stop has to finish on local work alone.
  room.dispose();
  waitFor(hosted.stop());
  EXPECT_TRUE(registry.unregistrations().empty());
  EXPECT_FALSE(room.protocol().hasHandler("room.tool_call.kit"));
}

TEST_F(HostedToolkits, AnswersThatCannotBeSentAreLogged) {
  auto& room = startClient();
  // A tool that answers only when the test says so.
  async::Completer<ContentPtr> release;
  bool called = false;
  auto slow = std::make_shared<FunctionTool>(ToolInfo{.name = "slow", .description = "s", .title = "S"},
                                             [&](Json) {
                                               called = true;
                                               return release.future();
                                             });
  auto hosted =
      waitFor(startHostedToolkit(room, std::make_shared<Toolkit>("late", "Late", "", std::vector<ToolPtr>{slow})));
  (void)registry.call(connection(0), "late", Json{{"name", "slow"}, {"arguments", json(Json::object())->header()}});
  // The connection may be closed only once the tool is running. Before that, the call itself could
  // be lost and there would be no answer to send.
  ASSERT_TRUE(pumpUntil([&] { return called; }));
  LogCapture logs;
  connection(0).close(1011);
  // The answer is released only after the client has noticed the loss. The fake clock stands still
  // from here on, so the back-off cannot end and bring a new connection.
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  release.complete(json(Json::object()));
  ASSERT_TRUE(pumpUntil([&] { return logs.contains("unable to send tool call response: room connection is disconnected"); }));
  room.dispose();
  waitFor(hosted.stop());
}

// A call still running when its room client goes is dropped, not answered
// through a room client that is gone.
TEST_F(HostedToolkits, ACallOutlivingItsRoomClientIsDropped) {
  auto& room = startClient();
  async::Completer<ContentPtr> release;
  bool called = false;
  auto slow = std::make_shared<FunctionTool>(ToolInfo{.name = "slow", .description = "s", .title = "S"},
                                             [&](Json) {
                                               called = true;
                                               return release.future();
                                             });
  (void)waitFor(startHostedToolkit(room, std::make_shared<Toolkit>("late", "Late", "", std::vector<ToolPtr>{slow})));
  (void)registry.call(connection(0), "late", Json{{"name", "slow"}, {"arguments", json(Json::object())->header()}});
  ASSERT_TRUE(pumpUntil([&] { return called; }));
  // Destroys the client while the tool still runs. The room reference is invalid from here on, and
  // the rest of the test does without it.
  client.reset();
  LogCapture logs;
  release.complete(json(Json::object()));
  // The log line is the sign that the released answer was looked at and given up; without it the
  // test could end before that code ran.
  ASSERT_TRUE(pumpUntil([&] { return logs.contains("dropping the answer of a call to late"); }));
}

}  // namespace
}  // namespace tandrel::testing
