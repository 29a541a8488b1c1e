/*
 * Checks how the arguments of a tool call become preview blocks, one for each changed file, with
 * its path, diff text and line counts. A nested search finds the text under wanted keys, and the
 * tool and toolkit names decide whether it is read as a patch operation, a patch envelope or a
 * unified diff. Tables cover the search, this choice and both text formats. A real git diff then
 * ties the blocks to the counts of git, parse-diff and the separate patch statistics, and the last
 * test feeds in malformed, very deep and very large input.
 */
#include "conversation/tool_calls/diff_preview_blocks.h"

#include "conversation/tool_calls/tool_call_summary_arguments.h"
#include "conversation/tool_calls/tool_call_summary_patch_stats.h"
#include "git_diff_fixture.h"
#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tandrel::chat {

namespace {

using Blocks = std::vector<DatasetDiffPreviewBlock>;

// Gives two blocks wherever it is accepted: src/a.py with two lines added and one removed, and
// b.txt with one added. Its "@@" line has no numbers, so lines count by their prefix.
const std::string kTwoFileEnvelope =
    "*** Begin Patch\n"
    "*** Update File: src/a.py\n"
    "@@ def f():\n"
    "-    return 1\n"
    "+    return 2\n"
    "+    # done\n"
    "*** Add File: b.txt\n"
    "+hello\n"
    "*** End Patch\n";

TEST(DiffPreviewBlocksTest, NestedSearchLooksOnlyUnderWantedKeys) {
  struct Case {
    const char* name;
    Json value;
    // A view, so the value it is compared with has to outlive the comparison; both belong to the
    // same case.
    std::optional<std::string_view> found;
  };
  // Keys are compared trimmed and without case, but the text found comes back as it is: " d "
  // keeps its spaces. A map's own wanted keys win over deeper ones, so "top" is found although "a"
  // also holds a "diff". Below a wanted key the names no longer matter, and blank texts are passed
  // over.
  const std::vector<Case> cases = {
      {"a wanted key before earlier entries", {{"type", "t"}, {"diff", "d"}}, "d"},
      {"no wanted key: nothing, whatever else holds text", {{"type", "t"}, {"path", "p"}}, std::nullopt},
      {"keys trimmed and in any case", {{" Diff ", " d "}}, " d "},
      {"blank texts are skipped", {{"diff", " "}, {"patch", "p"}}, "p"},
      {"wanted keys at any depth", {{"a", {{"b", Json::array({1, {{"DIFF", "deep"}}})}}}}, "deep"},
      {"wanted keys of a map before the depths of its others", {{"a", {{"diff", "deep"}}}, {"diff", "top"}}, "top"},
      {"inside a wanted entry any text counts", {{"diff", {{"text", Json::array({"", "inner"})}}}}, "inner"},
      {"a text alone", "t", "t"},
      {"other values", Json::array({1, true, nullptr}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nestedStringArgument(c.value, {"diff", "patch"}), c.found) << c.name;
  }
}

TEST(DiffPreviewBlocksTest, ToolCallArguments) {
  // The path and the diff come from separate fields here, so the diff needs no file header. Its
  // block keeps the final line feed, while blocks cut from an envelope or a unified diff lose
  // theirs.
  const Json operation = {{"operation", {{"type", "update_file"}, {"path", "app.py"}, {"diff", "@@\n-a\n+b\n+c\n"}}}};
  struct Case {
    const char* name;
    std::string tool;
    std::string toolkit;
    Json arguments;
    Blocks blocks;
  };
  // Tool and toolkit names match trimmed and in any case. A tool other than apply_patch gets
  // blocks only if the text under a wanted key is an envelope: "+not a patch" under "input" gives
  // none, and neither does an envelope under "content". A list at the top gives nothing even when
  // it holds an envelope, though lists further down are searched.
  const std::vector<Case> cases = {
      {"patch operation", "apply_patch", "", operation, {{"app.py", "@@\n-a\n+b\n+c\n", 2, 1}}},
      {"patch operation under another tool holds no envelope", "write_file", "", operation, {}},
      {"an operation without a diff has none: its type is no diff",
       "apply_patch",
       "",
       {{"operation", {{"type", "update_file"}, {"path", "app.py"}}}},
       {}},
      {"envelope under input, two files in order",
       " Apply_Patch ",
       "",
       {{"input", kTwoFileEnvelope}},
       {{"src/a.py", "@@ def f():\n-    return 1\n+    return 2\n+    # done", 2, 1}, {"b.txt", "+hello", 1, 0}}},
      {"an envelope without file headers",
       "apply_patch",
       "",
       {{"patch", "*** Begin Patch\n+x\n*** End Patch"}},
       {}},
      {"an envelope found at any depth under a wanted key",
       "apply_patch",
       "",
       {{"call", {{"args", {1, {{"PATCH", kTwoFileEnvelope}}}}}}},
       {{"src/a.py", "@@ def f():\n-    return 1\n+    return 2\n+    # done", 2, 1}, {"b.txt", "+hello", 1, 0}}},
      {"an envelope under a key that is not wanted", "write_file", "", {{"content", kTwoFileEnvelope}}, {}},
      {"the path before the content is no patch text",
       "write_file",
       "",
       {{"path", "notes.md"}, {"content", "plain text"}},
       {}},
      {"another tool's envelope under a wanted key",
       "write_file",
       "",
       {{"path", "x"}, {"diff", kTwoFileEnvelope}},
       {{"src/a.py", "@@ def f():\n-    return 1\n+    return 2\n+    # done", 2, 1}, {"b.txt", "+hello", 1, 0}}},
      {"another tool's plain text under a wanted key", "write_file", "", {{"input", "+not a patch\n"}}, {}},
      {"codex diff in mixed case",
       "Diff",
       " CoDeX ",
       {{"diff", "--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n"}},
       {{"x.c", "@@ -1 +1 @@\n-a\n+b", 1, 1}}},
      {"codex diff without a diff", "diff_apply", "codex", {{"path", "x.c"}}, {}},
      {"no arguments", "apply_patch", "", Json(), {}},
      {"arguments that are no map", "apply_patch", "", Json::array({kTwoFileEnvelope}), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolCallDiffPreviewBlocks(c.arguments, c.tool, c.toolkit), c.blocks) << c.name;
  }
}

TEST(DiffPreviewBlocksTest, PatchEnvelopes) {
  struct Case {
    const char* name;
    std::string text;
    Blocks blocks;
  };
  // The "*** Begin Patch" line is not required; a file header is enough to start a block. Lines
  // under a header without a path are dropped and don't join another file. In the "+++x" case all
  // four lines stay in the text, but only "++z" and "--w" count, hence 1 and 1. With a counted
  // "@@" header, "--- c" and "+++ d" are content and do count.
  const std::vector<Case> cases = {
      {"CRLF and trailing white space",
       "*** Begin Patch\r\n*** Update File: a.txt \r\n-x\r\n+y  \r\n*** End Patch\r\n  \r\n",
       {{"a.txt", "-x\n+y", 1, 1}}},
      {"move lines and the end line stay out; a file named twice gives two blocks",
       "*** Update File: a\n*** Move to: b\n+1\n*** Update File: a\n-2\n*** End Patch",
       {{"a", "+1", 1, 0}, {"a", "-2", 0, 1}}},
      {"lines before the first header belong to no file", "*** Begin Patch\n+stray\n*** Delete File: gone.txt\n",
       {}},
      {"a header without a path", "*** Update File: \n+x\n*** Add File: b\n+y", {{"b", "+y", 1, 0}}},
      {"\"+++\" and \"---\" lines outside counted hunks count as neither",
       "*** Update File: a\n+++x\n---y\n++z\n--w\n",
       {{"a", "+++x\n---y\n++z\n--w", 1, 1}}},
      {"counted hunks inside an envelope", "*** Update File: a\n@@ -1,2 +1,2 @@\n--- c\n+++ d\n ctx\n",
       {{"a", "@@ -1,2 +1,2 @@\n--- c\n+++ d\n ctx", 1, 1}}},
      {"no marker", "+a\n-b\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyPatchDiffPreviewBlocks(c.text), c.blocks) << c.name;
  }
}

TEST(DiffPreviewBlocksTest, UnifiedDiffs) {
  struct Case {
    const char* name;
    std::string text;
    Blocks blocks;
  };
  // The "diff --git", "---" and "+++" header lines supply the path and are left out of the block,
  // while "new file mode" stays in. A /dev/null side names no file, so the other side gives the
  // path. Without any header the title is "Diff". Two sections in a row for the same path join
  // into one block, unlike in an envelope, where a file named twice gives two.
  const std::vector<Case> cases = {
      {"no file header: one block with the whole text", "@@\n-a\n+b\n\n", {{"Diff", "@@\n-a\n+b", 1, 1}}},
      {"a CRLF diff without headers", "-a\r\n+b\r\n", {{"Diff", "-a\n+b", 1, 1}}},
      {"blank", " \n\t", {}},
      {"new file: the path of its \"+++\" line",
       "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1 @@\n+x\n",
       {{"n.txt", "new file mode 100644\n@@ -0,0 +1 @@\n+x", 1, 0}}},
      {"deleted file without a git line: the path of its \"---\" line",
       "--- a/old.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n",
       {{"old.txt", "@@ -1 +0,0 @@\n-x", 0, 1}}},
      {"content that looks like headers inside a hunk",
       "--- a/s.sql\n+++ b/s.sql\n@@ -1,2 +1,2 @@\n--- a/other\n-x\n+++ b/other\n+y\n",
       {{"s.sql", "@@ -1,2 +1,2 @@\n--- a/other\n-x\n+++ b/other\n+y", 2, 2}}},
      {"after the hunk a header starts the next file",
       "--- a/1\n+++ b/1\n@@ -1 +1 @@\n-a\n+b\n--- a/2\n+++ b/2\n@@ -1 +1 @@\n-c\n+d\n",
       {{"1", "@@ -1 +1 @@\n-a\n+b", 1, 1}, {"2", "@@ -1 +1 @@\n-c\n+d", 1, 1}}},
      {"the same path goes on", "diff --git a/x b/x\n--- a/x\n+++ b/x\n+1\ndiff --git a/x b/x\n+2\n",
       {{"x", "+1\n+2", 2, 0}}},
      {"git paths split at the last \" b/\"", "diff --git a/a b/c b/d b/e\n+1\n", {{"e", "+1", 1, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unifiedDiffPreviewBlocks(c.text), c.blocks) << c.name;
  }
}

// One block per file of a real git diff, titled with the new path (the old
// one for a deleted file), with the counts both git and parse-diff give.
TEST(DiffPreviewBlocksTest, UnifiedDiffBlocksAgreeWithGitNumstatAndParseDiff) {
  const test::GitDiffFixture fixture = test::makeGitDiffFixture();
  // Guards the fixture itself: with fewer files the comparisons below would prove less.
  ASSERT_EQ(fixture.numstat.size(), 8u) << fixture.diff;
  EXPECT_EQ(fixture.parseDiff, fixture.numstat);

  // Goes through the tool call route, so the choice by toolkit name is tested along with the
  // parsing.
  const Json arguments = {{"diff", fixture.diff}};
  test::CountsByFile byBlocks;
  for (const auto& block : toolCallDiffPreviewBlocks(arguments, "diff", "codex")) {
    // Has to come before the assignment, which would silently replace the counts of an earlier
    // block with the same path.
    EXPECT_FALSE(byBlocks.contains(block.path)) << block.path;
    byBlocks[block.path] = {block.linesAdded, block.linesRemoved};
    // The block's own lines give its counts again.
    const DiffLineCounts recount = diffLineCounts(block.diff);
    // The stored text must be enough to count again. This would fail if a block lost a hunk header
    // that makes a "---" line count as content.
    EXPECT_EQ((test::FileCounts{recount.added, recount.removed}), byBlocks[block.path]) << block.path;
  }
  EXPECT_EQ(byBlocks, fixture.numstat) << fixture.diff;

  // The same diff with CRLF line breaks, as some tools send it.
  const std::string crlf = test::withCrlfLineBreaks(fixture.diff);
  test::CountsByFile byCrlfBlocks;
  for (const auto& block : unifiedDiffPreviewBlocks(crlf)) byCrlfBlocks[block.path] = {block.linesAdded, block.linesRemoved};
  EXPECT_EQ(byCrlfBlocks, fixture.numstat);

  // The statistics give one total for the whole diff, so the counts by file are added up before
  // the comparison.
  const auto stats = unifiedDiffStats(fixture.diff);
  ASSERT_TRUE(stats);
  test::FileCounts total;
  for (const auto& [path, counts] : fixture.numstat) {
    total.added += counts.added;
    total.removed += counts.removed;
  }
  EXPECT_EQ((test::FileCounts{stats->linesAdded, stats->linesRemoved}), total);
  // The set reduces the list to distinct paths, so this compares how many different files were
  // seen.
  EXPECT_EQ((std::set<std::string>(stats->files.begin(), stats->files.end()).size()), fixture.numstat.size());
}

TEST(DiffPreviewBlocksTest, BadInputGivesNoBlocksAndTakesLinearTime) {
  // Deep nesting, lists of anything, maps where texts are expected.
  Json deep = "*** Begin Patch\n*** Add File: deep.txt\n+x\n";
  // Moving the value into each new level keeps the building linear; copying it would repeat all
  // the inner levels each time. At 100 000 levels, a search that called itself for each one could
  // run out of stack.
  for (int i = 0; i < 100000; ++i) deep = Json{{"patch", std::move(deep)}};
  EXPECT_EQ(toolCallDiffPreviewBlocks(deep, "apply_patch", "").size(), 1u);
  // Each value has a wanted key without usable text, or no key at all. The same values go through
  // both the envelope and the codex route, since each reads the arguments in its own way.
  for (const Json& arguments : {Json{{"patch", 1}}, Json{{"patch", Json::array({nullptr, true, 2.5})}},
                                Json{{"operation", "text"}}, Json{{"operation", {{"path", 1}, {"diff", {1}}}}},
                                Json{{"diff", Json::object()}}, Json::object()}) {
    EXPECT_TRUE(toolCallDiffPreviewBlocks(arguments, "apply_patch", "").empty()) << arguments.dump();
    EXPECT_TRUE(toolCallDiffPreviewBlocks(arguments, "diff", "codex").empty()) << arguments.dump();
  }

  // A 10 MiB diff of 10 000 files.
  std::string big;
  // The shift binds tighter than the comparison, so the loop runs until the text reaches 10 * 2^20
  // bytes.
  for (int file = 0; big.size() < 10u << 20; ++file) {
    const std::string name = "f" + std::to_string(file);
    // The header promises 40 lines a side but only 20 follow, so the hunk is still open when the
    // next "diff --git" line comes. That line has to end it, or the files would run together.
    big += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n@@ -1,40 +1,40 @@\n";
    // Outside a hunk these lines would pass for file headers. They count as content only because
    // the hunk still has lines left.
    for (int line = 0; line < 20; ++line) big += "--- removed line with dashes\n+++ added line with pluses\n";
  }
  const auto blocks = unifiedDiffPreviewBlocks(big);
  // Needed before front() and back(), which are undefined on an empty vector.
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().linesAdded, 20);
  // The last file's hunk is cut off by the end of the text, and its lines must be counted all the
  // same.
  EXPECT_EQ(blocks.back().linesRemoved, 20);
}

}  // namespace
}  // namespace tandrel::chat
