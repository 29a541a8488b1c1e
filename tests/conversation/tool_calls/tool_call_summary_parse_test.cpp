/*
 * Table-driven tests that feed shell lines, token lists and JSON values to the command parser and
 * compare the whole ordered result, so a missing, extra or reordered command fails. Most tables go
 * through one helper, which runs each line through two entry points; JSON values and token vectors
 * are checked directly. The later tests build their input in loops to pin the limit on the working
 * directory and the handling of megabyte-long scripts. The tests share no state and can run in any
 * order.
 */
#include "conversation/tool_calls/tool_call_summary_parse.h"

#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace test;
using Commands = std::vector<ParsedCommand>;

// The line is a std::string rather than a C string because one row carries a NUL byte in the
// middle of a file name.
struct ParseCase {
  std::string line;
  Commands expected;
};

// Uses EXPECT, so one failing row does not hide the rows after it. The trace adds the input line
// to the failure message, since all rows fail at the same two source lines.
void expectParsed(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parseCommandLine(c.line), c.expected);
    // A text value of a tool call reads exactly like the command line.
    EXPECT_EQ(parseToolCommand(Json(c.line)), c.expected);
  }
}

// Input without a single word gives an empty list, not an unknown command. Quoted empty words
// count as nothing here, so '' "" ends like a blank line.
TEST(ParseToolCommandTest, EmptyCommandsAndBareConnectors) {
  expectParsed({
      {"", {}},
      {" \t\n ", {}},
      {"'' \"\"", {}},
      {";", {}},
      {"&& ; || |", {}},
  });
}

// A relative cd is appended to the current directory and an absolute one replaces it: /srv then
// app gives /srv/app, while /a then /b gives /b. Paths are joined as text and never normalised, so
// a/ with ../b stays a/../b. An absolute file path, including a drive or a double-backslash path,
// ignores the directory. A cd with no operand, or with only - or --, leaves the directory as it
// was, and of several operands the last one counts.
TEST(ParseToolCommandTest, WorkingDirectoryFollowsCd) {
  expectParsed({
      {"cd src && cat main.rs", {read("cat main.rs", "main.rs", "src/main.rs")}},
      {"cd /srv && cd app && head -n 5 README", {read("head -n 5 README", "README", "/srv/app/README")}},
      {"cd a/ && cat ../b", {read("cat ../b", "b", "a/../b")}},
      {"cd /x && cat /etc/hosts", {read("cat /etc/hosts", "hosts", "/etc/hosts")}},
      {R"(cd C:\\repo && cat f)", {read("cat f", "f", "C:\\repo/f")}},
      {R"(cd /x && cat C:\\y\\z.txt)", {read(R"(cat 'C:\y\z.txt')", "z.txt", "C:\\y\\z.txt")}},
      {R"(cd /x && cat \\\\srv\\share)", {read(R"(cat '\\srv\share')", "share", R"(\\srv\share)")}},
      {"cd x && cd - && cat f", {read("cat f", "f", "x/f")}},
      {"cd -L x && cat f", {read("cat f", "f", "x/f")}},
      {"cd -- -odd && cat f", {read("cat f", "f", "-odd/f")}},
      {"cd x && cd -- && cat f", {read("cat f", "f", "x/f")}},
      {"cd x y && cat f", {read("cat f", "f", "y/f")}},
      {"cd && cat f", {read("cat f", "f", "f")}},
      {"cd /a; cd /b; cat f", {read("cat f", "f", "/b/f")}},
      // Only reads carry the directory.
      {"cd src && ls lib && rg foo", {list("ls lib", "lib"), search("rg foo", "foo")}},
      {"cd build", {}},
  });
}

// Outside a shell wrapper a pipe into a filter turns the whole line into one unknown, whose text
// is the tokens joined again, hence the quoted '|'. Equal neighbours collapse into one command,
// but only neighbours: a, a, b, a gives a, b, a.
TEST(ParseToolCommandTest, PlainCommandLinesKeepFilterStages) {
  expectParsed({
      {"rg foo | head -n 5", {unknown("rg foo '|' head -n 5")}},
      {"cat f | wc -l", {unknown("cat f '|' wc -l")}},
      {"rg -n needle src && cat src/a.rs",
       {search("rg -n needle src", "needle", "src"), read("cat src/a.rs", "a.rs", "src/a.rs")}},
      {"cat a.txt && cat a.txt", {read("cat a.txt", "a.txt", "a.txt")}},
      {"cat a; cat a; cat b; cat a",
       {read("cat a", "a", "a"), read("cat b", "b", "b"), read("cat a", "a", "a")}},
      {"make test", {unknown("make test")}},
  });
}

// The words yes, no and y in front of a pipe are dropped when the rest is understood. If it is
// not, the unknown keeps the full line with the answer word, as for npm init. Other words such as
// ok get no such treatment.
TEST(ParseToolCommandTest, LeadingAnswerPipes) {
  expectParsed({
      {"yes | npm init", {unknown("yes '|' npm init")}},
      {"yes | cat f", {read("cat f", "f", "f")}},
      {"no | ls", {list("ls")}},
      {"y | rm -rf x", {unknown("y '|' rm -rf x")}},
      {"yes |", {unknown("yes '|'")}},
      {"ok | ls", {unknown("ok '|' ls")}},
  });
}

// Position decides what is dropped. A leading echo goes, but in "ls; echo done" the trailing one
// makes the whole line unknown. A true goes from either end as long as a known command remains;
// alone it is unknown. An nl without a file is dropped, and with a file it is a read.
TEST(ParseToolCommandTest, NoiseCommands) {
  expectParsed({
      {"echo start; ls", {list("ls")}},
      {"ls; echo done", {unknown("ls ';' echo done")}},
      {"echo a && echo b && ls", {list("ls")}},
      {"echo a && true", {unknown("echo a '&&' true")}},
      {"make test || true", {unknown("make test '||' true")}},
      {"ls && true", {list("ls")}},
      {"true", {unknown("true")}},
      {"echo hi", {unknown("echo hi")}},
      {"true && echo a && ls", {list("ls")}},
      {"nl -ba && cat f", {read("cat f", "f", "f")}},
      {"cat f && nl", {read("cat f", "f", "f")}},
      {"cat f && nl -ba g", {read("cat f", "f", "f"), read("nl -ba g", "g", "g")}},
      // A program that only reads as "cd" once its command text is split
      // again (the backslash escapes inside the quotes) is removed when it
      // is not last, and may expose an echo that then goes too.
      {R"(ls && c\\d x && cat f)", {list("ls"), read("cat f", "f", "f")}},
      {R"(ls && c\\d x)", {unknown(R"(ls '&&' 'c\d' x)")}},
      {R"(c\\d x && echo a && ls)", {list("ls")}},
      {R"(ls && true && c\\d x)", {unknown(R"(ls '&&' true '&&' 'c\d' x)")}},
  });
}

// Inside a wrapper the script is split again and filters are dropped, so "cat notes.txt | wc -l"
// is a plain read, unlike the same pipe on a bare line. An unknown shows the script text unchanged
// instead of rejoined tokens, so its connectors are unquoted. A script that is just a sed range
// piped to nl keeps its full text, even with a cd in front; once another command follows, the read
// shows only the sed part.
TEST(ParseToolCommandTest, ShellWrappers) {
  expectParsed({
      {"bash -lc 'cd /repo && rg -n needle'", {search("rg -n needle", "needle")}},
      {"bash -lc 'rg needle | head -n 20'", {search("rg needle", "needle")}},
      {"bash -lc 'sed -n 1,80p app.py | nl -ba'", {read("sed -n 1,80p app.py | nl -ba", "app.py", "app.py")}},
      {"bash -lc 'cd src && sed -n 1,20p main.rs | nl -ba'",
       {read("cd src && sed -n 1,20p main.rs | nl -ba", "main.rs", "src/main.rs")}},
      {"bash -lc 'sed -n 1,80p app.py; cat x'",
       {read("sed -n 1,80p app.py", "app.py", "app.py"), read("cat x", "x", "x")}},
      {"bash -lc 'cat notes.txt | wc -l'", {read("cat notes.txt", "notes.txt", "notes.txt")}},
      {"bash -lc 'cat f | sort | uniq -c | cut -f1 | tr a b | column | tee o | head -n 3'", {read("cat f", "f", "f")}},
      {"bash -lc 'cd build'", {}},
      {"bash -lc 'ls src'", {list("ls src", "src")}},
      // A one-stage script shows as its tokens joined again.
      {"bash -lc \"rg  -n   'a b'\"", {search("rg -n 'a b'", "a b")}},
      {"bash -lc 'ls;'", {list("ls ';'")}},
      {"/bin/BASH -c 'cat f'", {read("cat f", "f", "f")}},
      {"zsh -ec 'cat f'", {read("cat f", "f", "f")}},
      {"sh -x -c 'cat f'", {read("cat f", "f", "f")}},
      {"/usr/bin/sh/ -c 'cat f'", {read("cat f", "f", "f")}},
      {"bash --rcfile x 'cat f'", {unknown("x")}},
      {"bash script.sh arg", {unknown("bash script.sh arg")}},
      {"dash -c 'cat f'", {unknown("dash -c 'cat f'")}},
      {"bash -lc", {unknown("bash -lc")}},
      {"bash -l -c", {unknown("bash -l -c")}},
      {"bash -lc ''", {unknown("bash -lc")}},
      {"bash -lc ' '", {unknown(" ")}},
      {"bash -lc ';'", {unknown(";")}},
      {"bash -lc 'wc -l f'", {unknown("wc -l f")}},
      {"bash -lc 'echo ---; cat a; echo ---; cat b'", {unknown("echo ---; cat a; echo ---; cat b")}},
      {"bash -lc 'echo ---; cat a'", {read("cat a", "a", "a")}},
      {"bash -lc 'yes | cat f'", {read("cat f", "f", "f")}},
  });
}

// Whether a stage counts as a filter depends on its arguments. Without a file it disappears, and
// awk, tail or sed -n with a file becomes a read of its own. A head whose arguments are not
// accepted, such as -n five, makes the whole script unknown. The count rules differ: head takes +3
// but not ++3, while tail takes both.
TEST(ParseToolCommandTest, ConditionalFilterStages) {
  expectParsed({
      {"bash -lc 'rg x | awk 1'", {search("rg x", "x")}},
      {"bash -lc 'rg x | awk 1 data.csv'", {search("rg x", "x"), read("awk 1 data.csv", "data.csv", "data.csv")}},
      {"bash -lc 'rg x | head'", {search("rg x", "x")}},
      {"bash -lc 'rg x | head -5'", {search("rg x", "x")}},
      {"bash -lc 'rg x | head -c 10'", {search("rg x", "x")}},
      {"bash -lc 'rg x | head -n five'", {unknown("rg x | head -n five")}},
      {"bash -lc 'rg x | head -n +3'", {search("rg x", "x")}},
      {"bash -lc 'rg x | head -n ++3'", {unknown("rg x | head -n ++3")}},
      {"bash -lc 'rg x | tail -n ++3'", {search("rg x", "x")}},
      {"bash -lc 'rg x | tail -n +3 log'", {search("rg x", "x"), read("tail -n +3 log", "log", "log")}},
      {"bash -lc 'rg x | head -q -n 5'", {unknown("rg x | head -q -n 5")}},
      {"bash -lc \"rg x | sed 's/a/b/'\"", {search("rg x", "x")}},
      {"bash -lc 'rg x | sed -i s/a/b/ f'", {search("rg x", "x")}},
      {"bash -lc 'rg x | sed -n 5p'", {search("rg x", "x")}},
      {"bash -lc 'rg x | sed -n 5p f'", {search("rg x", "x"), read("sed -n 5p f", "f", "f")}},
      {"bash -lc 'ls | printf x'", {list("ls")}},
  });
}

// The program behind xargs is found by skipping the options of xargs and their values. If it
// rewrites text, as sed -i, perl -pi, ruby -i.bak or rg --replace do, the whole script is unknown
// so the edit stays visible. In "xargs -I sed -i" the word sed is the value of -I, not a program,
// so the stage is dropped as a filter.
TEST(ParseToolCommandTest, XargsStages) {
  expectParsed({
      {"bash -lc 'ls | xargs sed -i s/a/b/'", {unknown("ls | xargs sed -i s/a/b/")}},
      {"bash -lc 'rg --files | xargs grep -l needle'", {list("rg --files")}},
      {"bash -lc 'rg -l x | xargs perl -pi -e s/a/b/'", {unknown("rg -l x | xargs perl -pi -e s/a/b/")}},
      {"bash -lc 'rg -l x | xargs -n 1 ruby -i.bak f'", {unknown("rg -l x | xargs -n 1 ruby -i.bak f")}},
      {"bash -lc 'rg -l x | xargs -I {} rg --replace y x {}'", {unknown("rg -l x | xargs -I {} rg --replace y x {}")}},
      {"bash -lc 'rg -l x | xargs -0 sed --in-place s/a/b/'", {unknown("rg -l x | xargs -0 sed --in-place s/a/b/")}},
      {"bash -lc 'rg -l x | xargs -- sed -i x'", {unknown("rg -l x | xargs -- sed -i x")}},
      {"bash -lc 'rg -l x | xargs -I {} cat {}'", {search("rg -l x", "x")}},
      {"bash -lc 'rg -l x | xargs -I sed -i'", {search("rg -l x", "x")}},
      {"bash -lc 'rg -l x | xargs'", {search("rg -l x", "x")}},
      {"bash -lc 'rg -l x | xargs --'", {search("rg -l x", "x")}},
      {"bash -lc 'rg -l x | xargs -P 4 rm'", {search("rg -l x", "x")}},
  });
}

// The text after -Command or -c becomes one unknown as it stands, so even "cat f" is not a read.
// Program and flag match in any letter case, and a directory in front of the program is ignored.
// Without script text, or with -File, the full command line is shown.
TEST(ParseToolCommandTest, PowerShellScriptsAreNotLookedInto) {
  expectParsed({
      {"pwsh -Command Get-ChildItem", {unknown("Get-ChildItem")}},
      {"powershell.exe -NoProfile -c 'Get-Content a.txt'", {unknown("Get-Content a.txt")}},
      {"PWSH.EXE -COMMAND 'cat f'", {unknown("cat f")}},
      {"C:/tools/pwsh.exe -c dir", {unknown("dir")}},
      {"pwsh -File x.ps1", {unknown("pwsh -File x.ps1")}},
      {"pwsh -Command", {unknown("pwsh -Command")}},
  });
}

TEST(ParseToolCommandTest, ListsAndOtherValues) {
  // Holds JSON instead of text, because these rows test how the type of the value itself is
  // handled.
  struct ValueCase {
    Json command;
    Commands expected;
  };
  // Elements that are not text become tokens in their JSON form: 5 turns into the file name 5, and
  // an object is quoted as one word. An empty element is kept and shown as '', whereas an empty
  // list gives no command.
  const std::vector<ValueCase> cases = {
      {Json::array({"bash", "-lc", "ls src"}), {list("ls src", "src")}},
      {Json::array({"cat", "my file.txt"}), {read("cat 'my file.txt'", "my file.txt", "my file.txt")}},
      // List elements are tokens as they are: never split again.
      {Json::array({"rg", "a|b", "src"}), {search("rg 'a|b' src", "a|b", "src")}},
      {Json::array({"cd src && cat x"}), {unknown("'cd src && cat x'")}},
      {Json::array({"ls", "|", "wc"}), {unknown("ls '|' wc")}},
      {Json::array({"cat", 5}), {read("cat 5", "5", "5")}},
      {Json::array({"echo", true, nullptr, 1.5, 2.0, Json::object({{"a", 1}})}),
       {unknown(R"(echo true null 1.5 2.0 '{"a":1}')")}},
      {Json::array({"pwsh", "-c", "Get-Item"}), {unknown("Get-Item")}},
      {Json::array(), {}},
      {Json::array({""}), {unknown("''")}},
      {Json(42), {unknown("42")}},
      {Json(nullptr), {unknown("null")}},
      {Json::object({{"cmd", "ls"}}), {unknown(R"('{"cmd":"ls"}')")}},
  };
  for (const auto& c : cases) {
    // The value is not text, so its JSON form serves as the trace.
    SCOPED_TRACE(json::dump(c.command));
    EXPECT_EQ(parseToolCommand(c.command), c.expected);
  }
  // The same tokens as the first row, passed without JSON, must give the same result.
  const std::vector<std::string> tokens = {"bash", "-lc", "ls src"};
  EXPECT_EQ(parseCommandTokens(tokens), (Commands{list("ls src", "src")}));
}

// An open quote ends with the text, and a backslash at the very end is kept as a character.
// Control bytes pass through unchanged. The last row gives explicit lengths, 7 and 3, because a
// literal alone would stop at the NUL.
TEST(ParseToolCommandTest, BadInputEndsInAResult) {
  expectParsed({
      {"cat 'my file", {read("cat 'my file'", "my file", "my file")}},
      {"cat f\\", {read("cat 'f\\'", "f", "f\\")}},
      {"bash -lc 'cat \"unclosed", {read("cat unclosed", "unclosed", "unclosed")}},
      {"bash -lc \\", {unknown("\\")}},
      {"&& cat f ||", {read("cat f", "f", "f")}},
      {std::string("cat \x01\x02 && ls \x7f"), {read("cat \x01\x02", "\x01\x02", "\x01\x02"), list("ls \x7f", "\x7f")}},
      {std::string("cat a\0b", 7), {read(std::string("cat a\0b", 7), std::string("a\0b", 3), std::string("a\0b", 3))}},
  });
}

// A longer working directory than the system takes is refused as a failed
// "cd" would be; it also keeps a script of many "cd"s and reads linear.
TEST(ParseToolCommandTest, WorkingDirectoryStopsAtTheLongestSystemPath) {
  // One slash and 4095 letters make 4096 characters, the longest directory still accepted.
  const std::string longest = "/" + std::string(4095, 'x');
  EXPECT_EQ(parseCommandLine("cd " + longest + " && cat f"), (Commands{read("cat f", "f", longest + "/f")}));
  // At 4097 characters the cd has no effect, and since no directory was set before, the path is
  // just f.
  EXPECT_EQ(parseCommandLine("cd " + longest + "x && cat f"), (Commands{read("cat f", "f", "f")}));
  // The limit applies to the joined path: 2 for /a, a slash and 4095 letters make 4098, so /a
  // stays in force.
  EXPECT_EQ(parseCommandLine("cd /a && cd " + longest.substr(1) + " && cat f"),
            (Commands{read("cat f", "f", "/a/f")}));

  std::string script;
  // The first cd gives one character and each later one adds two, so 2048 of them reach 4095 and
  // the other 952 are refused.
  for (int i = 0; i < 3000; ++i) script += "cd a; ";
  script += "cat f";
  const auto commands = parseCommandLine(script);
  // Stops the test here on a wrong count, because the first element is read below.
  ASSERT_EQ(commands.size(), 1u);
  std::string directory = "a";
  while (directory.size() + 2 <= 4096) directory += "/a";
  EXPECT_EQ(commands[0].path, directory + "/f");
}

TEST(ParseToolCommandTest, ScriptsOfAMebibyte) {
  constexpr std::size_t kMebibyte = 1 << 20;
  std::string reads;
  while (reads.size() < kMebibyte) reads += "cat a.txt && ";
  // Tens of thousands of equal reads collapse into one.
  EXPECT_EQ(parseCommandLine(reads + "cat a.txt"), (Commands{read("cat a.txt", "a.txt", "a.txt")}));

  std::string stages = "bash -lc '";
  for (int i = 0; stages.size() < kMebibyte; ++i) {
    const std::string n = std::to_string(i);
    // A round has at most 78 characters while the number has up to five digits, which gives over
    // 13000 rounds with two commands each, well above the 20000 checked below. The absolute cd
    // replaces the directory each time, so paths stay short.
    stages += "cd /r" + n + " && rg -n needle" + n + " lib | head -n 5; sed -n 1,9p f" + n + " | nl -ba; ";
  }
  stages += "'";
  const auto commands = parseCommandLine(stages);
  ASSERT_GT(commands.size(), 20000u);
  EXPECT_EQ(commands[0], search("rg -n needle0 lib", "needle0", "lib"));
  // The directory set before the search still applies after the semicolon.
  EXPECT_EQ(commands[1], read("sed -n 1,9p f0", "f0", "/r0/f0"));

  std::string unknowns;
  while (unknowns.size() < kMebibyte) unknowns += "echo x; true || ";
  // This local hides the unknown() builder for the rest of the test, so the kind is compared
  // instead.
  const auto unknown = parseCommandLine(unknowns);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].kind, ParsedCommandKind::unknown);

  // Inputs that are one huge token or nothing but connectors: the open quote and the backslashes
  // each give a single command, the pipes none.
  EXPECT_EQ(parseCommandLine("cat '" + std::string(kMebibyte, 'x')).size(), 1u);
  EXPECT_EQ(parseCommandLine(std::string(kMebibyte, '|')), Commands{});
  EXPECT_EQ(parseCommandLine(std::string(kMebibyte, '\\')).size(), 1u);
}

}  // namespace
}  // namespace tandrel::chat
