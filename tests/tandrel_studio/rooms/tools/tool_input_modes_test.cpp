/*
 * Tests the rules that connect a tool's declared input to what a user may send: the label for a
 * spec, the input modes and stream chunks it permits, the parsing of typed lines into chunks, and
 * the one-line or JSON summary of a chunk. Parsed chunks are compared through strings made of the
 * content kind and the summary, so the parsing tests also depend on the summary format that the
 * last test pins down. No window or room is needed.
 */
#include "tandrel_studio/rooms/tools/tool_input_modes.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using T = ToolContentType;

// Passing `std::nullopt` makes a tool that declares no input, which the rules treat differently
// from one with a spec.
ToolDescription toolWith(std::optional<ToolContentSpec> input) {
  ToolDescription tool;
  tool.name = "echo";
  tool.title = "Echo";
  tool.inputSpec = std::move(input);
  return tool;
}

// What a chunk reads as, for comparing: its kind's summary.
std::vector<QString> summaries(const std::vector<ContentPtr>& chunks) {
  std::vector<QString> out;
  // The kind's number goes in front because summaries alone can coincide: the text "[empty]" and
  // an empty chunk would otherwise compare equal.
  for (const auto& chunk : chunks) out.push_back(QString::number(int(chunk->kind())) + ":" + _formatChunkSummary(*chunk));
  return out;
}

QString text(const char* value) { return QString::number(int(ContentKind::text)) + ":" + value; }
// Uses an indent of two, the same layout the JSON summary has, so the strings can be compared
// directly.
QString jsonText(const Json& value) { return QString::number(int(ContentKind::json)) + ":" + QString::fromStdString(value.dump(2)); }
const QString kEmpty = QString::number(int(ContentKind::empty)) + ":[empty]";

TEST(ToolInputModesTest, LabelsNameTheSpecOrItsAbsence) {
  const struct {
    std::optional<ToolContentSpec> spec;
    const char* label;
  } cases[] = {
      {std::nullopt, "not declared"},
      {ToolContentSpec({T::json}), "single json"},
      {ToolContentSpec({T::text, T::json}, true), "stream text | json"},
      {ToolContentSpec({T::binary, T::file, T::link, T::empty}), "single binary | file | link | empty"},
  };
  // Types are listed in the order the spec gives them, after "single" or "stream"; a spec counts
  // as single unless its second argument is true.
  for (const auto& c : cases) EXPECT_EQ(_toolContentTypeLabel(c.spec), c.label);
}

// Without a spec everything is allowed. With one, request mode needs a single spec with json, and
// chunks are accepted only under a stream spec that lists their type. So "stream json empty" takes
// json and empty chunks but refuses text.
TEST(ToolInputModesTest, ModesAndChunksFollowTheInputSpec) {
  const ContentPtr json = std::make_shared<JsonContent>(Json::object());
  const ContentPtr textChunk = std::make_shared<TextContent>("a");
  const ContentPtr empty = std::make_shared<EmptyContent>();
  const ContentPtr file = std::make_shared<FileContent>(QByteArray("x"), "a.txt", "text/plain");
  const struct {
    const char* name;
    std::optional<ToolContentSpec> spec;
    // The first two columns are the modes and the other four the chunks, in the order they are
    // checked below. The "stream file" row is false throughout: file input is not offered as a
    // stream even when declared.
    bool request, stream, jsonChunk, textChunk, emptyChunk, fileChunk;
  } cases[] = {
      {"undeclared", std::nullopt, true, true, true, true, true, true},
      {"single json", ToolContentSpec({T::json}), true, false, false, false, false, false},
      {"single text", ToolContentSpec({T::text}), false, false, false, false, false, false},
      {"stream text", ToolContentSpec({T::text}, true), false, true, false, true, false, false},
      {"stream json empty", ToolContentSpec({T::json, T::empty}, true), false, true, true, false, true, false},
      {"stream file", ToolContentSpec({T::file}, true), false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tool = toolWith(c.spec);
    EXPECT_EQ(_toolSupportsRequestMode(tool), c.request);
    EXPECT_EQ(_toolSupportsStreamMode(tool), c.stream);
    EXPECT_EQ(_toolAllowsStreamChunk(tool, *json), c.jsonChunk);
    EXPECT_EQ(_toolAllowsStreamChunk(tool, *textChunk), c.textChunk);
    EXPECT_EQ(_toolAllowsStreamChunk(tool, *empty), c.emptyChunk);
    EXPECT_EQ(_toolAllowsStreamChunk(tool, *file), c.fileChunk);
  }
}

// Each nonblank line becomes one chunk. Prefixes are matched case-sensitively, so "Empty" and
// "JSON: {}" remain text, and "empty" counts only when it is the whole line. A bare "text:" still
// yields a chunk with empty text, whereas blank lines yield none.
TEST(ToolInputModesTest, StreamLinesReadByTheirPrefix) {
  const struct {
    const char* name;
    QString input;
    std::vector<QString> chunks;
  } cases[] = {
      {"plain words", "hello there", {text("hello there")}},
      {"text prefix loses the blanks after it", "text:   padded ", {text("padded")}},
      {"text prefix alone", "text:", {text("")}},
      {"json object", "json: {\"a\": 1}", {jsonText(Json{{"a", 1}})}},
      {"empty", "empty", {kEmpty}},
      {"capitalised words stay text", "Empty\nTEXT: x\nJSON: {}", {text("Empty"), text("TEXT: x"), text("JSON: {}")}},
      {"empty inside a line", "empty please", {text("empty please")}},
      {"every line end, blanks skipped", "a\r\nb\rc\n\n  \nd", {text("a"), text("b"), text("c"), text("d")}},
      {"Unicode white space trimmed",
       QString::fromUtf16(u"\u3000\u00a0word\u2028\ufeff\u205f"),
       {text("word")}},
      {"no-break space after the prefix", QString::fromUtf16(u"text:\u00a0\u2003x"), {text("x")}},
      {"only blanks", " \t\n\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the line-end case, "a\r\nb\rc\n\n  \nd" gives four chunks: CRLF, a lone CR and LF each
    // end a line, and the two blank lines before "d" disappear.
    EXPECT_EQ(summaries(_parseStreamInputChunks(c.input)), c.chunks);
  }
}

// The reported number counts blank lines although they give no chunk: in "first\n\njson: {nope"
// the bad line is 3, not 2. CRLF counts as one line end, so two of them also put the next line at
// 3. Valid JSON that is not an object is refused as well.
TEST(ToolInputModesTest, MalformedLinesNameTheirNumber) {
  const struct {
    QString input;
    const char* prefix;
    const char* holds;
  } cases[] = {
      {"json:", "Invalid stream line 1: ", ""},
      {"json: [1, 2]", "Invalid stream line 1: ", "json: lines must decode to a JSON object"},
      {"json: \"text\"", "Invalid stream line 1: ", "json: lines must decode to a JSON object"},
      {"first\n\njson: {nope", "Invalid stream line 3: ", ""},
      {"\r\n\r\njson: 12", "Invalid stream line 3: ", "json: lines must decode to a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    try {
      (void)_parseStreamInputChunks(c.input);
      // Without this, input that parses without an error would pass the test unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a starts-with
      // test.
      EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
      EXPECT_GT(message.size(), std::string(c.prefix).size()) << "the decoder's error follows";
      EXPECT_NE(message.find(c.holds), std::string::npos) << message;
    }
  }
}

// The single-chunk parser rejects input that does not give exactly one chunk. Blank input such as
// " \n " is reported as empty rather than as two lines, and the messages carry no line number.
TEST(ToolInputModesTest, OneChunkAtATime) {
  EXPECT_EQ(summaries({_parseStreamInputChunk("text: one")}), std::vector<QString>{text("one")});
  const struct {
    QString input;
    const char* error;
  } cases[] = {{"", "Stream input line cannot be empty"},
               {" \n ", "Stream input line cannot be empty"},
               {"one\ntwo", "Only one stream chunk can be sent at a time"}};
  for (const auto& c : cases) {
    try {
      (void)_parseStreamInputChunk(c.input);
      ADD_FAILURE() << "no error for " << c.input.toStdString();
    } catch (const FormatError& e) {
      // The whole message is compared here, so any change in its wording fails the test.
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Status codes are left out of the summaries: 4001 and 500 do not appear. Text is returned
// untouched, including outer blanks and the line end, and the size shown for a file is its byte
// count, 1234 here.
TEST(ToolInputModesTest, SummariesByKind) {
  const struct {
    ContentPtr content;
    QString summary;
  } cases[] = {
      {std::make_shared<ControlContent>("open"), "[control] open"},
      {std::make_shared<ControlContent>("close", 4001), "[control] close"},
      {std::make_shared<EmptyContent>(), "[empty]"},
      {std::make_shared<JsonContent>(Json{{"a", Json{{"b", 1}}}}), "{\n  \"a\": {\n    \"b\": 1\n  }\n}"},
      {std::make_shared<ErrorContent>("boom", 500), "[error] boom"},
      {std::make_shared<TextContent>("  as is\n"), "  as is\n"},
      {std::make_shared<FileContent>(QByteArray(1234, 'x'), "report.pdf", "application/pdf"),
       "[file] report.pdf (application/pdf, 1234 bytes)"},
      {std::make_shared<LinkContent>("https://example.test/a", "a"),
       QString::fromStdString(LinkContent("https://example.test/a", "a").toString())},
  };
  for (const auto& c : cases) EXPECT_EQ(_formatChunkSummary(*c.content), c.summary);
}

}  // namespace
}  // namespace tandrel::studio
