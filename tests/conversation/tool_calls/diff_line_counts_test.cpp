/*
 * Checks how the added and removed lines of a diff are counted, for a whole text with
 * diffLineCounts and line by line with DiffLineCounter. The counter carries its totals and what is
 * left of the current hunk from one addLine call to the next, so lines must arrive in order and
 * without their line feed. Hand-written cases fix the rules, a replay in pieces shows that both
 * ways agree, and a real git diff compares the totals with those of git and parse-diff.
 */
#include "conversation/tool_calls/diff_line_counts.h"

#include "git_diff_fixture.h"
#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::chat {
namespace {

TEST(DiffLineCountsTest, HunksCountEveryChangedLineAndOnlyTheirOwnLines) {
  struct Case {
    const char* name;
    std::string text;
    DiffLineCounts counts;
  };
  // Expected counts are added, then removed. In the CRLF case the header allows two lines a side:
  // "--- a" and " ctx" use up the old side, "+++ b" and " ctx" the new one. "+c" then lies outside
  // the hunk but still counts by its prefix, which gives {2, 1}. In the case of the line no hunk
  // can hold, "diff --git" closes a hunk with lines left, so the "---" and "+++" after it are file
  // headers again.
  const std::vector<Case> cases = {
      {"prefix rule outside hunks", "+a\n-b\n+++ b/x\n--- a/x\n++c\n--d\n", {2, 2}},
      {"inside a hunk the sign alone counts", "@@ -1,3 +1,3 @@\n--- removed dashes\n+++ added pluses\n ctx\n--x\n++y\n",
       {2, 2}},
      {"a missing count means one line", "@@ -1 +1 @@\n--- a\n+++ b\n+++ c\n", {1, 1}},
      {"the hunk ends when its counts are used up", "@@ -1,1 +1,1 @@\n-x\n+y\n--- a/next\n+++ b/next\n", {1, 1}},
      {"unchanged lines, empty ones too, use up both sides",
       "@@ -1,3 +1,3 @@\n a\n\n-b\n+c\n--- a/next\n", {1, 1}},
      {"\\ lines count as neither", "@@ -1,1 +1,1 @@\n-x\n\\ No newline at end of file\n+y\n", {1, 1}},
      {"a line no hunk can hold ends it", "@@ -1,5 +1,5 @@\n-x\ndiff --git a/b b/b\n--- a/b\n+++ b/b\n", {0, 1}},
      {"a new hunk header starts over", "@@ -1,9 +1,9 @@\n-x\n@@ -20,1 +20,1 @@\n--- y\n+++ z\n", {1, 2}},
      {"headers without numbers keep the prefix rule", "@@\n--- a\n+++ b\n@@ def f():\n-x\n+y\n", {1, 1}},
      {"a malformed header opens no hunk", "@@ -1,2 +1 @\n--- a\n@@ -x +1 @@\n+++ b\n", {0, 0}},
      {"zero lines on one side", "@@ -0,0 +1,2 @@\n+++ one\n+two\n--- a/after\n", {2, 0}},
      {"CRLF line ends", "@@ -1,2 +1,2 @@\r\n--- a\r\n+++ b\r\n ctx\r\n+c\r\n", {2, 1}},
      {"envelope lines count as neither", "*** Begin Patch\n*** Update File: a.py\n@@\n-old\n+new\n*** End Patch\n",
       {1, 1}},
      {"huge counts stay inside the hunk", "@@ -1,99999999999999999999 +1,9999999999999999999999 @@\n---a\n+++b\n",
       {1, 1}},
      {"nothing", "", {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diffLineCounts(c.text), c.counts) << c.name;
  }
}

TEST(DiffLineCountsTest, TellsWhichLinesCanBeFileHeaders) {
  DiffLineCounter counter;
  EXPECT_EQ(counter.addLine("--- a/x"), DiffLineKind::other);
  EXPECT_EQ(counter.addLine("+++ b/x"), DiffLineKind::other);
  EXPECT_EQ(counter.addLine("@@ -1,2 +1,2 @@ int main()"), DiffLineKind::other);
  EXPECT_TRUE(counter.insideHunk());
  // The header leaves two lines on each side. This line takes one old line, the unchanged line
  // takes one of each, and the added line takes the last new one.
  EXPECT_EQ(counter.addLine("--- not a header"), DiffLineKind::removed);
  EXPECT_EQ(counter.addLine(" unchanged"), DiffLineKind::unchanged);
  EXPECT_EQ(counter.addLine("+++ b/not a header either"), DiffLineKind::added);
  // The hunk closes with the line that uses up its counts, not with the one after it. That is why
  // the next "---" line can be a header.
  EXPECT_FALSE(counter.insideHunk());
  EXPECT_EQ(counter.addLine("--- a/y"), DiffLineKind::other);
  EXPECT_EQ(counter.counts(), (DiffLineCounts{1, 1}));
}

// What a reader of streamed text does: count complete lines as they come,
// and the unfinished last line on a copy. Every split must agree with
// counting the text so far at once.
TEST(DiffLineCountsTest, CountsTextArrivingInPiecesLikeTheWholeText) {
  const std::string diff = test::makeGitDiffFixture().diff;
  ASSERT_FALSE(diff.empty());
  DiffLineCounter complete;
  std::size_t lineBegin = 0;
  for (std::size_t end = 0; end <= diff.size(); ++end) {
    // Runs for each position, before the skip below, so that no line end is missed when the
    // comparison is left out.
    if (end > 0 && diff[end - 1] == '\n') {
      std::string_view line(diff.data() + lineBegin, end - 1 - lineBegin);
      (void)complete.addLine(line);
      lineBegin = end;
    }
    // Each comparison counts the text so far from its start, so only every fifth position and the
    // end are compared.
    if (end % 5 != 0 && end != diff.size()) continue;
    // The copy keeps the unfinished line out of the real state, as the same line comes again once
    // it is complete. Right after a line feed the copy gets an empty line, which may use up hunk
    // lines but changes neither total.
    DiffLineCounter withPartial = complete;
    (void)withPartial.addLine(std::string_view(diff.data() + lineBegin, end - lineBegin));
    ASSERT_EQ(withPartial.counts(), diffLineCounts(std::string_view(diff).substr(0, end))) << "after " << end;
  }
}

TEST(DiffLineCountsTest, AgreesWithGitNumstatAndParseDiff) {
  const test::GitDiffFixture fixture = test::makeGitDiffFixture();
  // The fixture is only worth something if hunks hold lines that look like
  // headers.
  ASSERT_NE(fixture.diff.find("\n--- a/looks_like_a_header\n"), std::string::npos) << fixture.diff;
  ASSERT_NE(fixture.diff.find("\n+++ b/looks_like_a_header\n"), std::string::npos) << fixture.diff;
  ASSERT_NE(fixture.diff.find("\r\n"), std::string::npos);

  test::FileCounts total;
  for (const auto& [path, counts] : fixture.numstat) {
    total.added += counts.added;
    total.removed += counts.removed;
  }
  // The two references must agree first. If only the comparison below fails, the counter is what
  // differs.
  EXPECT_EQ(fixture.parseDiff, fixture.numstat);
  const DiffLineCounts counted = diffLineCounts(fixture.diff);
  EXPECT_EQ((test::FileCounts{counted.added, counted.removed}), total) << fixture.diff;

  const std::string crlf = test::withCrlfLineBreaks(fixture.diff);
  EXPECT_EQ(diffLineCounts(crlf), counted);
}

}  // namespace
}  // namespace tandrel::chat
