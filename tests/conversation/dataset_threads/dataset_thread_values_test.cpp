/*
 * Checks the readers that turn loosely typed values into numbers, texts, maps, times and payload
 * fields, and the direct paths between values and JSON text. Most tests run a table of inputs
 * through a reader and compare with results written out by hand, naming the input when one fails.
 * The last two have no such results: they take the slower route through a parsed JSON tree as the
 * measure and ask that the direct writer and reader agree with it. The tests share constants and
 * helpers but no changing state, so their order does not matter.
 */
#include "conversation/dataset_threads/dataset_thread_values.h"

#include "core/json_try_parse.h"
#include "dataset_thread_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// Thirty digits, far beyond what 64 bits hold, signed or unsigned. It tests clamping, exact text
// and the reading of times.
const BigInt kHuge = *BigInt::parse("123456789012345678901234567890");

TEST(DatasetThreadValuesTest, NumbersAndTexts) {
  // The integer has no empty state, since intValue answers 0 for what it cannot read. The other
  // two readers answer with nothing.
  struct Case {
    ArrowValue input;
    std::int64_t integer;
    std::optional<double> real;
    std::optional<std::string> text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Integers drop the fraction towards zero, so -7.9 gives -7, and clamp at the ends of the 64-bit
  // range. Reals are given just for finite numbers above zero: 0, -7.9 and "-3" give none. Texts
  // come from strings alone, trimmed, and a blank one counts as none. "12.5" is no integer text,
  // so it reads as 0 although the number 2.5 reads as 2.
  const std::vector<Case> cases = {
      {ArrowValue(), 0, std::nullopt, std::nullopt},
      {ArrowValue(42), 42, 42.0, std::nullopt},
      {ArrowValue(kHuge), std::numeric_limits<std::int64_t>::max(), 1.2345678901234568e29, std::nullopt},
      {ArrowValue(-kHuge), std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
      {ArrowValue(-7.9), -7, std::nullopt, std::nullopt},
      {ArrowValue(2.5), 2, 2.5, std::nullopt},
      {ArrowValue(nan), 0, std::nullopt, std::nullopt},
      {ArrowValue(inf), 0, std::nullopt, std::nullopt},
      {ArrowValue(1e300), std::numeric_limits<std::int64_t>::max(), 1e300, std::nullopt},
      {ArrowValue(" 17 "), 17, 17.0, "17"},
      {ArrowValue("12.5"), 0, 12.5, "12.5"},
      {ArrowValue("-3"), -3, std::nullopt, "-3"},
      {ArrowValue("NaN"), 0, std::nullopt, "NaN"},
      {ArrowValue("   "), 0, std::nullopt, std::nullopt},
      {ArrowValue("ten"), 0, std::nullopt, "ten"},
      {ArrowValue(0), 0, std::nullopt, std::nullopt},
      {ArrowValue(true), 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toJson().dump());
    EXPECT_EQ(intValue(c.input), c.integer);
    EXPECT_EQ(doubleValue(c.input), c.real);
    EXPECT_EQ(stringValue(c.input), c.text);
  }
  // Unlike stringValue, textForm also writes numbers, maps and lists. A whole real keeps its ".0",
  // which tells it from an integer, and null has no text.
  EXPECT_EQ(textForm(ArrowValue(2.0)), "2.0");
  EXPECT_EQ(textForm(ArrowValue(kHuge)), "123456789012345678901234567890");
  EXPECT_EQ(textForm(value(R"({"a":[1,"b"]})")), R"({"a":[1,"b"]})");
  EXPECT_EQ(textForm(ArrowValue()), std::nullopt);
}

TEST(DatasetThreadValuesTest, MapsAndLists) {
  // A string holding a JSON object reads as that object, just as the map itself does.
  EXPECT_EQ(mapValue(ArrowValue(R"({"kind":"message","n":1})")), value(R"({"kind":"message","n":1})"));
  EXPECT_EQ(mapValue(value(R"({"a":1})")), value(R"({"a":1})"));
  // Maps with other keys are copied under the keys' text forms.
  EXPECT_EQ(mapValue(ArrowValue::map({{ArrowValue(7), ArrowValue("x")}})), value(R"({"7":"x"})"));
  // Valid JSON is not enough: "[1,2]" and "12" parse but are no objects, so they are refused like
  // cut or plain text.
  for (const auto* text : {"[1,2]", "\"x\"", "{\"a\":", "not json", "12", ""}) {
    EXPECT_EQ(mapValue(ArrowValue(text)), std::nullopt) << text;
  }
  EXPECT_EQ(mapValue(ArrowValue(3)), std::nullopt);

  // Texts are trimmed, blank ones and null are dropped, and other scalars come in by their text
  // form.
  EXPECT_EQ(stringList(value(R"([" a ", "", "  ", 3, null, true])")), (std::vector<std::string>{"a", "3", "true"}));
  // A string is not split at commas; what is no list gives an empty one.
  EXPECT_TRUE(stringList(ArrowValue("a,b")).empty());
  // JSON integers beyond 64 bits stay exact.
  EXPECT_EQ(value("18446744073709551615").kind(), ArrowValue::Kind::bigInteger);
}

TEST(DatasetThreadValuesTest, PayloadReaders) {
  // The item_id wins over the message_id, and both are trimmed. A blank item_id counts as absent,
  // so the second payload falls back to m1. A number is not turned into an id.
  EXPECT_EQ(payloadExplicitItemId(value(R"({"item_id":" i1 ","message_id":"m1"})")), "i1");
  EXPECT_EQ(payloadExplicitItemId(value(R"({"item_id":"  ","message_id":" m1 "})")), "m1");
  EXPECT_EQ(payloadExplicitItemId(value(R"({"item_id":5})")), std::nullopt);
  // Without an id in the payload a new one is made at each call, 36 characters long like the text
  // form of a UUID. Two reads of the same payload therefore differ, and a caller that needs a
  // stable id has to keep the first.
  const auto a = payloadItemId(value("{}"));
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, payloadItemId(value("{}")));
  EXPECT_EQ(payloadTurnId(value(R"({"turn_id":" t "})")), "t");
  EXPECT_EQ(senderNameFromPayload(value(R"({"sender_name":""})")), std::nullopt);
  EXPECT_EQ(textContentRoleFromPayload(value(R"({"role":"user"})")), "user");
  // The role is matched exactly: the leading space makes this one unknown, and it falls back to
  // assistant.
  EXPECT_EQ(textContentRoleFromPayload(value(R"({"role":" user"})")), "assistant");

  struct PhaseCase {
    const char* payload;
    std::optional<std::string> phase;
  };
  // A known phase in the payload is trimmed and wins over what the type implies. An unknown one is
  // dropped. Transcriptions without a phase count as the final answer, unless the role is user.
  for (const auto& c : std::vector<PhaseCase>{
           {R"({"phase":" commentary "})", "commentary"},
           {R"({"phase":"final_answer"})", "final_answer"},
           {R"({"phase":"other","type":"tandrel.agent.text_content.delta"})", std::nullopt},
           {R"({"type":"tandrel.agent.audio_transcription.delta"})", "final_answer"},
           {R"({"type":"tandrel.agent.audio_transcription.completed","role":"user"})", std::nullopt},
           {R"({"type":"tandrel.agent.audio_transcription.started","phase":"commentary"})", "commentary"},
       }) {
    EXPECT_EQ(agentMessagePhase(value(c.payload)), c.phase) << c.payload;
  }
}

TEST(DatasetThreadValuesTest, AgentErrors) {
  struct Case {
    const char* error;
    std::optional<std::string> message;
    bool cancellation;
  };
  // The text comes from message, detail or error, trimmed, with blank entries passed over; a map
  // with none of them is shown as its JSON, as with code 500. A cancellation is recognised without
  // regard to case, from the code or from words in the text, so "Interrupted" inside a sentence is
  // enough.
  for (const auto& c : std::vector<Case>{
           {"null", std::nullopt, false},
           {R"("  boom ")", "boom", false},
           {R"("   ")", std::nullopt, false},
           {R"({"message":"  spaced  "})", "spaced", false},
           {R"({"message":" ","detail":"d"})", "d", false},
           {R"({"error":"e","code":"Cancelled"})", "e", true},
           {R"({"code":500})", R"({"code":500})", false},
           {R"("The turn was Interrupted")", "The turn was Interrupted", true},
           {R"({"detail":"aborted by user"})", "aborted by user", true},
           {"12", "12", false},
       }) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(agentErrorMessage(value(c.error)), c.message);
    EXPECT_EQ(agentErrorIsCancellation(value(c.error)), c.cancellation);
  }
  EXPECT_EQ(agentTurnEndedErrorMessage(value(R"({"type":"tandrel.agent.turn.ended","error":{"message":" x "}})")),
            "x");
  // A cancelled turn has no error to show. Without this rule the map would appear as its JSON
  // text, the way code 500 does above.
  EXPECT_EQ(agentTurnEndedErrorMessage(value(R"({"type":"tandrel.agent.turn.ended","error":{"code":"cancelled"}})")),
            std::nullopt);
  EXPECT_EQ(agentTurnEndedErrorMessage(value(R"({"type":"tandrel.agent.turn.ended"})")), std::nullopt);
  // The same reader also takes parsed JSON directly, not just an ArrowValue.
  EXPECT_EQ(agentTurnEndedErrorMessage(Json::parse(R"({"type":"tandrel.agent.turn.ended","error":"x"})")), "x");
  // An error on an event that does not end the turn is ignored.
  EXPECT_EQ(agentTurnEndedErrorMessage(value(R"({"type":"tandrel.agent.turn.started","error":"x"})")), std::nullopt);
}

TEST(DatasetThreadValuesTest, ToolCallReaders) {
  // Blank lines are dropped but the others keep their outer spaces, unlike the trimmed texts
  // elsewhere. Maps give their text when it is a string; the bare 3 and the numeric text 4 add
  // nothing.
  EXPECT_EQ(agentToolCallLogLines(value(R"(["  keep  ", " ", {"text":"from map"}, 3, {"text":4}])")),
            (std::vector<std::string>{"  keep  ", "from map"}));
  EXPECT_TRUE(agentToolCallLogLines(value(R"("line")")).empty());

  const auto args = value(R"({"path":"a.txt","n":1})");
  struct Case {
    const char* delta;
    const char* tool;
    const char* expected;  // JSON; null: the arguments unchanged
  };
  // A complete object is merged over the existing arguments: n becomes 2, mode is added and path
  // stays. A cut object, a list or blank text changes nothing. For apply_patch, matched without
  // regard to case or outer spaces, the trimmed text becomes the patch whatever it holds; under
  // another tool the patch marker has the same effect.
  for (const auto& c : std::vector<Case>{
           {"   ", "write", nullptr},
           {R"({"n":2,"mode":"w"})", "write", R"({"path":"a.txt","n":2,"mode":"w"})"},
           {R"({"n":2,"mo)", "write", nullptr},
           {"[1,2]", "write", nullptr},
           {" anything at all \n", " Apply_Patch ", R"({"path":"a.txt","n":1,"patch":"anything at all"})"},
           {"*** Begin Patch\n*** Add File: x\n", "shell", R"({"path":"a.txt","n":1,"patch":"*** Begin Patch\n*** Add File: x"})"},
       }) {
    SCOPED_TRACE(c.delta);
    const auto rebuilt = toolArgumentsFromDeltaText(args, c.delta, c.tool);
    // A null expectation stands for the original arguments, so these cases fail if the rebuilding
    // adds or drops a key.
    EXPECT_EQ(rebuilt, c.expected ? value(c.expected) : args);
  }
  // With no arguments to begin from, the result is a new map that holds the patch alone.
  EXPECT_EQ(toolArgumentsFromDeltaText(ArrowValue(), "patch text", "apply_patch"), value(R"({"patch":"patch text"})"));

  struct StatusCase {
    std::optional<std::string> status;
    bool running;
    bool pending;
  };
  // A missing or empty status counts as running, so a call that has reported nothing yet is not
  // taken for finished. Pending is a form of running, and case and outer spaces are ignored.
  for (const auto& c : std::vector<StatusCase>{{std::nullopt, true, false},
                                               {"", true, false},
                                               {" PENDING ", true, true},
                                               {"in_progress", true, false},
                                               {"Running", true, false},
                                               {"completed", false, false},
                                               {"failed", false, false}}) {
    EXPECT_EQ(toolCallStatusIsRunning(c.status), c.running) << c.status.value_or("<none>");
    EXPECT_EQ(toolCallStatusIsPending(c.status), c.pending) << c.status.value_or("<none>");
  }
}

TEST(DatasetThreadValuesTest, TimesOfEveryUnitAndType) {
  // The same instant as 2023-11-14T22:13:20Z, so the numeric and text cases below can share it.
  const auto instant = Timestamp::fromMillis(1'700'000'000'000);
  struct Case {
    ArrowValue input;
    std::optional<Timestamp> expected;
  };
  // A bare integer's unit is told by its size: 10 digits here are seconds, 13 milliseconds, 16
  // microseconds and 19 nanoseconds. Reals near 1.7e9 are seconds, rounded to whole ones with
  // halves away from zero, so -1.5 gives -2 s. kHuge is clamped to the largest 64-bit integer and
  // read as nanoseconds, hence the division by 1000. A typed timestamp too large for microseconds
  // gives nothing instead of being clamped.
  const std::vector<Case> cases = {
      {ArrowValue(std::int64_t(1'700'000'000)), instant},
      {ArrowValue(std::int64_t(1'700'000'000'000)), instant},
      {ArrowValue(std::int64_t(1'700'000'000'000'000)), instant},
      {ArrowValue(std::int64_t(1'700'000'000'000'000'000)), instant},
      {ArrowValue(1.7e9 + 0.6), Timestamp::fromMillis(1'700'000'001'000)},
      {ArrowValue(1.7e9 + 0.5), Timestamp::fromMillis(1'700'000'001'000)},
      {ArrowValue(-1.5), Timestamp::fromMillis(-2000)},
      {ArrowValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {ArrowValue(-std::numeric_limits<double>::infinity()), std::nullopt},
      {ArrowValue(kHuge), Timestamp::fromMicros(std::numeric_limits<std::int64_t>::max() / 1000)},
      {ArrowValue(ArrowTimestampValue(ArrowTimeUnit::second, 1'700'000'000)), instant},
      {ArrowValue(ArrowTimestampValue(ArrowTimeUnit::nanosecond, 1'700'000'000'000'000'000)), instant},
      {ArrowValue(ArrowTimestampValue(ArrowTimeUnit::second, std::numeric_limits<std::int64_t>::max())), std::nullopt},
      {ArrowValue(instant), instant},
      {ArrowValue(" 2023-11-14T22:13:20Z "), instant},
      {ArrowValue("2023-11-14T23:13:20+01:00"), instant},
      {ArrowValue("yesterday"), std::nullopt},
      {ArrowValue(""), std::nullopt},
      {ArrowValue(true), std::nullopt},
      {value("[1700000000]"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toJson().dump());
    EXPECT_EQ(timestampFromObject(c.input), c.expected);
  }
  // The unit depends on the size without the sign, so times before 1970 are read as milliseconds
  // too.
  EXPECT_EQ(dateTimeFromEpochValue(-1'700'000'000'000), Timestamp::fromMillis(-1'700'000'000'000));
  // Eleven digits still mean seconds. The product, just under 1e17, fits in 64 bits.
  EXPECT_EQ(dateTimeFromEpochValue(99'999'999'999), Timestamp::fromMicros(99'999'999'999 * 1'000'000));
  // An unreadable created_at does not end the search; the timestamp field is tried next.
  EXPECT_EQ(timestampFromPayload(value(R"({"created_at":"x","timestamp":1700000000})")), instant);
  EXPECT_EQ(timestampFromPayload(value(R"({})")), std::nullopt);
}

}  // namespace
}  // namespace tandrel::testing

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// Written straight from the value, the text is what dumping the value's JSON
// gives, byte for byte: a debug row's signature is compared with old ones.
TEST(DatasetThreadValuesTest, JsonTextWrittenFromTheValueIsItsDump) {
  // Appends the entries as they are given, so a map can hold repeated keys, null keys or numbers
  // as keys. The pairs are taken by value and moved from, which leaves the vectors passed in below
  // unchanged.
  const auto entries = [](std::vector<std::pair<ArrowValue, ArrowValue>> pairs) {
    ArrowValue::Map map;
    for (auto& [key, item] : pairs) map.push_back({std::move(key), std::move(item)});
    return ArrowValue::map(std::move(map));
  };
  std::vector<std::pair<ArrowValue, ArrowValue>> many;
  // Twenty entries over 19 names: k0 returns at index 19, so the repeat lies as far from its first
  // use as the map allows.
  for (int i = 0; i < 20; ++i) many.emplace_back(ArrowValue("k" + std::to_string(i % 19)), ArrowValue(i));
  std::vector<std::pair<ArrowValue, ArrowValue>> distinct;
  // Just as many entries without a repeat, to test a map of the same size where nothing has to be
  // merged.
  for (int i = 0; i < 20; ++i) distinct.emplace_back(ArrowValue("k" + std::to_string(i)), ArrowValue(i));
  const struct {
    const char* name;
    ArrowValue value;
  } cases[] = {
      {"null", ArrowValue()},
      {"booleans", ArrowValue::list({ArrowValue(true), ArrowValue(false)})},
      {"integers", ArrowValue::list({ArrowValue(0), ArrowValue(-7), ArrowValue(std::numeric_limits<std::int64_t>::min())})},
      {"beyond int64", ArrowValue(std::numeric_limits<std::uint64_t>::max())},
      {"beyond uint64", ArrowValue(kHuge)},
      {"reals", ArrowValue::list({ArrowValue(0.1), ArrowValue(1.0), ArrowValue(-2.5e-7), ArrowValue(1e300),
                                  ArrowValue(std::numeric_limits<double>::quiet_NaN()),
                                  ArrowValue(-std::numeric_limits<double>::infinity())})},
      {"escapes", ArrowValue(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f end"))},
      {"a nul byte", ArrowValue(std::string("a\0b", 3))},
      {"UTF-8", ArrowValue("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf")},
      {"a stray byte", ArrowValue("ok \xff then")},
      {"a cut sequence", ArrowValue("cut \xe2\x82")},
      {"an overlong form", ArrowValue("\xc0\xaf")},
      {"a surrogate", ArrowValue("\xed\xa0\x80")},
      {"past U+10FFFF", ArrowValue("\xf4\x90\x80\x80")},
      {"bytes", ArrowValue(ArrowBuffer::copyOf(std::string_view("\x00\xff bytes", 8)))},
      {"times", ArrowValue::list({ArrowValue(Timestamp::fromMicros(1'700'000'000'123'456)),
                                  ArrowValue(ArrowDateValue(ArrowDateUnit::day, 19'000)),
                                  ArrowValue(ArrowTimestampValue(ArrowTimeUnit::millisecond, 1'700'000'000'000,
                                                                 std::string("UTC")))})},
      {"times of every era",
       ArrowValue::list({ArrowValue(Timestamp::fromMicros(0)), ArrowValue(Timestamp::fromMicros(-1)),
                         ArrowValue(Timestamp::fromMicros(-62'167'219'200'000'000)),
                         ArrowValue(Timestamp::fromMicros(-62'167'219'200'000'001)),
                         ArrowValue(Timestamp::fromMicros(253'402'300'799'999'999)),
                         ArrowValue(Timestamp::fromMicros(253'402'300'800'000'000)),
                         ArrowValue(Timestamp::fromMicros(951'782'400'000'000)),   // 2000-02-29
                         ArrowValue(Timestamp::fromMicros(-2'203'891'200'000'000)),  // 1900-03-01
                         ArrowValue(Timestamp::fromMicros(-86'400'000'001)),
                         ArrowValue(Timestamp::fromMicros(1'700'000'000'000'007)),
                         ArrowValue(Timestamp::fromMicros(1'700'000'000'120'000))})},
      {"nested", value(R"({"a":[1,{"b":null,"c":[[]],"d":{}}],"e":"f"})")},
      {"a repeated key", entries({{ArrowValue("a"), ArrowValue(1)}, {ArrowValue("b"), ArrowValue(2)},
                                  {ArrowValue("a"), ArrowValue(3)}})},
      {"a repeated key among many", entries(many)},
      {"many keys", entries(distinct)},
      {"keys that are no texts", entries({{ArrowValue(1), ArrowValue("one")}, {ArrowValue(), ArrowValue(0)}})},
      {"keys with one text form", entries({{ArrowValue(1), ArrowValue("int")}, {ArrowValue("1"), ArrowValue("text")}})},
      {"a key to escape", entries({{ArrowValue("k\"\n\xff"), ArrowValue(1)}})},
  };
  for (const auto& c : cases) {
    // The dump of the JSON tree is the measure, so no expected text is written out. How invalid
    // UTF-8, NaN or a repeated key is written is settled by that route, and the direct writer must
    // give the same bytes.
    EXPECT_EQ(plainJsonText(c.value), json::dump(plainJsonFromArrowValue(c.value))) << c.name;
  }
  // Texts are read eight bytes at a time: nothing, a byte to escape, UTF-8
  // or a stray byte (alone, or UTF-8 and then another) at every place of
  // texts of every length around two words, alone and as a map's key and
  // value.
  for (const std::string inserted : {"", "\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xff", "/",
                                      "\xc3\xa9 then a quote \"", "\xc3\xa9 then a stray \xff"}) {
    // Up to 24 letters make three eight-byte words. Trying each position puts the inserted bytes
    // at every offset within a word and lets the longer ones cross from one word into the next.
    // That is 325 places for each of the twelve inserts.
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        text.insert(at, inserted);
        // The map uses the text as key and as value, so both ways of writing a string are covered.
        // Inside this loop the name value hides the helper of that name.
        for (const auto& value : {ArrowValue(text), entries({{ArrowValue(text), ArrowValue(text)}})}) {
          EXPECT_EQ(plainJsonText(value), json::dump(plainJsonFromArrowValue(value)))
              << "length " << length << ", at " << at << ": " << text;
        }
      }
    }
  }
  // Maps and lists as text never throw, whatever bytes they hold.
  EXPECT_EQ(textForm(ArrowValue::list({ArrowValue("\xff")})), "[\"\xef\xbf\xbd\"]");
}

// Read without a parse tree, JSON text gives the value the tree would.
TEST(DatasetThreadValuesTest, JsonTextReadsAsItsParsedValue) {
  // These two differ by one level of nesting, 512 against 513. The test does not say which of them
  // parses, just that both readers must answer alike.
  const std::string deep = std::string(512, '[') + std::string(512, ']');
  const std::string tooDeep = std::string(513, '[') + std::string(513, ']');
  const std::string cases[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"(  {"a":1,"a":2,"b":3,"a":{"x":1}}  )",
      R"([1,-2,3.5,-0.0,1e3,12345678901234567890,-9223372036854775808,-9223372036854775809])",
      R"("just text")",
      "42",
      R"({"s":"\u00e9\ud83d\ude00\n\t\"\\\/"})",
      "{\"raw\":\"\xc3\xa9\"}",
      R"({"lone":"\ud800"})",
      "{\"bad\":\"\xff\"}",
      "{\"control\":\"a\x01\"}",
      "1e400",
      "1e-400",
      "[0,-0,01,1.,.5,-,1e,1E+2,2.5e-3,123456789012345678,-123456789012345678,1234567890123456789]",
      "\xEF\xBB\xBF{\"after a mark\":1}",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,
          "k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,"k19":19,"k20":20,"k21":21,"k22":22,"k23":23,
          "k24":24,"k25":25,"k26":26,"k27":27,"k28":28,"k29":29,"k30":30,"k31":31,"k32":32,"k0":"again"})",
      "{\"del\":\"\x7f\",\"cut\":\"\xe2\x82\"}",
      R"({"esc":"\q"})",
      R"(["a" "b"])",
      R"({"a" 1})",
      "tru",
      "[1, 2 ,\t3\r\n]",
      "{",
      "{} trailing",
      "",
      "   ",
      "/* note */ {}",
      "[1,]",
      "{\"a\":1,}",
      "nul",
      deep,
      tooDeep,
  };
  for (const auto& text : cases) {
    // A text that fails to parse gives an empty expectation, so the direct reader must refuse
    // exactly what the parser refuses, such as "[1,]" or "nul", and must not return a part it has
    // already read.
    const auto parsed = json::tryParse(text);
    const auto expected = parsed ? std::optional<ArrowValue>(arrowValueFromJson(*parsed)) : std::nullopt;
    // The message is cut to 60 characters because the nested cases run to more than a thousand.
    EXPECT_EQ(arrowValueFromJsonText(text), expected) << text.substr(0, 60);
    // Of the texts that parse, mapValue may accept just the objects: a list, "42" or a lone string
    // must give nothing, as must text that does not parse at all.
    const auto object = parsed && parsed->is_object() ? expected : std::nullopt;
    EXPECT_EQ(mapValue(ArrowValue(text)), object) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace tandrel::testing
