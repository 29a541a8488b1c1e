/*
 * Checks the headline shown for a tool call, built by toolCallHeadline from argument size,
 * arguments, tool, toolkit and progress. The tables go from known tools with their own sentences,
 * through generic calls, to shell tools whose command is summarised, then to the size suffix. Some
 * tests compare only the joined text, others the headline's parts: verb, label, highlighted path
 * and patch counts. The rest cover the helpers for labels, sentence splitting and patch
 * statistics, and arguments of unexpected types.
 */
#include "conversation/tool_calls/tool_call_summary_headline.h"
#include "conversation/tool_calls/tool_call_summary_builtin.h"
#include "conversation/tool_calls/tool_call_summary_patch_stats.h"
#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

namespace {

constexpr ToolCallProgress kCompleted{.completed = true};
// No flag set means running, so this is the default value; a failed call, by contrast, is also
// marked completed.
constexpr ToolCallProgress kRunning{};
constexpr ToolCallProgress kPending{.pending = true};
constexpr ToolCallProgress kFailed{.completed = true, .failed = true};

// Counts come from the leading sign of each line: +a, +b and +c against -a make +3 -1, and the @@
// line adds nothing.
const std::string kPatch =
    "*** Begin Patch\n*** Update File: app.py\n@@\n-a = 1\n+a = 2\n+b = 3\n+c = 4\n*** End Patch\n";
// Two files, so the label is a count of files and there is no path to highlight; +x against -y and
// -z gives +1 -2.
const std::string kTwoFilePatch =
    "*** Begin Patch\n*** Update File: a.py\n+x\n*** Delete File: b.py\n-y\n-z\n*** End Patch\n";

struct TextCase {
  const char* name;
  std::string toolkit;
  std::string tool;
  Json arguments;
  ToolCallProgress progress;
  std::string text;
};

// Passes 0 argument bytes, so no size suffix can enter the expected texts.
void expectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    // tool comes before toolkit in the call but after it in the tables; both are strings, so a
    // swap would still compile.
    EXPECT_EQ(toolCallHeadline(0, c.arguments, c.tool, c.toolkit, c.progress).text(), c.text)
        << c.name << " " << c.toolkit << " / " << c.tool;
  }
}

// Each built-in row completed, running and pending.
TEST(ToolCallHeadlineTest, BuiltInSentences) {
  struct Case {
    std::string toolkit;
    std::string tool;
    Json arguments;
    std::string completed;
    std::string running;
    std::string pending;  // empty: as running
  };
  // Toolkit and tool names are matched trimmed, in any case and with a space standing for an
  // underscore, so ' Attach_File ' finds its row. The dataset name is cut from the tool name:
  // insert_users_rows gives users, insert_rows gives none. Argument texts are trimmed and a line
  // break with its indent becomes one space, as in the select statement. A missing argument
  // shortens the sentence: grep_file without a pattern names only the file. tz wins over assume_tz
  // when both are given.
  const std::vector<Case> cases = {
      {"x", "apply_patch", {{"input", kPatch}}, "Edited app.py (+3 -1)", "Editing app.py (+3 -1)",
       "Preparing app.py (+3 -1)"},
      {"", "apply_patch", {{"patch", kTwoFilePatch}}, "Edited 2 files (+1 -2)", "Editing 2 files (+1 -2)",
       "Preparing 2 files (+1 -2)"},
      {"", "apply_patch", {{"operation", {{"path", "m.rs"}, {"diff", "-a\n+b\n"}}}}, "Edited m.rs (+1 -1)",
       "Editing m.rs (+1 -1)", "Preparing m.rs (+1 -1)"},
      {"codex", "diff", {{"diff", "--- a/u.c\n+++ b/u.c\n@@ -1 +1,2 @@\n-a\n+b\n+c\n"}}, "Edited u.c (+2 -1)",
       "Editing u.c (+2 -1)", "Preparing u.c (+2 -1)"},
      {"codex", "diff_view", {{"diff", "+a\n"}}, "Edited Diff (+1 -0)", "Editing Diff (+1 -0)",
       "Preparing Diff (+1 -0)"},
      {"codex", "diff", {{"diff", "no changes"}}, "Updated diff", "Updating diff", "Preparing diff"},
      {"codex", "diff", Json(), "Updated diff", "Updating diff", "Preparing diff"},
      {"storage", "read_file", {{"path", " docs/a.md "}}, "Read file: docs/a.md", "Reading file: docs/a.md",
       "Preparing to read file: docs/a.md"},
      {"storage", "read_file", Json::object(), "Read file", "Reading file", "Preparing to read file"},
      {"storage", "write_file", {{"path", "o.txt"}}, "Wrote file: o.txt", "Writing file: o.txt",
       "Preparing to write file: o.txt"},
      {"storage", "grep_file", {{"path", "a.txt"}, {"pattern", "needle"}}, "Searched a.txt for needle",
       "Searching a.txt for needle"},
      {"storage", "grep_file", {{"path", "a.txt"}}, "Searched file: a.txt", "Searching file: a.txt"},
      {"storage", "grep_file", {{"pattern", "n"}}, "Searched file", "Searching file"},
      {"storage", "get_file_download_url", {{"path", "a"}}, "Prepared download: a", "Preparing download: a"},
      {"storage", "get_file_download_url", Json(), "Prepared download", "Preparing download"},
      {"storage", "list_files_in_room", {{"path", "d"}}, "Listed files: d", "Listing files: d"},
      {"storage", "list_files_in_room", Json(), "Listed files", "Listing files"},
      {"storage", "save_file_from_url", {{"path", "p.png"}, {"url", "https://x/p"}}, "Saved file to p.png",
       "Saving file to p.png"},
      {"storage", "save_file_from_url", {{"url", "https://x/p"}}, "Saved file from URL: https://x/p",
       "Saving file from URL: https://x/p"},
      {"storage", "save_file_from_url", Json(), "Saved file from URL:", "Saving file from URL:"},
      {"dataset", "list_tables", Json(), "Listed dataset tables", "Listing dataset tables"},
      {"dataset", "execute_sql", {{"query", "select\n  1"}}, "Ran SQL: select 1", "Running SQL: select 1"},
      {"dataset", "execute_sql", Json(), "Ran SQL", "Running SQL"},
      {"dataset", "insert_users_rows", Json(), "Inserted dataset rows: users", "Inserting dataset rows: users"},
      {"dataset", "insert_rows", Json(), "Inserted dataset rows", "Inserting dataset rows"},
      {"dataset", "update_users_rows", Json(), "Updated dataset rows: users", "Updating dataset rows: users"},
      {"dataset", "delete_users_rows", Json(), "Deleted dataset rows: users", "Deleting dataset rows: users"},
      {"dataset", "advanced_delete_users", Json(), "Deleted dataset rows: users", "Deleting dataset rows: users"},
      {"dataset", "search_users", Json(), "Searched dataset: users", "Searching dataset: users"},
      {"dataset", "advanced_search_users", Json(), "Searched dataset: users", "Searching dataset: users"},
      {"dataset", "count_users", Json(), "Counted dataset rows: users", "Counting dataset rows: users"},
      {"dataset", "spawn_task_for_each_jobs_row", Json(), "Queued tasks for dataset rows: jobs",
       "Queueing tasks for dataset rows: jobs"},
      {"datetime", "now", {{"assume_tz", "Europe/Paris"}}, "Checked current time: Europe/Paris",
       "Checking current time: Europe/Paris"},
      {"time", "now", {{"tz", "UTC"}, {"assume_tz", "Europe/Paris"}}, "Checked current time: UTC",
       "Checking current time: UTC"},
      {"time", "today_range", Json(), "Checked today", "Checking today"},
      {"time", "week_range", Json(), "Checked week range", "Checking week range"},
      {"time", "month_range", {{"tz", "UTC"}}, "Checked month range: UTC", "Checking month range: UTC"},
      {"time", "add_duration", {{"tz", "UTC"}}, "Added duration", "Adding duration"},
      {"time", "diff", Json(), "Compared datetimes", "Comparing datetimes"},
      {"time", "parse_iso", Json(), "Parsed datetime", "Parsing datetime"},
      {"time", "format_dt", Json(), "Formatted datetime", "Formatting datetime"},
      {"time", "to_utc_z", Json(), "Converted datetime to UTC", "Converting datetime to UTC"},
      {"web_fetch", "web_fetch", {{"url", "https://a.b/"}}, "Fetched URL: https://a.b/",
       "Fetching URL: https://a.b/"},
      {"web_fetch", "web_grep", {{"url", "https://a.b/"}, {"pattern", "x+"}}, "Searched https://a.b/ for x+",
       "Searching https://a.b/ for x+"},
      {"web_fetch", "web_grep", {{"url", "https://a.b/"}}, "Searched URL: https://a.b/",
       "Searching URL: https://a.b/"},
      {"web_fetch", "web_grep", Json(), "Searched URL", "Searching URL"},
      {"container", "list_managed_containers", Json(), "Listed containers", "Listing containers"},
      {"container", "start_container", Json(), "Started container", "Starting container"},
      {"container", "stop_managed_container", Json(), "Stopped container", "Stopping container"},
      {"chat", "new_thread", Json(), "Started chat thread", "Starting chat thread"},
      {"chat", "attach_file", {{"path", "f.pdf"}}, "Attached file: f.pdf", "Attaching file: f.pdf"},
      {"chat", "list_threads", Json(), "Listed chat threads", "Listing chat threads"},
      {"chat", "grep_thread_list", {{"pattern", "bug"}}, "Searched chat threads: bug",
       "Searching chat threads: bug"},
      {"chat", "run_review_task", {{"prompt", "look"}}, "Sent task: look", "Sending task: look"},
      {"mail", "new_email_thread", {{"subject", "Hi"}}, "Started email thread: Hi", "Starting email thread: Hi"},
      {"emails", "attach file", {{"path", "a"}}, "Attached file: a", "Attaching file: a"},
      {" EMAIL ", " Attach_File ", Json(), "Attached file", "Attaching file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolkit + " / " + c.tool + " " + c.arguments.dump());
    EXPECT_EQ(toolCallHeadline(0, c.arguments, c.tool, c.toolkit, kCompleted).text(), c.completed);
    EXPECT_EQ(toolCallHeadline(0, c.arguments, c.tool, c.toolkit, kRunning).text(), c.running);
    // Only rows whose pending sentence differs from the running one, such as the patch rows and
    // read_file, spell it out.
    EXPECT_EQ(toolCallHeadline(0, c.arguments, c.tool, c.toolkit, kPending).text(),
              c.pending.empty() ? c.running : c.pending);
  }
}

TEST(ToolCallHeadlineTest, BuiltInVerbsLabelsAndHighlightPaths) {
  struct Case {
    std::string toolkit;
    std::string tool;
    Json arguments;
    ToolCallProgress progress;
    ToolCallHeadline headline;
  };
  // The joined text can't show where the verb ends, so the parts are compared. Sentences with a
  // colon near the start split after it; a colon too far along, as in the queued tasks row, gives
  // way to the first space. Single files are highlighted, but the directory of list_files_in_room
  // and the label a for b are not. When a patch fails, the whole completed sentence, counts
  // included, moves into the label and the separate counts stay unset, so they are not shown
  // twice.
  const std::vector<Case> cases = {
      {"", "apply_patch", {{"input", kPatch}}, kCompleted, {"Edited", "app.py", "app.py", 3, 1}},
      {"", "apply_patch", {{"input", kTwoFilePatch}}, kRunning, {"Editing", "2 files", {}, 1, 2}},
      {"", "apply_patch", {{"input", kPatch}}, kFailed, {"Failed:", "Edited app.py (+3 -1)", "app.py", {}, {}}},
      {"storage", "read_file", {{"path", "docs/a.md"}}, kCompleted, {"Read file:", "docs/a.md", "docs/a.md"}},
      {"storage", "read_file", {{"path", "a.md"}}, kFailed, {"Failed:", "Read file: a.md", "a.md"}},
      {"storage", "list_files_in_room", {{"path", "d"}}, kCompleted, {"Listed files:", "d", {}}},
      {"storage", "save_file_from_url", {{"path", "p"}}, kRunning, {"Saving file to", "p", "p"}},
      {"storage", "grep_file", {{"path", "a"}, {"pattern", "b"}}, kCompleted, {"Searched", "a for b", {}}},
      {"dataset", "insert_users_rows", Json(), kCompleted, {"Inserted dataset rows:", "users"}},
      {"dataset", "spawn_task_for_each_jobs_row", Json(), kCompleted, {"Queued", "tasks for dataset rows: jobs"}},
      {"dataset", "execute_sql", {{"query", "select 1"}}, kCompleted, {"Ran SQL:", "select 1"}},
      {"time", "now", Json(), kRunning, {"Checking", "current time"}},
      {"codex", "diff", Json(), kCompleted, {"Updated", "diff"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolCallHeadline(0, c.arguments, c.tool, c.toolkit, c.progress), c.headline)
        << c.toolkit << " / " << c.tool;
  }
}

TEST(ToolCallHeadlineTest, GenericHeadlinesAndUnknownBuiltInTools) {
  // The label is toolkit: tool, both trimmed; an empty tool becomes the word tool, and a toolkit
  // equal to the tool in any case is dropped. A tool in a known toolkit without a sentence of its
  // own lands here too, and so does apply_patch when no statistics can be read: content is not one
  // of its keys, and an operation needs a diff.
  expectTexts({
      {"", "tk", "run", Json(), kCompleted, "Ran tk: run"},
      {"", "tk", "run", Json(), kRunning, "Running tk: run"},
      {"", "tk", "run", Json(), kPending, "Preparing tk: run"},
      {"", "tk", "run", Json(), kFailed, "Failed tk: run"},
      {"", " tk ", "", Json(), kCompleted, "Ran tk: tool"},
      {"", "", " ", Json(), kCompleted, "Ran tool"},
      {"", "Same", "same", Json(), kCompleted, "Ran same"},
      {"", "storage", "delete_file", {{"path", "x"}}, kCompleted, "Ran storage: delete_file"},
      {"", "dataset", "drop_table", Json(), kCompleted, "Ran dataset: drop_table"},
      {"", "mail", "send", Json(), kCompleted, "Ran mail: send"},
      {"", "", "apply_patch", {{"content", kPatch}}, kCompleted, "Ran apply_patch"},
      {"", "", "apply_patch", {{"input", "no envelope"}}, kCompleted, "Ran apply_patch"},
      {"", "", "apply_patch", {{"operation", {{"type", "update"}, {"path", "a"}}}}, kCompleted, "Ran apply_patch"},
      {"", "codex", "list", Json(), kCompleted, "Ran codex: list"},
  });
}

TEST(ToolCallHeadlineTest, ShellToolsAreSummarisedFromTheirCommands) {
  // cmd is tried before code, and a blank or mistyped command passes on to the next key.
  // run_in_container looks at commands first: an empty list there ends the search, while one
  // holding a number falls back to command. Explored joins neighbouring reads and drops repeats:
  // cats of a, b and a give a.txt, b.txt, and the cat after the search starts a new Read line. A
  // failed call keeps its plain command. For openai without arguments, the word commands stands in
  // just while the call is pending or running.
  expectTexts({
      {"a read", "", "shell", {{"command", "cat README.md"}}, kCompleted, "Explored\n  └ Read README.md"},
      {"explored while running too", "", "shell", {{"command", "cat README.md"}}, kRunning,
       "Explored\n  └ Read README.md"},
      {"reads in a row join, each name once; other commands break the run",
       "",
       "local_shell",
       {{"cmd", {"bash", "-lc", "cat a.txt && cat b.txt && cat a.txt && ls lib && rg needle lib && cat a.txt"}}},
       kCompleted,
       "Explored\n  └ Read a.txt, b.txt\n    List lib\n    Search needle in lib\n    Read a.txt"},
      {"a list of commands", "", "container_shell", {{"commands", {" ls src ", "", "cat a.txt"}}}, kCompleted,
       "Explored\n  └ List src\n    Read a.txt"},
      {"a search without path", "", "shell", {{"command", "rg needle"}}, kCompleted,
       "Explored\n  └ Search needle"},
      {"a command that is not exploring", "", "shell", {{"command", "make build"}}, kCompleted, "Ran make build"},
      {"running", "", "shell", {{"command", "make build"}}, kRunning, "Running make build"},
      {"pending", "", "shell", {{"command", "make build"}}, kPending, "Preparing make build"},
      {"failed shell calls never explore", "", "shell", {{"command", "cat README.md"}}, kFailed,
       "Failed cat README.md"},
      {"commands joined with &&", "", "process_shell", {{"commands", {"make", "make test"}}}, kCompleted,
       "Ran make && make test"},
      {"a token list is quoted", "", "code_interpreter", {{"code", {"echo", "a b"}}}, kCompleted,
       "Ran echo 'a b'"},
      {"the action's command", "", "shell", {{"action", {{"command", "ls"}}}}, kCompleted,
       "Explored\n  └ List files"},
      {"cmd before code", "", "shell", {{"code", "ls"}, {"cmd", "make"}}, kCompleted, "Ran make"},
      {"a blank command falls through to the next key", "", "shell", {{"command", "  "}, {"code", "make"}},
       kCompleted, "Ran make"},
      {"a list with a non-text falls through", "", "shell", {{"command", {"ls", 1}}}, kCompleted, "Ran shell"},
      {"commands that are not all texts fall back to command", "", "run_in_container",
       {{"commands", {"ls", 2}}, {"command", "make"}}, kCompleted, "Ran make"},
      {"an empty list of commands stays empty", "", "run_in_container",
       {{"commands", Json::array()}, {"command", "make"}}, kCompleted, "Ran run_in_container"},
      {"no command", "tk", "shell", {{"other", "x"}}, kCompleted, "Ran tk: shell"},
      {"openai shell without arguments, pending", "OpenAI", "shell", Json(), kPending, "Preparing commands"},
      {"openai shell without arguments, running", "openai", "code_interpreter", Json(), kRunning,
       "Running commands"},
      {"openai shell without arguments, completed", "openai", "shell", Json(), kCompleted, "Ran openai: shell"},
      {"openai shell without arguments, failed", "openai", "shell", Json(), kFailed, "Failed openai: shell"},
  });
}

TEST(ToolCallHeadlineTest, ArgumentBytesWhileStreaming) {
  const Json shell = {{"command", "cat README.md"}};
  // Explored text sits wholly in the verb, so the size takes the empty label.
  EXPECT_EQ(toolCallHeadline(2048, shell, "shell", "", kRunning),
            (ToolCallHeadline{"Explored\n  └ Read README.md", "(2.0 KB)"}));
  // A completed call drops the size, as a failed one does further down.
  EXPECT_EQ(toolCallHeadline(2048, shell, "shell", "", kCompleted).text(), "Explored\n  └ Read README.md");
  EXPECT_EQ(toolCallHeadline(150, Json(), "shell", "openai", kRunning).text(), "Running commands (150 B)");
  // 100 bytes is the last size kept silent; 101 is shown.
  EXPECT_EQ(toolCallHeadline(100, Json(), "run", "tk", kRunning).text(), "Running tk: run");
  EXPECT_EQ(toolCallHeadline(101, Json(), "run", "tk", kRunning).text(), "Running tk: run (101 B)");
  EXPECT_EQ(toolCallHeadline(5000, Json(), "run", "tk", kFailed).text(), "Failed tk: run");
  // 1536 / 1024 is 1.5 KB; the size goes between the label and the patch counts.
  EXPECT_EQ(toolCallHeadline(1536, {{"input", kPatch}}, "apply_patch", "", kRunning).text(),
            "Editing app.py (1.5 KB) (+3 -1)");
  EXPECT_EQ(toolCallHeadline(1536, {{"input", kPatch}}, "apply_patch", "", kFailed).text(),
            "Failed: Edited app.py (+3 -1)");

  struct Size {
    // 64 bits are needed: 5 << 30 is already past the range of a 32-bit int.
    std::int64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding, so 1048575, one byte short of a megabyte, reads 1024.0 KB
  // rather than 1.0 MB. 1280 / 1024 is exactly 1.25, a tie that printf commonly rounds to the even
  // 1.2. GB is the largest unit, so 3 << 50 bytes become 3 * 2^20 = 3145728 GB.
  for (const Size& size : std::vector<Size>{{0, "0 B"},
                                            {512, "512 B"},
                                            {1023, "1023 B"},
                                            {1024, "1.0 KB"},
                                            {1280, "1.3 KB"},  // halves round up
                                            {1535, "1.5 KB"},
                                            {1048575, "1024.0 KB"},
                                            {1048576, "1.0 MB"},
                                            {std::int64_t(5) << 30, "5.0 GB"},
                                            {std::int64_t(3) << 50, "3145728.0 GB"},
                                            {INT64_MAX, "8589934592.0 GB"}}) {
    EXPECT_EQ(formatByteCount(size.bytes), size.text) << size.bytes;
  }
}

TEST(ToolCallHeadlineTest, LabelsAndSentences) {
  // Shell is matched in any case and gives the command as label; run is no shell tool, so its
  // command argument is ignored.
  EXPECT_EQ(toolCallLabel({{"command", "make"}}, "Shell", "x"), "make");
  EXPECT_EQ(toolCallLabel({{"command", "make"}}, "run", "x"), "x: run");
  EXPECT_EQ(toolCallRawLabel(" run ", " tk "), "tk: run");
  EXPECT_EQ(toolCallRawLabel("", ""), "tool");

  struct Sentence {
    std::string text;
    std::optional<ToolCallHeadline> headline;
  };
  // The text is split after a colon at index 28 or lower, otherwise at the first whitespace. In
  // "dataset rows: jobs" the colon is at 29, so Queued alone is the verb; one letter less puts it
  // at 28 and the whole phrase becomes the verb. A no-break space counts as whitespace, and a text
  // of blanks has no headline.
  const std::vector<Sentence> sentences = {
      {"  Ran SQL: select 1 ", ToolCallHeadline{"Ran SQL:", "select 1"}},
      {"Queued tasks for dataset rows: jobs", ToolCallHeadline{"Queued", "tasks for dataset rows: jobs"}},
      {"Queued tasks for dataset row: jobs", ToolCallHeadline{"Queued tasks for dataset row:", "jobs"}},
      // Positions count UTF-16 units: 27 characters, 28 bytes, then ":".
      {"\xC3\xA9" "bcdefghijklmnopqrstuvwxyz1: x", ToolCallHeadline{"\xC3\xA9" "bcdefghijklmnopqrstuvwxyz1:", "x"}},
      {":x", ToolCallHeadline{":", "x"}},
      {"Checked\u00a0current time", ToolCallHeadline{"Checked", "current time"}},
      {"One", ToolCallHeadline{"One", ""}},
      {" \n", std::nullopt},
  };
  for (const Sentence& s : sentences) EXPECT_EQ(headlineFromText(s.text), s.headline) << s.text;
}

TEST(ToolCallHeadlineTest, PatchStatistics) {
  // A file named twice is listed twice here, unlike in unifiedDiffStats below.
  EXPECT_EQ(applyPatchStats("*** Update File: a\n*** Update File: a\n+x\n"), (ApplyPatchStats{{"a", "a"}, 1, 0}));
  // Without a file header there are no statistics, even if lines were changed or the envelope has
  // begun.
  EXPECT_EQ(applyPatchStats("+x\n-y\n"), std::nullopt);
  EXPECT_EQ(applyPatchStats("*** Begin Patch\n+x\n"), std::nullopt);
  // Lines before the first header count too.
  EXPECT_EQ(applyPatchStats("+x\n*** Add File: b\r\n+y\r\n"), (ApplyPatchStats{{"b"}, 2, 0}));
  // Before @@ the --- and +++ lines are file headers. Inside the hunk the same shapes are content:
  // --- a/z removes the text -- a/z and +++ b/z adds ++ b/z, giving one of each and no file z.
  EXPECT_EQ(unifiedDiffStats("diff --git a/x b/y\n--- a/x\n+++ b/y\n@@ -1 +1 @@\n--- a/z\n+++ b/z\n"),
            (ApplyPatchStats{{"y"}, 1, 1}));
  // The name comes from the +++ line, or from --- when the new side is /dev/null, so the first
  // file is x. With no @@ in between, the next --- line opens a new file. The last x is already
  // listed and is not repeated.
  EXPECT_EQ(unifiedDiffStats("--- a/x\n+++ /dev/null\n-1\n--- a/w\n+++ b/v\n+2\n--- a/x\n+++ b/x\n"),
            (ApplyPatchStats{{"x", "v"}, 1, 1}));
  EXPECT_EQ(unifiedDiffStats("index 1..2\n"), std::nullopt);
  EXPECT_EQ(unifiedDiffStats(" \n"), std::nullopt);
  // A patch operation wins over patch text; without a diff it is no operation.
  EXPECT_EQ(applyPatchStatsFromArguments({{"input", kPatch}, {"operation", {{"diff", "+a"}, {"path", "o"}}}}),
            (ApplyPatchStats{{"o"}, 1, 0}));
  EXPECT_EQ(applyPatchStatsFromArguments({{"input", kPatch}, {"operation", {{"type", "+a"}, {"path", "o"}}}}),
            (ApplyPatchStats{{"app.py"}, 3, 1}));
  // The diff key is not read here, even with a valid patch in it; the codex diff rows above get
  // their counts from that key.
  EXPECT_EQ(applyPatchStatsFromArguments({{"diff", kPatch}}), std::nullopt);
}

TEST(ToolCallHeadlineTest, ArgumentsOfAnyShapeNeverFail) {
  // 100000 changed lines with no file header, used both as patch and as diff to run the parsers on
  // large input.
  std::string manyLines;
  for (int i = 0; i < 100000; ++i) manyLines += "+line\r\n";
  // The shapes go from values that are no object to objects whose known keys hold the wrong type,
  // such as a number for command, and end with the large texts.
  const std::vector<Json> shapes = {
      Json(),
      Json(3),
      Json("text"),
      Json::array({1, "two", nullptr}),
      Json::object(),
      {{"command", 1}, {"cmd", {{"a", 1}}}, {"code", {nullptr}}, {"commands", "ls"}, {"action", "x"}},
      {{"path", {1, 2}}, {"pattern", {{"x", "y"}}}, {"url", 3.5}, {"query", true}, {"tz", Json::array()}},
      {{"operation", {{"path", Json::object()}, {"diff", {1}}}}, {"input", 7}, {"patch", {{"deep", {"x"}}}}},
      {{"input", "*** Begin Patch\n" + manyLines}},
      {{"diff", manyLines}},
  };
  const std::vector<std::pair<std::string, std::string>> tools = {
      {"", "apply_patch"}, {"codex", "diff"},      {"storage", "read_file"},  {"storage", "grep_file"},
      {"storage", "save_file_from_url"}, {"dataset", "execute_sql"}, {"time", "now"}, {"web_fetch", "web_grep"},
      {"chat", "run_x_task"}, {"mail", "new_email_thread"}, {"", "shell"}, {"", "container_shell"}, {"x", "y"}};
  for (const Json& arguments : shapes) {
    for (const auto& [toolkit, tool] : tools) {
      // 10 shapes, 13 tools and 4 states make 520 calls. An exception from reading a mistyped
      // value would fail the test too, so the check on the verb can stay weak.
      for (const ToolCallProgress progress : {kCompleted, kRunning, kPending, kFailed}) {
        // 500 bytes is above the 100-byte limit, so running calls go through the size suffix as
        // well.
        const ToolCallHeadline headline = toolCallHeadline(500, arguments, tool, toolkit, progress);
        // The dump is cut to 80 characters because two shapes hold hundreds of thousands of bytes.
        EXPECT_FALSE(headline.verb.empty()) << toolkit << " / " << tool << " " << arguments.dump().substr(0, 80);
      }
    }
  }
}

}  // namespace
}  // namespace tandrel::chat
