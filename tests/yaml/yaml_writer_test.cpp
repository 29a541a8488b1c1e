// The YAML writer: every value reads back the same through this reader, and
// through PyYAML (YAML 1.1) and npm's `yaml` (YAML 1.2), which we did not
// write; structures are compared, not texts.

#include "node_runner.h"

#include "core/errors.h"
#include "yaml/load_yaml.h"
#include "yaml/yaml_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel {
namespace {

// The raw strings hold JSON text, so an escape such as \n is decoded here by the JSON parser,
// while real line breaks between tokens are only whitespace.
Json parsed(const char* text) { return Json::parse(text); }

// Values whose texts readers tell apart only by quoting, block style or
// escapes, in maps and lists nested several deep.
std::vector<Json> writerCases() {
  // The first entry must stay first, because the agent specification test takes it by index. The
  // others are checked by every round-trip test, so a new entry has to be readable by this reader,
  // PyYAML and npm's yaml alike.
  return {
      parsed(R"({"version":"v1","kind":"ManagedAgent","metadata":{"name":"agent","annotations":{}},
                "allowed_models":[{"provider":"openai","model":"gpt-5.5"}]})"),
      parsed(R"({"version":"v1","kind":"ManagedAgent","metadata":{"name":"support-bot","annotations":{
                "team":"Support: EMEA","ticket":"#4711","owner":"o'neil@example.com"}},
                "instructions":"You answer support tickets.\nAsk before closing one.\n",
                "allowed_models":[{"provider":"openai","model":"gpt-5.5"},{"model":"o4"}],
                "toolkits":[{"name":"storage","tools":["read","write"]},{"name":"web","options":{}}],
                "output_modalities":["text","audio"]})"),
      parsed(R"({"empty_map":{},"empty_list":[],"nested":{"a":{"b":{"c":[[],{},[1,[2,[3]]]]}}}})"),
      parsed(R"({"texts":["yes","No","on","OFF","y","n","null","Null","~","true","False","1","0x1F","0o17",
                "1_000","1e3","-1",".5","+1",".inf","-.inf",".nan","2024-01-02","12:30","<<","=","- a","? b",
                ": c","#d","a #e","f: g","h:","[i]","{j}","k,l","'m'","\"n\"","*o","&p","!q","%r","@s","`t",
                "|u",">v"," lead","trail ","","tab\there","caf\u00e9","\u2028sep","nel\u0085","bom\ufeff",
                "bell\u0007","del\u007f","quote\"back\\slash","1.0","-0","0.0","1e-7","Yes","TRUE","NULL",
                "\ud83d\ude00 non-BMP","key: value # comment","\u0000nul","esc\u001b[0m"]})"),
      parsed(R"({"multi":"line one\nline two\n","strip":"no newline\nat end","keep":"two\n\n","inner":"a\n\nb",
                "indented":"  starts indented\nsecond","only":"\n\n","crlf":"a\r\nb","trailing":"a  \nb",
                "deeper":"x\n    more indented\ny\n","tabs":"a\tb\n\tc\n"})"),
      parsed(R"({"numbers":[0,-7,9007199254740991,1.5,-0.25,2.0,1e+20,1e+21,1.5e-07,-0.0,0.1,0.30000000000000004,
                1.7976931348623157e308,5e-324],"flags":[true,false,null]})"),
      parsed(R"({"1":"numeric key","true":"boolean key","":"empty key","a: b":"colon key","multi\nline":"key",
                "null":null})"),
      parsed(R"([{"a":1,"b":[{"c":"d"},[]]},[["x"],["y","z"]],"plain",{}])"),
      parsed(R"("a top-level text")"),
      parsed(R"("top\nlevel\nlines")"),
      parsed(R"(42)"),
      parsed(R"({})"),
      parsed(R"([])"),
      parsed(R"(null)"),
  };
}

TEST(YamlWriter, TheDefaultAgentSpecificationReadsAsPeopleWriteIt) {
  EXPECT_EQ(dumpYaml(writerCases()[0]),
            "version: v1\n"
            "kind: ManagedAgent\n"
            "metadata:\n"
            "  name: agent\n"
            "  annotations: {}\n"
            "allowed_models:\n"
            "  - provider: openai\n"
            "    model: gpt-5.5\n");
  // The text ends in exactly one line break, which is what a plain "|" block keeps, so the header
  // needs no chomping sign.
  EXPECT_EQ(dumpYaml(parsed(R"({"instructions":"Be brief.\nCite sources.\n"})")),
            "instructions: |\n  Be brief.\n  Cite sources.\n");
}

TEST(YamlWriter, NumbersAreWrittenAsTheirShortestText) {
  // The ".0" in 2.0 keeps it a float when read back. 1e+21 gains one too, since PyYAML takes a
  // number with an exponent but no dot as a string.
  EXPECT_EQ(dumpYaml(parsed(R"({"a":2.0,"b":0.1,"c":1e+21,"d":-0.0,"e":12})")),
            "a: 2.0\nb: 0.1\nc: 1.0e+21\nd: -0.0\ne: 12\n");
  // Unquoted, these three strings would read back as a float, a null and a boolean.
  EXPECT_EQ(dumpYaml(parsed(R"({"t":"1.0","u":"","v":"true"})")), "t: \"1.0\"\nu: \"\"\nv: \"true\"\n");
}

TEST(YamlWriter, EveryValueReadsBackTheSameThroughTheReader) {
  for (const Json& value : writerCases()) {
    const std::string text = dumpYaml(value);
    EXPECT_EQ(loadYamlAsJson(text), value) << text;
  }
  // Keys longer than readers take implicitly go explicit.
  const Json longKey = {{std::string(1500, 'k'), "v"}};
  // The nested braces above build an object with one key of 1500 characters; YAML limits an
  // implicit key to 1024.
  EXPECT_EQ(loadYamlAsJson(dumpYaml(longKey)), longKey);
}

TEST(YamlWriter, NonFiniteNumbersAndBadTexts) {
  // These values are built in code because JSON text has no way to write infinity or NaN.
  EXPECT_EQ(dumpYaml(Json{{"x", std::numeric_limits<double>::infinity()}}), "x: .inf\n");
  EXPECT_EQ(dumpYaml(Json::array({-std::numeric_limits<double>::infinity(), std::nan("")})), "- -.inf\n- .nan\n");
  // The first text ends after a lead byte that needs another byte. The second encodes the
  // surrogate U+D800, which UTF-8 forbids, and stands as a key so that keys are covered as well as
  // values.
  EXPECT_THROW((void)dumpYaml(Json("\xC3")), FormatError);
  EXPECT_THROW((void)dumpYaml(Json{{"\xED\xA0\x80", 1}}), FormatError);
}

// YAML 1.1 gives plain words more meanings: an unquoted yes would read as true and 12:30 as the
// base-60 number 750. An unquoted 2024-01-02 would become a date, which json.dumps cannot write,
// so the script itself would fail.
TEST(YamlWriter, PyYamlReadsTheSameValues) {
  Json texts = Json::array();
  for (const Json& value : writerCases()) texts.push_back(dumpYaml(value));
  // All texts travel as one JSON array on standard input, so Python starts only once and control
  // characters or line breaks in the YAML arrive unchanged.
  const auto result = testing::runProgram("python3",
                                          {"-c", "import json, sys, yaml\n"
                                                 "texts = json.load(sys.stdin)\n"
                                                 "print(json.dumps([yaml.safe_load(t) for t in texts]))\n"},
                                          texts.dump());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Json read = Json::parse(result.out);
  // The loop indexes both arrays by position, so the sizes must agree before it starts. Entry i
  // belongs to case i because both lists follow the order of writerCases().
  ASSERT_EQ(read.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read[i], writerCases()[i]) << texts[i].get<std::string>();
}

// YAML 1.2 readers resolve other plain words than PyYAML does: an unquoted 0o17 is the number 15
// here but a string there, so the writer's quoting has to satisfy both.
TEST(YamlWriter, NpmYamlReadsTheSameValues) {
  Json texts = Json::array();
  for (const Json& value : writerCases()) texts.push_back(dumpYaml(value));
  const auto result = testing::runNodeScript("read_documents.mjs", {}, texts.dump());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Json read = Json::parse(result.out);
  ASSERT_EQ(read.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // An entry without "value" ends the test at once, printing the whole entry and the YAML text
    // that led to it.
    ASSERT_TRUE(read[i].contains("value")) << read[i].dump() << "\n" << texts[i].get<std::string>();
    // JavaScript has a single number type and prints 2.0 as 2; the comparison still holds because
    // Json compares integers and floats by numeric value.
    EXPECT_EQ(read[i]["value"], writerCases()[i]) << texts[i].get<std::string>();
  }
}

}  // namespace
}  // namespace tandrel
