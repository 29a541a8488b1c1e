/*
 * Checks how a shell command is condensed into a listing, a search, a read or an unknown. Each
 * row's line goes through shlexSplit and summarizeMainTokens, and the whole ParsedCommand must
 * equal the expected one. The last test covers the equality and hash of ParsedCommand, the
 * equality being what the tables compare with.
 */
#include "conversation/tool_calls/tool_call_summary_commands.h"

#include "tool_call_summary_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace test;

struct CommandCase {
  std::string line;  // tokenised with shlexSplit
  // The command text is rebuilt from the tokens: quotes return only where needed, so '*.o' becomes
  // *.o while 'foo bar' keeps them.
  ParsedCommand expected;
};

void expectSummaries(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    // All rows fail at the same line below; the trace tells which command it was.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(summarizeMainTokens(shlexSplit(c.line)), c.expected);
  }
}

// Paths shrink to a telling part: build/out gives out, and ~/projects/app/src gives app because a
// final src is passed over. Flags with a value swallow the next word, so exa --sort name has no
// path.
TEST(SummarizeMainTokensTest, Listings) {
  expectSummaries({
      {"ls", list("ls")},
      {"ls -la ~/projects/app/src", list("ls -la ~/projects/app/src", "app")},
      {"ls -I '*.o' -w 80 --color=auto build/out", list("ls -I *.o -w 80 --color=auto build/out", "out")},
      {"ls --color always -- -weird", list("ls --color always -- -weird", "-weird")},
      {"eza --ignore-glob x -T docs", list("eza --ignore-glob x -T docs", "docs")},
      {"exa --sort name", list("exa --sort name")},
      {"tree -L 2 node_modules", list("tree -L 2 node_modules", "node_modules")},
      {"tree -P '*.h' -I test include", list("tree -P *.h -I test include", "include")},
      {"du -sh -d 1 --exclude .git .", list("du -sh -d 1 --exclude .git .", ".")},
      {"git ls-files", list("git ls-files")},
      {"git ls-files --exclude '*.o' src/app", list("git ls-files --exclude *.o src/app", "app")},
  });
}

// The first operand is the query, the second the path, and extra is ignored. With --files there is
// no query and the first operand is the path. Flag values must be skipped, or rg -g '*.md' needle
// would search for *.md.
TEST(SummarizeMainTokensTest, RipgrepAndSilverSearchers) {
  expectSummaries({
      {"rg -n 'foo bar' src/lib", search("rg -n 'foo bar' src/lib", "foo bar", "lib")},
      {"rg --files src", list("rg --files src", "src")},
      {"rg --files", list("rg --files")},
      {"rg -g '*.md' needle", search("rg -g *.md needle", "needle")},
      {"rg", search("rg", none)},
      {"rg -t cpp -C 3 --max-depth 2 TODO . extra", search("rg -t cpp -C 3 --max-depth 2 TODO . extra", "TODO", ".")},
      // Value flags written with "=" are dropped whole, and so are flags after "--".
      {"rg --glob=*.h -- -pattern dir", search("rg --glob=*.h -- -pattern dir", "dir")},
      {"rga invoice docs/", search("rga invoice docs/", "invoice", "docs")},
      {"ripgrep-all --files pdfs", list("ripgrep-all --files pdfs", "pdfs")},
      {"ag -G '\\.py$' import lib", search("ag -G .py$ import lib", "import", "lib")},
      {"ack --ignore-dir vendor needle", search("ack --ignore-dir vendor needle", "needle")},
      {"pt -i word src/x.go", search("pt -i word src/x.go", "word", "x.go")},
  });
}

// Once -e or -f supplies the query, operands are paths: grep -e foo -e bar file.txt keeps foo and
// the path file.txt. Unlike with rg, -v after -- is an operand and becomes the query.
TEST(SummarizeMainTokensTest, GrepLikes) {
  expectSummaries({
      {"grep -rn needle .", search("grep -rn needle .", "needle", ".")},
      {"grep -e foo -e bar file.txt", search("grep -e foo -e bar file.txt", "foo", "file.txt")},
      {"grep -f patterns.txt src/a.c", search("grep -f patterns.txt src/a.c", "patterns.txt", "a.c")},
      {"grep -C 2 -m 5 --after-context 1 x y z", search("grep -C 2 -m 5 --after-context 1 x y z", "x", "y")},
      {"grep -- -v file", search("grep -- -v file", "-v", "file")},
      {"grep -e", search("grep -e", none)},
      {"egrep 'a|b' log", search("egrep 'a|b' log", "a|b", "log")},
      {"fgrep -i word", search("fgrep -i word", "word")},
      {"git grep needle lib", search("git grep needle lib", "needle", "lib")},
      {"git grep -n -e TODO -- src/core", search("git grep -n -e TODO -- src/core", "TODO", "core")},
      {"git status", unknown("git status")},
      {"git", unknown("git")},
  });
}

// find is a search when a test such as -name has a value, else a listing. Its path is the first
// word that is not a flag, ! or parenthesis, so find -name x has x as both query and path. For fd,
// a lone src/ or .. is a path, but config is a query.
TEST(SummarizeMainTokensTest, FindAndFd) {
  expectSummaries({
      {"find . -name '*.md'", search("find . -name *.md", "*.md", ".")},
      {"find src -type f", list("find src -type f", "src")},
      {"find ! -path x", search("find ! -path x", "x", "x")},
      {"find -name x", search("find -name x", "x", "x")},
      {"find ( -iname '*.h' ) lib", search("find ( -iname *.h ) lib", "*.h", "*.h")},
      {"find . -regex", list("find . -regex", ".")},
      {"find", list("find")},
      {"fd config", search("fd config", "config")},
      {"fd src/", list("fd src/", "src")},
      {"fd ..", list("fd ..", "..")},
      {"fd -e rs -t f", list("fd -e rs -t f")},
      {"fd -e rs main crates/app", search("fd -e rs main crates/app", "main", "app")},
  });
}

// Exactly one file must remain once flag values are set aside. In batcat --theme x the x belongs
// to the flag, so none is left and the command is unknown.
TEST(SummarizeMainTokensTest, Readers) {
  expectSummaries({
      {"cat -n notes.txt", read("cat -n notes.txt", "notes.txt", "notes.txt")},
      {"cat a.txt b.txt", unknown("cat a.txt b.txt")},
      {"cat", unknown("cat")},
      {"more src/app/README", read("more src/app/README", "README", "src/app/README")},
      {"bat --style plain --line-range 1:40 src/main.rs",
       read("bat --style plain --line-range 1:40 src/main.rs", "main.rs", "src/main.rs")},
      {"batcat --theme x", unknown("batcat --theme x")},
      {"less -p pattern log.txt", read("less -p pattern log.txt", "log.txt", "log.txt")},
      {"less a b", unknown("less a b")},
      {"nl -ba file.txt", read("nl -ba file.txt", "file.txt", "file.txt")},
      {"nl -s : -w 3 lib/src/x.py", read("nl -s : -w 3 lib/src/x.py", "x.py", "lib/src/x.py")},
      {"nl -ba", unknown("nl -ba")},
  });
}

// A read needs a count given with -n, or no count; -50, -c and -f make the command unknown. The
// count must be a number, blanks and hex allowed. head accepts one leading +, tail two.
TEST(SummarizeMainTokensTest, HeadAndTail) {
  expectSummaries({
      {"head -n 50 README.md", read("head -n 50 README.md", "README.md", "README.md")},
      {"head README.md", read("head README.md", "README.md", "README.md")},
      {"head -n5 a.log", read("head -n5 a.log", "a.log", "a.log")},
      {"head -n 0x10 -v a.log", read("head -n 0x10 -v a.log", "a.log", "a.log")},
      {"head -n ' 7 ' a", read("head -n ' 7 ' a", "a", "a")},
      {"head -50 README.md", unknown("head -50 README.md")},
      {"head -c 100 x", unknown("head -c 100 x")},
      {"head -n +5 x", read("head -n +5 x", "x", "x")},
      {"head -n ++5 x", unknown("head -n ++5 x")},
      {"head -n five x", unknown("head -n five x")},
      {"head -n 5", unknown("head -n 5")},
      {"head", unknown("head")},
      {"tail -n +20 app.log", read("tail -n +20 app.log", "app.log", "app.log")},
      {"tail -n+20 app.log", read("tail -n+20 app.log", "app.log", "app.log")},
      {"tail -n ++20 app.log", read("tail -n ++20 app.log", "app.log", "app.log")},
      {"tail -f app.log", unknown("tail -f app.log")},
  });
}

// awk's first operand is its program unless -f names one, so awk '{print}' has no data file. sed
// needs -n, a script like 5p or 10,20p, and a file, in either order; in sed -n 5p 6p the first
// match is the script and 6p the file.
TEST(SummarizeMainTokensTest, AwkAndSed) {
  expectSummaries({
      {"awk '{print $1}' data.csv", read("awk '{print $1}' data.csv", "data.csv", "data.csv")},
      {"awk -f prog.awk data.csv", read("awk -f prog.awk data.csv", "data.csv", "data.csv")},
      {"awk -F , -v n=2 '{print $n}' out/t.csv", read("awk -F , -v n=2 '{print $n}' out/t.csv", "t.csv", "out/t.csv")},
      {"awk '{print}'", unknown("awk {print}")},
      {"awk", unknown("awk")},
      {"sed -n '10,20p' main.c", read("sed -n 10,20p main.c", "main.c", "main.c")},
      {"sed -n 5p", unknown("sed -n 5p")},
      {"sed 's/a/b/' f", unknown("sed s/a/b/ f")},
      {"sed -n -e 5p f.txt", read("sed -n -e 5p f.txt", "f.txt", "f.txt")},
      {"sed -n '$p' f", unknown("sed -n $p f")},
      {"sed -n p f", unknown("sed -n p f")},
      {"sed -n 1,2,3p f", unknown("sed -n 1,2,3p f")},
      {"sed -n 1,p f", unknown("sed -n 1,p f")},
      {"sed -n f 5p", read("sed -n f 5p", "f", "f")},
      {"sed -n 5p 6p", read("sed -n 5p 6p", "6p", "6p")},
  });
}

// Only the code after the first -c is searched for directory walks such as os.walk or glob.
// Program names must match exactly, so RG is unknown.
TEST(SummarizeMainTokensTest, PythonWalkersAndTheRest) {
  expectSummaries({
      {"python3 -c 'import os; print(os.listdir())'", list("python3 -c 'import os; print(os.listdir())'")},
      {"python -c 'import glob; glob.glob(\"*\")'", list("python -c 'import glob; glob.glob(\"*\")'")},
      {"python3.11 -c 'from pathlib import Path; Path(\".\").rglob(\"*\")'",
       list("python3.11 -c 'from pathlib import Path; Path(\".\").rglob(\"*\")'")},
      {"python2.7 -c 'os.walk(1)'", list("python2.7 -c os.walk(1)")},
      {"python3 script.py", unknown("python3 script.py")},
      {"python3 -c", unknown("python3 -c")},
      {"python3 -c 'print(1)' -c 'os.walk(1)'", unknown("python3 -c print(1) -c os.walk(1)")},
      {"python4 -c 'os.walk(1)'", unknown("python4 -c os.walk(1)")},
      {"/usr/bin/rg needle", unknown("/usr/bin/rg needle")},
      {"RG needle", unknown("RG needle")},
      {"make test", unknown("make test")},
  });
  // No token exists here to pick a handler by, yet the call must still return.
  EXPECT_EQ(summarizeMainTokens({}), unknown(""));
}

// Rows that read only up to the first connector; the others read it all.
TEST(SummarizeMainTokensTest, ConnectorsInsideASimpleCommand) {
  // The rebuilt text keeps all tokens and quotes the connector; only the operands stop at it. So
  // rg needle | head has no path, while ls takes | as its path.
  expectSummaries({
      {"rg needle | head", search("rg needle '|' head", "needle")},
      {"grep x f ; y", search("grep x f ';' y", "x", "f")},
      {"find . && -name q", list("find . '&&' -name q", ".")},
      {"awk 1 f || x", read("awk 1 f '||' x", "f", "f")},
      {"ls | x", list("ls '|' x", "|")},
  });
}

TEST(ParsedCommandTest, EqualityAndHashCoverAllFields) {
  const ParsedCommand base = read("cat a", "a", "a");
  // Where an entry differs in a single field, leaving that field out of == or the hash fails its
  // row.
  const std::vector<ParsedCommand> others = {
      search("cat a", none, "a"), read("cat b", "a", "a"), read("cat a", "b", "a"),
      read("cat a", "a", "b"),    [&] { auto c = base; c.query = "a"; return c; }(),
      [&] { auto c = base; c.name.reset(); return c; }(),
  };
  const std::hash<ParsedCommand> hash;
  EXPECT_EQ(base, read("cat a", "a", "a"));
  EXPECT_EQ(hash(base), hash(read("cat a", "a", "a")));
  for (const auto& other : others) {
    EXPECT_NE(base, other);
    // Unequal values may share a hash in general, so this holds just for these fixed ones.
    EXPECT_NE(hash(base), hash(other));
  }
  // An empty path and an absent one must hash differently.
  EXPECT_NE(hash(list("ls", std::string())), hash(list("ls")));
}

}  // namespace
}  // namespace tandrel::chat
