/*
 * Checks how a finished or running tool call becomes a display entry: a headline, detail lines
 * below it and a flag for lines left out. The table test feeds arguments, error and logs to
 * formatToolCallEntry, and EntryText covers the same as one string. The later tests take the
 * pieces alone: picking a headline from a log line, spotting a traceback and reducing an error to
 * one line.
 */
#include "conversation/tool_calls/tool_call_summary_entry.h"

#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

namespace {

using Lines = std::vector<std::string>;
// Typed as nullopt_t so that it converts to any optional used here: an error, a limit or an
// expected line.
constexpr std::nullopt_t none = std::nullopt;

ToolCallHeadline verbOnly(std::string verb) { return ToolCallHeadline{std::move(verb), ""}; }

TEST(ToolCallEntryTest, HeadlinesFromLogsDetailLinesAndErrors) {
  const Json shell = {{"command", "cat README.md"}};
  // One log entry with line breaks: it is split into three lines and trimmed before the headline
  // takes the first.
  const Lines traceback = {"Traceback (most recent call last):\n  File \"x.py\", line 1\nValueError: bad input"};
  Lines tenLines;
  for (int i = 1; i <= 10; ++i) tenLines.push_back("line " + std::to_string(i));
  struct Case {
    const char* name;
    std::string toolkit;
    std::string tool;
    Json arguments;
    std::optional<std::string_view> error;
    Lines logs;
    ToolCallEntryOptions options;
    ToolCallHeadline headline;
    Lines detailLines;
    bool truncated = false;
  };
  // For a generic call that has ended, the first log line becomes the headline and leaves the
  // details; explored, built-in and running calls keep theirs. Details keep the last four lines:
  // of ten under an explored headline, 7 to 10 stay and truncated is set, while a to e leave four
  // once the headline took a, so nothing is cut.
  const std::vector<Case> cases = {
      {"explored, no logs", "", "shell", shell, none, {}, {}, verbOnly("Explored\n  └ Read README.md"), {}},
      {"a path alone is the output", "files", "stat", Json(), none, {"/tmp/out.json\n"}, {},
       {"Output:", "/tmp/out.json", "/tmp/out.json"}, {}},
      {"a line ending in a known file name", "", "report", Json(), none, {"Saved report to notes.txt.", "more"}, {},
       {"Saved report to", "notes.txt", "notes.txt"}, {"more"}},
      {"a traceback is dropped when failed; the error's gist stays", "tk", "run", Json(), "ValueError: bad input",
       traceback, {}, {"Failed", "tk: run"}, {"bad input"}},
      {"a traceback is kept when not failed", "tk", "run", Json(), none, traceback, {},
       verbOnly("Traceback (most recent call last):"), {"File \"x.py\", line 1", "ValueError: bad input"}},
      {"an empty error still fails the call", "tk", "run", Json(), "", {"out"}, {},
       verbOnly("out"), {}},
      {"last four of ten under a headline of its own", "", "shell", shell, none, tenLines, {},
       verbOnly("Explored\n  └ Read README.md"), {"line 7", "line 8", "line 9", "line 10"}, true},
      {"all ten without a limit", "", "shell", shell, none, tenLines, {.detailLineLimit = none},
       verbOnly("Explored\n  └ Read README.md"), tenLines},
      {"the first log line heads a generic call; four remain, nothing left out", "tk", "run", Json(), none,
       {"a\rb\r\nc\n\n  d  \r\re"}, {}, verbOnly("a"), {"b", "c", "d", "e"}},
      {"a running call keeps its own headline", "tk", "run", Json(), none, {"a"}, {.completed = false},
       {"Running", "tk: run"}, {"a"}},
      {"a failed built-in keeps its headline; logs and error below", "storage", "read_file", {{"path", "a.md"}},
       "boom", {"tried"}, {}, {"Failed:", "Read file: a.md", "a.md"}, {"tried", "boom"}},
  };
  for (const Case& c : cases) {
    const ToolCallEntryDisplay entry =
        formatToolCallEntry(0, c.arguments, c.error, c.logs, c.tool, c.toolkit, c.options);
    EXPECT_EQ(entry.headline, c.headline) << c.name;
    EXPECT_EQ(entry.detailLines, c.detailLines) << c.name;
    EXPECT_EQ(entry.truncated, c.truncated) << c.name;
  }
}

TEST(ToolCallEntryTest, EntryText) {
  const Json shell = {{"command", "cat README.md"}};
  EXPECT_EQ(formatToolCallEntryText(0, shell, none, {}, "shell", ""), "Explored\n  └ Read README.md");
  EXPECT_EQ(formatToolCallEntryText(2048, shell, none, {}, "shell", "", false), "Explored\n  └ Read README.md (2.0 KB)");
  const Lines logs = {"1", "2", "3", "4", "5", "6"};
  EXPECT_EQ(formatToolCallEntryText(0, Json(), "pkg.Failure: lost connection", logs, "run", "tk"),
            "1\n3\n4\n5\n6\nlost connection");
  const ToolCallEntryDisplay built{verbOnly("Stored first line"), {"second", "third"}, false};
  EXPECT_EQ(built.text(), "Stored first line\nsecond\nthird");
}

TEST(ToolCallEntryTest, LogHeadlines) {
  struct Case {
    std::string line;
    ToolCallHeadline headline;
  };
  // A line that is one word starting with /, ./, ../ or ~/ is a path as a whole. Otherwise the
  // last word counts if it has a known extension, in any case, and text before it: results.JSON;,:
  // loses its closing punctuation, while a lone notes.txt stays plain.
  const std::vector<Case> cases = {
      {"  ./out/a.bin  ", {"Output:", "./out/a.bin", "./out/a.bin"}},
      {"../up", {"Output:", "../up", "../up"}},
      {"~/home.txt", {"Output:", "~/home.txt", "~/home.txt"}},
      {"/with space/x.txt", {"/with", "space/x.txt", "space/x.txt"}},
      {"out/a.bin", {"out/a.bin", ""}},
      {"Wrote data to results.JSON;,:", {"Wrote data to", "results.JSON", "results.JSON"}},
      {"Wrote data to\tdir/main.py", {"Wrote data to", "dir/main.py", "dir/main.py"}},
      {"Wrote data to results.unknownext", {"Wrote data to results.unknownext", ""}},
      {"notes.txt", {"notes.txt", ""}},
      {"Done in 3.5s.", {"Done in 3.5s.", ""}},
      {"Ends with dots ...", {"Ends with dots ...", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(logHeadline(c.line), c.headline) << c.line;
}

TEST(ToolCallEntryTest, TracebacksAndErrorLines) {
  struct Traceback {
    std::vector<std::string_view> lines;
    bool looksLikeOne;
  };
  // The header line is enough by itself. Without it, a File line and a last line that names an
  // error or exception are both needed.
  for (const Traceback& t : std::vector<Traceback>{
           {{"x", "Traceback (most recent call last):"}, true},
           {{"File \"a.py\", line 3", "KeyError: 'k'"}, true},
           {{"File \"a.py\"", "raise CustomException"}, true},
           {{"File \"a.py\"", "SomeError"}, true},
           {{"File a", "all good"}, false},
           {{"ValueError: x"}, false},
           {{}, false},
       }) {
    // back() is undefined on an empty vector, so the empty row needs its own message.
    EXPECT_EQ(logLinesLookLikeTraceback(t.lines), t.looksLikeOne) << (t.lines.empty() ? "" : t.lines.back());
  }

  struct Error {
    std::optional<std::string_view> message;
    std::optional<std::string> line;
  };
  // The last line with text is used, and one leading error name or dotted name is cut at its
  // colon: a.b: c: d gives c: d, but Connection lost: timeout stays whole. If nothing follows the
  // colon, the name is kept.
  for (const Error& e : std::vector<Error>{
           {"ValueError: bad input", "bad input"},
           {"pkg.module.Failure: lost connection", "lost connection"},
           {"Connection lost: timeout", "Connection lost: timeout"},
           {"Traceback...\n  File x\r\nKeyError: 'k'\n\n", "'k'"},
           {"RuntimeException:   ", "RuntimeException:"},
           {"a.b: c: d", "c: d"},
           {"  \n \r ", none},
           {"", none},
           {none, none},
       }) {
    EXPECT_EQ(toolErrorLine(e.message), e.line) << e.message.value_or("(none)");
  }
}

TEST(ToolCallEntryTest, ManyLogLinesAndAnyArguments) {
  std::string log;
  // A single log entry with bare carriage returns, as progress bars write them: 100000 lines, of
  // which the first heads the entry and the last four stay.
  for (int i = 0; i < 100000; ++i) log += "progress " + std::to_string(i) + "\r";
  const Lines logs = {log};
  const ToolCallEntryDisplay entry = formatToolCallEntry(0, Json("not a map"), none, logs, "run", "tk");
  EXPECT_EQ(entry.headline, verbOnly("progress 0"));
  EXPECT_EQ(entry.detailLines, (Lines{"progress 99996", "progress 99997", "progress 99998", "progress 99999"}));
  EXPECT_TRUE(entry.truncated);
  // 100000 lines less the one used as headline.
  EXPECT_EQ(formatToolCallEntry(0, Json(), none, logs, "run", "tk", {.detailLineLimit = none}).detailLines.size(),
            99999u);
}

}  // namespace
}  // namespace tandrel::chat
