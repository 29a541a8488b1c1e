// The envelope every kind shares: type dispatch, ids, times, metadata,
// sender names, and which required key a failed decode reports.

#include "agent_test_support.h"

#include "tandrel_agents/messages/agent_message_kinds.h"

#include "async/clock.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tandrel {
namespace {

using testing::decode;
using testing::decodeAs;
using testing::errorText;

// The pattern pins the version digit to 4 and the variant digit to 8, 9, a or b, and it accepts
// lower-case hex only. An id with capitals or braces around it would fail.
const QRegularExpression kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

bool isUuidV4(const std::string& id) { return kUuidV4.match(QString::fromStdString(id)).hasMatch(); }

// A message that holds nothing but its type still decodes: id and time are filled in, and the
// parts that stay unset are not written back.
TEST(AgentMessageEnvelope, BareTypeGetsFreshIdDecodingTimeAndNoMetadata) {
  // These microseconds are 2025-01-02T03:04:05.123456 UTC. The last three digits are not zero, so
  // the written time must show all six fraction digits.
  async::FakeClock clock(Timestamp::fromMicros(1'735'787'045'123'456));
  // The fake clock has to be in place before decode runs, because the decoding time is read from
  // it.
  async::ScopedClock scoped(clock);
  auto m = decode(R"({"type":"tandrel.agent.models.request"})");
  ASSERT_TRUE(m->is<ModelsRequest>());
  EXPECT_TRUE(isUuidV4(m->messageId())) << m->messageId();
  EXPECT_EQ(m->createdAt(), clock.now());
  EXPECT_TRUE(m->metadata().empty());
  // Comparing the whole dump also fixes the key order (type, message_id, created_at) and shows
  // that no empty metadata or sender_name key is written.
  EXPECT_EQ(json::dump(m->toJson()), R"({"type":"tandrel.agent.models.request","message_id":")" + m->messageId() +
                                          R"(","created_at":"2025-01-02T03:04:05.123456Z"})");
  // Decoding the same text twice gives two ids, so a made id does not depend on the content.
  EXPECT_NE(decode(R"({"type":"tandrel.agent.models.request"})")->messageId(), m->messageId());
}

// Two errors are told apart here. A type that is text but names no kind is reported as json[type]
// with the type itself as value; a missing, blank or non-text type is reported as json with the
// whole input as value.
TEST(AgentMessageEnvelope, TypeMustBeOneOfTheKindsExactly) {
  struct Case {
    const char* json;
    const char* name;
    const char* message;
    const char* value;
  };
  // The type is compared as it came: a leading space or a capital M is enough to make it
  // unsupported. Three spaces alone count as no type at all, and input that is not an object, such
  // as [1,2], ends in that same missing-field error.
  const Case cases[] = {
      {R"({"type":" tandrel.agent.models.request"})", "json[type]", "unsupported agent message type",
       " tandrel.agent.models.request"},
      {R"({"type":"tandrel.agent.Models.request"})", "json[type]", "unsupported agent message type",
       "tandrel.agent.Models.request"},
      {R"({"type":"tandrel.agent.nope"})", "json[type]", "unsupported agent message type", "tandrel.agent.nope"},
      {R"({"type":"   "})", "json", "missing string field 'type'", R"({"type":"   "})"},
      {R"({"type":5})", "json", "missing string field 'type'", R"({"type":5})"},
      {R"({"thread_id":"t"})", "json", "missing string field 'type'", R"({"thread_id":"t"})"},
      {R"([1,2])", "json", "missing string field 'type'", "[1,2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still run.
    // An exception other than ArgumentError is not caught here and ends the test.
    try {
      (void)decode(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.name);
      // what() returns a C string, so the texts need STREQ; EXPECT_EQ would compare two pointers.
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.value(), c.value);
    }
  }
}

TEST(AgentMessageEnvelope, MessageIdIsTrimmedOrMadeNew) {
  // The id is spliced in as raw JSON. A caller brings its own quotes for text, which is how 5,
  // null and {} can be passed as values that are not text.
  auto withId = [](const char* id) {
    return decode(std::string(R"({"type":"tandrel.agent.thread.watch","message_id":)") + id + "}")->messageId();
  };
  EXPECT_EQ(withId(R"("  abc  ")"), "abc");
  // Blank text and values of another type end the same way: the message is accepted and gets a new
  // id. The \t is a JSON escape here, so the parsed id holds a real tab.
  for (const char* blank : {R"("")", R"(" \t ")", "5", "null", "{}"}) {
    SCOPED_TRACE(blank);
    EXPECT_TRUE(isUuidV4(withId(blank)));
  }
  // Builders follow the same rule as decoding: " id " becomes "id", and a blank id is replaced.
  EXPECT_EQ(CloseThread::create("t", {.messageId = " id "})->messageId(), "id");
  EXPECT_TRUE(isUuidV4(CloseThread::create("t", {.messageId = "  "})->messageId()));
}

TEST(AgentMessageEnvelope, CreatedAtParsesIsoTimesWithAndWithoutZones) {
  // Times without a zone are read as local time, so the zone is fixed to give the same results on
  // every machine.
  testing::ScopedTimeZone zone("America/New_York");
  // This is a moment in November 2023, a date no case uses, so a fall back to the decoding time
  // cannot be mistaken for a parsed value.
  async::FakeClock clock(Timestamp::fromMillis(1'700'000'000'000));
  async::ScopedClock scoped(clock);
  const std::string decodingTime = clock.now().toIso8601();
  struct Case {
    const char* createdAt;  // JSON value
    std::string written;
  };
  // An offset is taken out to reach UTC: 03:04 at +02:00 is 01:04, and 03:04 at -01:30 is 04:34.
  // July in New York is UTC-4, so 03:04 local becomes 07:04. Output has three fraction digits, or
  // six when the microseconds need them: .12 gives .120Z, .1234 gives .123400Z. A dot with no
  // digits after it fails to parse, and a bare number is not taken as seconds since the epoch.
  const Case cases[] = {
      {R"("2025-01-02T03:04:05Z")", "2025-01-02T03:04:05.000Z"},
      {R"("2025-01-02T03:04:05+02:00")", "2025-01-02T01:04:05.000Z"},
      {R"("2025-01-02T03:04:05-0130")", "2025-01-02T04:34:05.000Z"},
      {R"("2025-01-02 03:04:05z")", "2025-01-02T03:04:05.000Z"},
      {R"("  2025-01-02T03:04:05Z  ")", "2025-01-02T03:04:05.000Z"},
      // Without a zone: local time of this machine (New York, UTC-5 in January).
      {R"("2025-01-02T03:04:05")", "2025-01-02T08:04:05.000Z"},
      {R"("2025-07-02T03:04:05.5")", "2025-07-02T07:04:05.500Z"},
      // 0 to 9 fraction digits; digits past microseconds are dropped.
      {R"("2025-01-02T03:04:05.1Z")", "2025-01-02T03:04:05.100Z"},
      {R"("2025-01-02T03:04:05.12Z")", "2025-01-02T03:04:05.120Z"},
      {R"("2025-01-02T03:04:05.123Z")", "2025-01-02T03:04:05.123Z"},
      {R"("2025-01-02T03:04:05.1234Z")", "2025-01-02T03:04:05.123400Z"},
      {R"("2025-01-02T03:04:05.12345Z")", "2025-01-02T03:04:05.123450Z"},
      {R"("2025-01-02T03:04:05.123456Z")", "2025-01-02T03:04:05.123456Z"},
      {R"("2025-01-02T03:04:05.1234567Z")", "2025-01-02T03:04:05.123456Z"},
      {R"("2025-01-02T03:04:05.12345678Z")", "2025-01-02T03:04:05.123456Z"},
      {R"("2025-01-02T03:04:05.123456789Z")", "2025-01-02T03:04:05.123456Z"},
      {R"("2025-01-02T03:04:05.000001Z")", "2025-01-02T03:04:05.000001Z"},
      {R"("+012025-01-02T03:04:05Z")", "+012025-01-02T03:04:05.000Z"},
      // Anything else leaves the decoding time.
      {R"("not a date")", decodingTime},
      {R"("2025-01-02T03:04:05.Z")", decodingTime},
      {"1735787045", decodingTime},
      {"null", decodingTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createdAt);
    // createdAt goes in unquoted, since each case already holds a complete JSON value.
    auto m = decode(std::string(R"({"type":"tandrel.agent.thread.watch","created_at":)") + c.createdAt + "}");
    // The written time is the parsed one in UTC form, not an echo of the input, so the JSON and
    // the accessor must agree.
    EXPECT_EQ(m->toJson()["created_at"], c.written);
    EXPECT_EQ(m->createdAt().toIso8601(), c.written);
  }
}

// The input has its keys out of order and one unknown key. Writing back restores the fixed order
// and leaves "extra" out.
TEST(AgentMessageEnvelope, MetadataAndSenderName) {
  auto m = decode(
      R"({"sender_name":"","metadata":{"a":[1,{"b":null}]},"extra":1,"type":"tandrel.agent.thread.delete","thread_id":"t"})");
  // An empty sender name is kept as a value, unlike a blank message id, which is replaced.
  EXPECT_EQ(m->senderName(), "");
  // The helper leaves out type, message_id and created_at but still shows metadata and
  // sender_name, so both can be checked through it.
  EXPECT_EQ(testing::keysAfterEnvelope(*m), R"({"metadata":{"a":[1,{"b":null}]},"sender_name":"","thread_id":"t"})");
  // Metadata comes right after the time.
  const Json written = m->toJson();
  // Index 3 is the fourth key, after type, message_id and created_at. The check relies on Json
  // keeping keys in the order they were written.
  EXPECT_EQ(std::next(written.begin(), 3).key(), "metadata");

  // An empty object counts as no metadata, just like a value of the wrong type, so "metadata":{}
  // does not survive a round trip.
  for (const char* metadata : {"{}", "[1]", R"("x")"}) {
    SCOPED_TRACE(metadata);
    auto n = decode(std::string(R"({"type":"tandrel.agent.thread.delete","thread_id":"t","metadata":)") + metadata + "}");
    EXPECT_TRUE(n->metadata().empty());
    EXPECT_FALSE(n->toJson().contains("metadata"));
  }
  // A sender name that is not text is absent; text is kept untrimmed.
  EXPECT_FALSE(decode(R"({"type":"tandrel.agent.thread.watch","sender_name":7})")->senderName());
  EXPECT_EQ(decode(R"({"type":"tandrel.agent.thread.watch","sender_name":" Ann "})")->senderName(), " Ann ");
}

// A decode stops at the first required key it cannot read, so the order of the reads decides which
// error a sender sees. Reordering the reads in a kind changes these messages.
TEST(AgentMessageEnvelope, FirstMissingRequiredKeyInReadingOrderIsReported) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Within a group, each case adds the key that the one before it lacked, which brings the next
  // read to light: a rejected steer reads thread_id, then turn_id, then source_message_id. A key
  // of the wrong type, such as "thread_id":5, is reported as missing.
  const Case cases[] = {
      // Thread kinds check the thread id before their own keys.
      {R"({"type":"tandrel.agent.turn.steer.rejected"})", "missing string field 'thread_id'"},
      {R"({"type":"tandrel.agent.turn.steer.rejected","thread_id":"t"})", "missing string field 'turn_id'"},
      {R"({"type":"tandrel.agent.turn.steer.rejected","thread_id":"t","turn_id":"u"})",
       "missing string field 'source_message_id'"},
      {R"({"type":"tandrel.agent.thread.started"})", "missing string field 'source_message_id'"},
      {R"({"type":"tandrel.agent.thread.started","source_message_id":"s"})", "missing string field 'thread_id'"},
      {R"({"type":"tandrel.agent.thread.start.rejected","source_message_id":"s"})", "missing object field 'error'"},
      {R"({"type":"tandrel.agent.thread.start.rejected","source_message_id":"s","error":{"code":"c"}})",
       "missing string field 'message'"},
      // The response of a client tool call is read before anything else.
      {R"({"type":"tandrel.agent.client_tool_call.response"})", "missing content field 'response'"},
      {R"({"type":"tandrel.agent.client_tool_call.response","response":{"type":"empty"}})",
       "missing string field 'thread_id'"},
      // A steer reads its turn id before its content.
      {R"({"type":"tandrel.agent.turn.steer","thread_id":"t","content":[5]})", "missing string field 'turn_id'"},
      // A listing reads its entries before its source id.
      {R"({"type":"tandrel.agent.thread.listed","threads":[{"path":"a"}]})", "missing string field 'name'"},
      {R"({"type":"tandrel.agent.thread.rename","thread_id":5,"name":"n"})", "missing string field 'thread_id'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)decode(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const ArgumentError& e) {
      // The name stays "json" even when the missing key belongs to a nested object, such as the
      // message of an error or the name of a listed thread.
      EXPECT_EQ(e.name(), "json");
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // The error's value is the object that lacks the key.
  try {
    (void)decode(R"({"type":"tandrel.agent.turn.interrupt","thread_id":"t"})");
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.value(), R"({"type":"tandrel.agent.turn.interrupt","thread_id":"t"})");
  }
  // With turn_id present, the same bad content from the table above is now reached. It fails as a
  // type error, because the list is there but its entry is not an object.
  EXPECT_EQ(errorText([] { (void)decode(R"({"type":"tandrel.agent.turn.steer","thread_id":"t","turn_id":"u","content":[5]})"); }),
            "TypeError: type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast");
}

TEST(AgentMessageEnvelope, BuildersStampNowAndWriteOnlyWhatIsSet) {
  // These milliseconds are 2025-03-04T05:06:07.089 UTC, the time expected in the dump below.
  async::FakeClock clock(Timestamp::fromMillis(1'741'064'767'089));
  async::ScopedClock scoped(clock);
  // The kind's own fields come first and the envelope options second. Fixing the message id makes
  // the whole dump predictable.
  auto open = OpenThread::create({.threadId = "t", .load = true, .sinceTurn = "u"}, {.messageId = "m"});
  EXPECT_EQ(json::dump(open->toJson()),
            R"({"type":"tandrel.agent.thread.open","message_id":"m","created_at":"2025-03-04T05:06:07.089Z",)"
            R"("thread_id":"t","load":true,"since_turn":"u"})");
  // load and since_turn are left unset here, and an unset optional has no key in the output; it is
  // not written as null or false.
  auto plain = OpenThread::create({.threadId = "t"}, {.messageId = "m", .senderName = "Ann"});
  EXPECT_EQ(testing::keysAfterEnvelope(*plain), R"({"sender_name":"Ann","thread_id":"t"})");

  // Only some of the optional fields are given, down to the nullopt inside the toolkit
  // description, and the expected text has no key for those left out.
  auto turn = TurnStart::create({.threadId = "t",
                                 .content = {AgentTextContent{"hi"}},
                                 .mcp = TurnMcpConfig{{Json{{"server_label", "s"}, {"server_url", "u"}}}},
                                 .clientToolkits = std::vector<ClientToolkitDescription>{
                                     {"tool", std::nullopt, "does", Json{{"type", "object"}}}},
                                 .toolChoice = ToolChoice{"k", "x"}});
  EXPECT_EQ(testing::keysAfterEnvelope(*turn),
            R"({"thread_id":"t","content":[{"type":"text","text":"hi"}],"mcp":{"servers":[{"server_label":"s","server_url":"u"}]},)"
            R"("client_toolkits":[{"name":"tool","description":"does","input_schema":{"type":"object"}}],)"
            R"("tool_choice":{"toolkit_name":"k","tool_name":"x"}})");
  ASSERT_EQ(turn->content().size(), 1u);
  EXPECT_EQ(turn->clientToolkits()->at(0).description, "does");

  // A steer writes turn_id after content although it reads turn_id first, so reading order and
  // writing order are separate rules.
  auto steer = TurnSteer::create("t", "u", {AgentFileContent{"https://f", std::nullopt}});
  EXPECT_EQ(testing::keysAfterEnvelope(*steer), R"({"thread_id":"t","content":[{"type":"file","url":"https://f"}],"turn_id":"u"})");

  // A listing always carries its paging values, so the defaults 200 and 0 are written without
  // being set. Starting a thread has no such defaults and adds nothing to the envelope.
  EXPECT_EQ(testing::keysAfterEnvelope(*ListThreads::create()), R"({"limit":200,"offset":0})");
  EXPECT_EQ(testing::keysAfterEnvelope(*StartThread::create()), "{}");
  // The delay is a double and keeps its fraction in the text: 2.0, not 2.
  EXPECT_EQ(testing::keysAfterEnvelope(*AgentConnectionStatus::create(
                {.status = "reconnecting", .reason = "lost", .retryInSeconds = 2.0})),
            R"({"status":"reconnecting","reason":"lost","retry_in_seconds":2.0})");
  EXPECT_EQ(testing::keysAfterEnvelope(*RejectAgentToolCall::create("t", "u", "i")),
            R"({"thread_id":"t","turn_id":"u","item_id":"i"})");
  EXPECT_EQ(RejectAgentToolCall::create("t", "u", "i")->type(), "tandrel.agent.tool_call.reject");
  EXPECT_EQ(testing::keysAfterEnvelope(*AgentRealtimeAudioCommit::create({.threadId = "t", .turnId = "u"})),
            R"({"thread_id":"t","turn_id":"u"})");
  EXPECT_EQ(testing::keysAfterEnvelope(*ChangeModel::create({.threadId = "t", .provider = "p", .model = "m"})),
            R"({"thread_id":"t","provider":"p","model":"m"})");
}

// Here the kind comes from the template argument or the type string, and the Json holds only the
// fields. The same readers run as in decoding, so the errors are the same too.
TEST(AgentMessageEnvelope, GenericBuildReadsKeysLikeDecoding) {
  auto started = AgentMessage::build<ThreadStarted>(Json{{"source_message_id", "s"}, {"thread_id", "t"}});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->threadId(), "t");
  // With no keys at all, the source id is the one reported, because this kind reads it before the
  // thread id.
  EXPECT_EQ(errorText([] { (void)AgentMessage::build<ThreadStarted>(Json::object()); }),
            "ArgumentError: missing string field 'source_message_id'");
  EXPECT_EQ(errorText([] { (void)AgentMessage::build("tandrel.agent.nope", Json::object()); }),
            "ArgumentError: unsupported agent message type");
}

// withFields returns a new message and puts the replaced value where the old one stood. Id, time
// to the microsecond, metadata and sender name carry over, so a growing text keeps the identity of
// its first delta.
TEST(AgentMessageEnvelope, WithFieldsReplacesKeysAndKeepsTheEnvelope) {
  auto first = decode(
      R"({"type":"tandrel.agent.text_content.delta","message_id":"m","created_at":"2025-01-02T03:04:05.000001Z",)"
      R"("metadata":{"a":1},"sender_name":"Bot","thread_id":"t","turn_id":"u","item_id":"i","phase":"p","text":"Hel"})");
  auto merged = first->withFields(Json{{"text", "Hello"}});
  ASSERT_TRUE(merged->is<AgentTextContentDelta>());
  EXPECT_EQ(json::dump(merged->toJson()),
            R"({"type":"tandrel.agent.text_content.delta","message_id":"m","created_at":"2025-01-02T03:04:05.000001Z",)"
            R"("metadata":{"a":1},"sender_name":"Bot","thread_id":"t","turn_id":"u","item_id":"i","phase":"p","text":"Hello"})");
  // The source message still holds its old text, so code that kept a pointer to it sees no change.
  EXPECT_EQ(first->as<AgentTextContentDelta>()->text(), "Hel");

  // A key the kind does not hold yet goes to its place; readers still apply.
  auto audio = decode(R"({"type":"tandrel.agent.audio_generation.delta","thread_id":"t","turn_id":"u","item_id":"i","mime_type":"audio/pcm"})");
  // data was absent before, yet it lands ahead of mime_type, following the order of the kind and
  // not the order of arrival. The bytes 1, 2, 3 are written as base64 "AQID".
  auto longer = audio->withFields(Json{{"data", Json::binary({1, 2, 3})}});
  EXPECT_EQ(testing::keysAfterEnvelope(*longer),
            R"({"thread_id":"t","turn_id":"u","item_id":"i","data":"AQID","mime_type":"audio/pcm"})");
  EXPECT_EQ(longer->as<AgentAudioGenerationDelta>()->data(), QByteArray("\x01\x02\x03", 3));

  // A replaced value passes through the reader used in decoding, so a number where text is
  // required is reported as a missing field.
  EXPECT_EQ(errorText([&] { (void)first->withFields(Json{{"text", 5}}); }), "ArgumentError: missing string field 'text'");
  // A key that does not belong to the kind is an error here, whereas decoding drops unknown keys
  // silently.
  EXPECT_EQ(errorText([&] { (void)first->withFields(Json{{"url", "x"}}); }),
            "ArgumentError: not a key of tandrel.agent.text_content.delta");
}

// toString must leave out secret values and raw bytes while keeping enough to identify the
// message. Its result is checked by searching for substrings, so the exact layout stays free to
// change.
TEST(AgentMessageEnvelope, TextFormHidesSecretsAndBytes) {
  auto response = AgentSecretResponse::create(
      {.threadId = "t", .turnId = "u", .requestId = "r", .value = "hunter2", .authorizationCode = "code-123",
       .redirectUri = "https://cb"});
  const std::string text = response->toString();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("code-123"), std::string::npos) << text;
  // The class name and the redirect address stay readable; only the value and the authorization
  // code are withheld.
  EXPECT_NE(text.find("AgentSecretResponse"), std::string::npos) << text;
  EXPECT_NE(text.find("https://cb"), std::string::npos) << text;
  // The message itself still carries them.
  EXPECT_EQ(response->value(), "hunter2");
  EXPECT_EQ(response->toJson()["authorization_code"], "code-123");

  auto started = decode(R"({"type":"tandrel.agent.thread.started","source_message_id":"s","thread_id":"t",)"
                        R"("realtime_connection":{"protocol":"p","url":"wss://x","headers":{"Authorization":"Bearer sk-1"}}})");
  // Connection headers can carry credentials, so their values must not show up in the text form
  // either.
  EXPECT_EQ(started->toString().find("sk-1"), std::string::npos) << started->toString();

  // Bytes are shown as a count, so 3000 bytes of audio appear as "<3000 bytes>" and not as their
  // content.
  auto chunk = AgentRealtimeAudioChunk::create("t", AgentAudioFormat::realtimeDefault(), QByteArray(3000, 'a'));
  EXPECT_NE(chunk->toString().find("<3000 bytes>"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
