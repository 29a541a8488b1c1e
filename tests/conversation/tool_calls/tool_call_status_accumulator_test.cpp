/*
 * Checks the status shown for a live tool call: its label, the bytes received and the lines added
 * and removed. A call gets its name and arguments through `upsert` and its streamed text through
 * `appendDelta` under the same id, and each of them returns the snapshot as it stands. Tables pin
 * down labels, counts and the whole-text patch functions. Those functions then serve as the
 * reference for the streaming code, which must agree with them after every piece, wherever the
 * text is cut. Last, the totals are held against git and parse-diff, so the fixtures need git,
 * diff and node to run.
 */
#include "conversation/tool_calls/tool_call_status_accumulator.h"

#include "conversation/tool_calls/apply_patch_status.h"
#include "conversation/tool_calls/streamed_patch_text.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "git_diff_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tandrel::chat {

// Lies in the type's own namespace, outside the unnamed one, so that GoogleTest finds it by
// argument-dependent lookup. A missing value prints as "none", which keeps it apart from a zero in
// a failure message.
inline void PrintTo(const ToolCallStatusSnapshot& s, std::ostream* out) {
  *out << "{label " << s.label.value_or("<none>") << ", bytes " << (s.bytes ? std::to_string(*s.bytes) : "none")
       << ", +" << (s.linesAdded ? std::to_string(*s.linesAdded) : "none") << " -"
       << (s.linesRemoved ? std::to_string(*s.linesRemoved) : "none") << "}";
}

// Prints the facts for the piece-by-piece comparison, with counts as added/removed.
inline void PrintTo(const PatchTextFacts& f, std::ostream* out) {
  *out << "{blank " << f.blank << ", marker " << f.hasPatchOrHunkMarker << ", counts "
       << (f.lineCounts ? std::to_string(f.lineCounts->added) + "/" + std::to_string(f.lineCounts->removed) : "none")
       << ", path " << f.path.value_or("<none>") << "}";
}

namespace {

using Snapshot = ToolCallStatusSnapshot;
// The fallback label. It differs from "Applying patch" and "Editing ...", so a snapshot that
// carries it shows that the call was not taken for a patch.
const std::optional<std::string> kLabel = "Working";

// The snapshot the whole-text rule gives: every delta rescans the whole
// argument text with the top-level functions. The accumulator must agree.
Snapshot wholeTextSnapshot(const std::optional<std::string>& name, const Json* arguments, std::string_view text,
                           std::int64_t bytes, const std::optional<std::string>& defaultLabel) {
  const std::optional<std::string> lower = name ? std::optional(lowercaseName(*name)) : std::nullopt;
  // A missing name compares unequal to the text, so a nameless call is neither this tool nor a
  // diff tool.
  const bool applyPatch = lower == "apply_patch";
  const bool diffTool = lower && lower->starts_with("diff");
  // Blank text is passed on as absent, so that a patch in the arguments can be read instead;
  // streamed text would win over it.
  const std::optional<std::string_view> streamed = isBlank(text) ? std::nullopt : std::optional(text);
  std::optional<ApplyPatchStatusInfo> info;
  // Patch and diff tools are always looked into. Any other tool needs a marker in its streamed
  // text first: write_file with a path and "+a line" but no marker keeps the default label.
  if (applyPatch || diffTool) {
    info = applyPatchStatusInfo(arguments, streamed);
  } else if (streamed && (text.find("*** Begin Patch") != text.npos || text.find("@@") != text.npos)) {
    info = applyPatchStatusInfo(arguments, streamed);
  }
  const Json* diff = arguments && arguments->contains("diff") ? &arguments->at("diff") : nullptr;
  // Three things make a call a patch: the name apply_patch alone, even before any text; a diff
  // tool whose `diff` value holds text somewhere; or a path or counts that were found.
  const bool patchLike = applyPatch || (diffTool && diff && applyPatchTextFromArguments(*diff)) || info;
  Snapshot snapshot;
  snapshot.label = !patchLike ? defaultLabel : info && info->path ? "Editing " + *info->path : "Applying patch";
  // Zero bytes are left out of the snapshot rather than given as 0.
  if (bytes >= 1) snapshot.bytes = bytes;
  // Both counts are set or neither, so a patch that only removes lines shows 0 added and not a
  // gap.
  if (info && info->lineCounts) {
    snapshot.linesAdded = info->lineCounts->added;
    snapshot.linesRemoved = info->lineCounts->removed;
  }
  return snapshot;
}

// Leaves the bytes empty; the test adds them from the deltas of its row.
Snapshot counted(std::optional<std::string> label, std::int64_t added, std::int64_t removed) {
  return Snapshot{std::move(label), std::nullopt, added, removed};
}

Snapshot uncounted(std::optional<std::string> label) { return Snapshot{std::move(label), {}, {}, {}}; }

// Each row makes one call with an optional arguments value, streams its deltas and compares the
// last snapshot only.
TEST(ToolCallStatusAccumulatorTest, LabelsAndCountsOfCalls) {
  struct Case {
    const char* name;
    std::string tool;
    Json arguments;  // null: none
    std::vector<std::string> deltas;
    // Bytes: the deltas' length, filled in below.
    Snapshot expected;
  };
  // Two "+" lines and one "-" line, hence 2 and 1 in the rows that use it. The next text has one
  // of each, and its context line " y" is not counted.
  const std::string update = "*** Begin Patch\n*** Update File: src/a.py\n@@\n-old\n+new\n+more\n";
  const std::string hunks = "@@ -1,2 +1,2 @@\n-x = 1\n+x = 2\n y\n";
  // Streamed text wins over a patch in the arguments, but a path in the arguments wins over the
  // one in the text. In the row with a unified diff's headers, "---" and "+++" before the hunk are
  // not counted, so the result is 1 and 1, and the path is the old one without its "a/". A file
  // line still arriving already gives a path: "Editing do".
  const std::vector<Case> cases = {
      {"apply_patch with only the begin line", "apply_patch", nullptr, {"*** Begin Patch\n"},
       uncounted("Applying patch")},
      {"apply_patch once the file line is there", "apply_patch", nullptr, {"*** Begin Patch\n", "*** Update File: src/a.py\n"},
       uncounted("Editing src/a.py")},
      {"apply_patch with counts", "Apply_Patch ", nullptr, {update}, counted("Editing src/a.py", 2, 1)},
      {"apply_patch with the file line still arriving", "apply_patch", nullptr, {"*** Begin Patch\n*** Add File: do"},
       uncounted("Editing do")},
      {"apply_patch before any text", "apply_patch", nullptr, {}, uncounted("Applying patch")},
      {"apply_patch with a patch in its arguments", "apply_patch", Json{{"input", update}}, {},
       counted("Editing src/a.py", 2, 1)},
      {"streamed text wins over the arguments' patch", "apply_patch", Json{{"input", update}},
       {"*** Begin Patch\n*** Delete File: gone.txt\n"}, uncounted("Editing gone.txt")},
      {"the arguments' path wins over the text's", "apply_patch", Json{{"path", " given.py "}}, {update},
       counted("Editing given.py", 2, 1)},
      {"a blank path falls back to the operation's", "apply_patch",
       Json{{"path", "  "}, {"operation", {{"type", "update_file"}, {"path", "op.py"}}}}, {},
       uncounted("Editing op.py")},
      {"write_file with hunks and a path in its arguments", "write_file", Json{{"path", "w.py"}}, {hunks},
       counted("Editing w.py", 1, 1)},
      {"write_file with hunks and no path", "write_file", nullptr, {hunks}, counted("Applying patch", 1, 1)},
      {"write_file with a unified diff's headers", "write_file", nullptr, {"--- a/old.c\n+++ b/new.c\n" + hunks},
       counted("Editing old.c", 1, 1)},
      {"write_file without markers keeps the default label", "write_file", Json{{"path", "w.py"}},
       {"+a line\n-another\n"}, uncounted(kLabel)},
      {"a diff tool with a path anywhere and no text", "diff_files", Json{{"options", {{"path", "x/y.txt"}}}}, {},
       uncounted("Editing x/y.txt")},
      {"a diff tool whose diff value holds text", "diffTool", Json{{"diff", {{"left", "a"}}}}, {},
       uncounted("Applying patch")},
      {"a diff tool without a diff value or path", "diff", Json{{"left", "a"}}, {}, uncounted(kLabel)},
      {"context lines only give no counts", "apply_patch", nullptr, {"*** Begin Patch\n@@\n same\n"},
       uncounted("Applying patch")},
      {"a nameless call is no patch tool", "", nullptr, {"plain text"}, uncounted(kLabel)},
  };
  for (const Case& c : cases) {
    LiveToolCallAccumulator accumulator;
    // A JSON null in the table stands for a call without arguments, which the accumulator is told
    // by a null pointer, not by a null value.
    const Json* arguments = c.arguments.is_null() ? nullptr : &c.arguments;
    // For rows without deltas this snapshot is the one compared.
    Snapshot snapshot = accumulator.upsert(arguments, kLabel, "item", c.tool);
    std::int64_t bytes = 0;
    for (const std::string& delta : c.deltas) {
      snapshot = accumulator.appendDelta(delta, kLabel, "item");
      bytes += std::int64_t(delta.size());
    }
    Snapshot expected = c.expected;
    // Without deltas the bytes must stay unset, even if the arguments hold a whole patch.
    if (bytes > 0) expected.bytes = bytes;
    EXPECT_EQ(snapshot, expected) << c.name;
  }
}

// One accumulator is used throughout, so each step depends on the calls that the earlier ones
// added, named or removed.
TEST(ToolCallStatusAccumulatorTest, TracksCallsBytesAndNames) {
  LiveToolCallAccumulator accumulator;
  // Three characters, one of them three bytes long.
  EXPECT_EQ(accumulator.appendDelta("a\xe2\x82\xac" "b", std::nullopt, " one ").bytes, 5);
  // The delta alone created the call, without an `upsert` before it, and stored it under the
  // trimmed id.
  const AccumulatedLiveToolCall* one = accumulator["one"];
  ASSERT_NE(one, nullptr);
  // Lookup takes the id as it is, without trimming, and gives null when there is no such call.
  // `totalBytes` below does trim.
  EXPECT_EQ(accumulator[" one "], nullptr);
  EXPECT_EQ(one->name(), std::nullopt);
  EXPECT_EQ(one->argumentText(), "a\xe2\x82\xac" "b");
  // Called on the type: the status is the same for all accumulated calls.
  EXPECT_EQ(AccumulatedLiveToolCall::status(), "in_progress");
  EXPECT_EQ(accumulator.totalBytes(" one\t"), 5);
  EXPECT_TRUE(accumulator.hasSingleItem("one"));

  (void)accumulator.upsert(nullptr, std::nullopt, "one", "   ");
  // A blank name leaves the call nameless, a real one is stored trimmed, and an empty one later
  // does not erase it.
  EXPECT_EQ(accumulator["one"]->name(), std::nullopt);
  (void)accumulator.upsert(nullptr, std::nullopt, "one", " shell ");
  EXPECT_EQ(accumulator["one"]->name(), "shell");
  (void)accumulator.upsert(nullptr, std::nullopt, "one", "");
  EXPECT_EQ(accumulator["one"]->name(), "shell");

  const Json arguments = {{"command", "ls"}};
  (void)accumulator.upsert(&arguments, std::nullopt, "two", "shell");
  // Only streamed text counts as bytes, so a call that has nothing but arguments reports none, and
  // so does an empty id.
  EXPECT_EQ(accumulator.totalBytes("two"), std::nullopt);
  EXPECT_EQ(accumulator.totalBytes(""), std::nullopt);
  EXPECT_EQ(accumulator["two"]->arguments(), arguments);
  // Handing a call its own arguments back keeps them.
  (void)accumulator.upsert(&*accumulator["two"]->arguments(), std::nullopt, "two", "");
  // The pointer passed in leads to the very value being replaced, so clearing the old arguments
  // before reading the new ones would lose them.
  EXPECT_EQ(accumulator["two"]->arguments(), arguments);
  (void)accumulator.upsert(nullptr, std::nullopt, "two", "");
  // A null pointer means nothing new, not that the arguments are to be cleared.
  EXPECT_EQ(accumulator["two"]->arguments(), arguments);
  // True only if the given call is the one call there is; with "two" added it no longer holds for
  // "one".
  EXPECT_FALSE(accumulator.hasSingleItem("one"));
  EXPECT_EQ(accumulator.size(), 2u);

  // Removal does not trim the id either, and it tells whether a call was removed.
  EXPECT_FALSE(accumulator.remove(" two"));
  EXPECT_TRUE(accumulator.remove("two"));
  EXPECT_FALSE(accumulator.remove("two"));
  EXPECT_TRUE(accumulator.hasSingleItem("one"));
  EXPECT_FALSE(accumulator.hasSingleItem("two"));
  EXPECT_TRUE(accumulator.remove("one"));
  EXPECT_TRUE(accumulator.empty());
}

// Tests the functions on whole texts and arguments by themselves, since the streaming test below
// relies on them as its reference.
TEST(ToolCallStatusAccumulatorTest, PatchFunctions) {
  struct PathCase {
    const char* text;
    std::optional<std::string> path;
  };
  // The first header with a usable path wins; a blank path or /dev/null sends the search on. A
  // carriage return or line separator within the path spoils that header: after "lone\rreturn" the
  // result is "next". The marker must match exactly, with three asterisks and a space after the
  // colon.
  const std::vector<PathCase> paths = {
      {"*** Update File: a.py\n", "a.py"},
      {"*** Add File:  spaced name.txt  \r\n", "spaced name.txt"},
      {"*** Delete File: \n*** Update File: second\n", "second"},
      {"--- a/old.c\n+++ b/new.c\n", "old.c"},
      {"+++ b/only-new\n", "only-new"},
      {"--- /dev/null\n+++ b/created\n", "created"},
      {"*** Update File: lone\rreturn\n+++ b/next\n", "next"},
      {"*** Update File: para\xe2\x80\xa8" "graph\n", std::nullopt},
      {"*** Update File:a.py\n**** Update File: b\n", std::nullopt},
      {"*** Update File: \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const PathCase& c : paths) EXPECT_EQ(applyPatchPathFromText(c.text), c.path) << c.text;

  struct CountCase {
    const char* text;
    std::optional<PatchLineCounts> counts;
  };
  // Plain "+" and "-" lines do not count without a marker, and a marker without changed lines
  // gives nothing rather than 0 and 0. In the last row "--- dashes" stands inside a hunk, so it is
  // a removed line with the content "-- dashes" and not a file header.
  const std::vector<CountCase> counts = {
      {"+a\n-b\n", std::nullopt},  // no marker
      {"@@\n+a\n-b\n-c\n", PatchLineCounts{1, 2}},
      {"*** Add File: x\n+a\n", PatchLineCounts{1, 0}},
      {"*** Update File: x\n same\n", std::nullopt},
      {"@@ -1,2 +1,2 @@\r\n--- dashes\r\n+++ pluses\r\n", PatchLineCounts{1, 1}},
  };
  for (const CountCase& c : counts) EXPECT_EQ(applyPatchLineCountsFromText(c.text), c.counts) << c.text;
  // This function asks for no marker: the text that gave nothing in the first row above gives 1
  // and 1 here.
  EXPECT_EQ(diffLineCountsFromText("+a\n-b\n"), (PatchLineCounts{1, 1}));
  EXPECT_EQ(diffLineCountsFromText(" a\n"), std::nullopt);

  struct ArgumentCase {
    const char* name;
    Json arguments;
    std::optional<std::string> path;
    std::optional<std::string> text;
  };
  // The two searches differ in order. For a path, a map's own `path` comes first, then
  // `operation`, then the other values; for a text it is `patch`, `input`, `diff`, then the rest.
  // So the second row finds the path "early" but the text "late", which is simply the first text
  // met. Paths are trimmed, texts are not.
  const std::vector<ArgumentCase> arguments = {
      {"path and patch at the top", {{"path", " p "}, {"patch", "P"}}, "p", "P"},
      {"operation before other values", {{"other", {{"path", "late"}}}, {"operation", {{"path", "early"}}}},
       "early", "late"},
      {"patch, input, diff in that order", {{"diff", "D"}, {"input", "I"}, {"note", "N"}}, std::nullopt, "I"},
      {"blank texts are skipped, the text stays untrimmed", {{"patch", "  "}, {"x", {" keep "}}}, std::nullopt,
       " keep "},
      {"lists are searched in order, a text under any key is found in the end",
       Json::array({1, {{"path", "first"}}, {{"path", "second"}}}), "first", "first"},
      {"a blank path goes on to the operation", {{"path", ""}, {"operation", {{"path", "op"}}}}, "op", "op"},
      {"no text at all", {{"n", 1}, {"b", true}}, std::nullopt, std::nullopt},
  };
  for (const ArgumentCase& c : arguments) {
    EXPECT_EQ(applyPatchPathFromArguments(c.arguments), c.path) << c.name;
    const auto text = applyPatchTextFromArguments(c.arguments);
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text) << c.name;
  }

  const Json withBoth = {{"path", "a.py"}, {"patch", "*** Begin Patch\n*** Update File: b.py\n+x\n"}};
  // The path comes from the arguments although the patch names b.py, while the counts come from
  // the patch.
  EXPECT_EQ(applyPatchStatusInfo(&withBoth, std::nullopt), (ApplyPatchStatusInfo{"a.py", PatchLineCounts{1, 0}}));
  EXPECT_EQ(applyPatchStatusInfo(nullptr, "*** Update File: c.py\n"), (ApplyPatchStatusInfo{"c.py", std::nullopt}));
  // With neither a path nor counts there is no info, which is what lets an ordinary call keep its
  // default label.
  EXPECT_EQ(applyPatchStatusInfo(nullptr, "just words"), std::nullopt);
}

// Searching a map's "operation" (or "patch") before its other values must
// not search it again with them: that would double the work at every depth.
TEST(ToolCallStatusAccumulatorTest, DeepArgumentsAreSearchedOnce) {
  // Each level adds two maps, an outer one with only `operation` and an inner one with an empty
  // `patch` beside `operation`. The empty `patch` makes the text search fail on a preferred key
  // first and then go on to the other.
  const auto nested = [](int levels) {
    // Built by moves alone: a copy of a deep value recurses through it, and
    // a map copies its entries when it grows, so the deep one goes in last.
    Json deep = "*** Begin Patch\n*** Update File: deep.py\n+x\n";
    for (int level = 0; level < levels; ++level) {
      Json outer = Json::object();
      outer["patch"] = Json::object();
      outer["operation"] = std::move(deep);
      deep = Json::object();
      deep["operation"] = std::move(outer);
    }
    return deep;
  };
  const Json deep = nested(100000);
  // No map has a `path` key, so the search must go through all 200,000 maps before it can say so.
  // The path inside the patch text is not looked at here.
  EXPECT_EQ(applyPatchPathFromArguments(deep), std::nullopt);
  const auto text = applyPatchTextFromArguments(deep);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("*** Begin Patch"));

  // A shallower value for the way through the accumulator. The patch at the bottom must still give
  // its path and its one added line.
  const Json arguments = nested(500);
  LiveToolCallAccumulator accumulator;
  EXPECT_EQ(accumulator.upsert(&arguments, kLabel, "deep", "apply_patch"),
            (Snapshot{"Editing deep.py", std::nullopt, 1, 0}));
}

struct StreamCase {
  const char* name;
  std::string text;
};

// Makes the fixtures anew on each call, which runs git, diff and node. An empty text here would
// mean that a fixture failed; the streaming test checks for that.
std::vector<StreamCase> realPatches() {
  const test::GitDiffFixture git = test::makeGitDiffFixture();
  const test::DiffUFixture diffU = test::makeDiffUFixture();
  // An envelope that begins with white space beyond ASCII (no-break space,
  // ideographic space, byte order mark) and edits text beyond ASCII.
  const std::string envelope =
      "\xc2\xa0\xe3\x80\x80\xef\xbb\xbf\n*** Begin Patch\r\n*** Update File: docs/caf\xc3\xa9.md\r\n@@ ## Men\xc3\xbc\n"
      "-cr\xc3\xa8me \xe2\x82\xac 3\n+cr\xc3\xa8me \xe2\x82\xac 4\n \xe2\x80\xa8 kept\n*** Add File: new\xe2\x80\xa9.txt\n"
      "+hello\n*** End Patch";
  // The second entry puts "\r" before every line feed, also in the file whose lines already end in
  // "\r\n", so that text has "\r\r\n" as well.
  return {{"git diff", git.diff},
          {"git diff with CRLF", test::withCrlfLineBreaks(git.diff)},
          {"diff -ruN", diffU.diff},
          {"envelope", envelope}};
}

// Pieces of 1 to 40 bytes, cut anywhere: inside characters, between "\r"
// and "\n", inside markers and headers. Seed 0 cuts after every byte.
std::vector<std::string_view> randomPieces(std::string_view text, unsigned seed) {
  // Seeded with a fixed number, so a failure that names its seed can be repeated with the same
  // cuts.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(1, seed == 0 ? 1 : 40);
  // The pieces are views into the given text, which must outlive them.
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size();) {
    // The last piece is cut to what is left. A length is at least 1, so the loop moves on each
    // time, and the pieces joined give the text again.
    const std::size_t n = std::min(length(random), text.size() - at);
    pieces.push_back(text.substr(at, n));
    at += n;
  }
  return pieces;
}

TEST(ToolCallStatusAccumulatorTest, StreamedTextGivesWhatTheWholeTextGives) {
  struct Tool {
    const char* name;
    Json arguments;
  };
  // One tool for each way to a patch label: by name alone, by a marker in the text with the path
  // taken from the arguments, by text in the `diff` value, and by a marker with nothing else
  // known.
  const std::vector<Tool> tools = {
      {"apply_patch", nullptr},
      {"write_file", Json{{"path", "given.txt"}}},
      {"diff_apply", Json{{"diff", {{"note", "text"}}}}},
      {"shell", nullptr},
  };
  for (const StreamCase& patch : realPatches()) {
    // An empty text yields no pieces, and the loops below would then pass without having compared
    // anything.
    ASSERT_FALSE(patch.text.empty()) << patch.name;
    for (unsigned seed = 0; seed <= 3; ++seed) {
      StreamedPatchText streamed;
      std::size_t end = 0;
      for (const std::string_view piece : randomPieces(patch.text, seed)) {
        streamed.append(piece);
        end += piece.size();
        // Compares after every piece and not just at the end, since the status is shown while the
        // text is still arriving. A wrong state would carry over to later pieces, so the first
        // difference ends the test.
        ASSERT_EQ(streamed.facts(), patchTextFacts(std::string_view(patch.text).substr(0, end)))
            << patch.name << ", seed " << seed << ", after " << end;
      }
      for (const Tool& tool : tools) {
        const Json* arguments = tool.arguments.is_null() ? nullptr : &tool.arguments;
        LiveToolCallAccumulator accumulator;
        (void)accumulator.upsert(arguments, kLabel, "call", tool.name);
        end = 0;
        // The shift by 10 gives the accumulator other cuts than the reader above got. It also
        // means that cutting after every byte is done only for the reader, because seed 0 becomes
        // 10 here.
        for (const std::string_view piece : randomPieces(patch.text, seed + 10)) {
          const Snapshot snapshot = accumulator.appendDelta(piece, kLabel, "call");
          end += piece.size();
          const std::string_view soFar = std::string_view(patch.text).substr(0, end);
          const std::optional<std::string> name = tool.name;
          // The number of bytes so far is the length of the prefix, so the expected snapshot needs
          // nothing from the accumulator itself.
          ASSERT_EQ(snapshot, wholeTextSnapshot(name, arguments, soFar, std::int64_t(end), kLabel))
              << patch.name << ", " << tool.name << ", seed " << seed << ", after " << end;
        }
      }
    }
  }
}

// The counts of a whole streamed diff, against two readers that know
// nothing of ours.
TEST(ToolCallStatusAccumulatorTest, CountsAgreeWithGitAndParseDiff) {
  const test::GitDiffFixture git = test::makeGitDiffFixture();
  const test::FileCounts gitTotal = test::totalOf(git.numstat);
  // The two outside readers must agree with each other first; otherwise their total would be no
  // measure for ours.
  EXPECT_EQ(test::totalOf(git.parseDiff), gitTotal);
  const test::DiffUFixture diffU = test::makeDiffUFixture();
  EXPECT_EQ(diffU.parseDiffTotal, diffU.numstatTotal);
  // Two readers that both found nothing would agree as well, with zero.
  ASSERT_GT(diffU.numstatTotal.added, 0);

  struct Case {
    const char* name;
    std::string text;
    test::FileCounts expected;
  };
  // Changing the line breaks changes no line's kind, so the CRLF text is held to the same total as
  // the original.
  const std::vector<Case> cases = {
      {"git diff", git.diff, gitTotal},
      {"git diff with CRLF", test::withCrlfLineBreaks(git.diff), gitTotal},
      {"diff -ruN", diffU.diff, diffU.numstatTotal},
  };
  for (const Case& c : cases) {
    LiveToolCallAccumulator accumulator;
    (void)accumulator.upsert(nullptr, kLabel, "call", "apply_patch");
    Snapshot snapshot;
    for (const std::string_view piece : randomPieces(c.text, 7)) snapshot = accumulator.appendDelta(piece, kLabel, "call");
    // Guards the dereferences below: counts that were never found are a failure of their own, not
    // a zero.
    ASSERT_TRUE(snapshot.linesAdded && snapshot.linesRemoved) << c.name;
    EXPECT_EQ((test::FileCounts{*snapshot.linesAdded, *snapshot.linesRemoved}), c.expected) << c.name << "\n" << c.text;
    // Bytes follow the text as sent, so the CRLF case has more of them than the plain diff
    // although the line counts are equal.
    EXPECT_EQ(snapshot.bytes, std::int64_t(c.text.size()));
  }
}

}  // namespace
}  // namespace tandrel::chat
