/*
 * Checks how shell command lines are cut into tokens, joined again and searched for operands, and
 * how a path is shortened for display. Tables of worked cases fix the exact results. Two further
 * tests compare with outside tokenisers: seeded generators make the input, a helper script gets it
 * as one JSON list, and its answer, a JSON list of token lists, is compared index by index.
 * Without python3 both of these tests skip themselves before comparing anything.
 */
#include "conversation/tool_calls/tool_call_summary_tokens.h"

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using Tokens = std::vector<std::string>;
using Views = std::vector<std::string_view>;

TEST(ShlexSplitTest, QuotesEscapesAndConnectors) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  // Doubled connectors are matched first, from the left, so "a|||b" gives "||" and then "|". A
  // lone & does not split a word: "a&b" stays whole, and "a & b" is split by its spaces. An
  // escaped connector comes out as bare text, so the ";" from "\;" looks just like a real one.
  const std::vector<Case> cases = {
      {R"(echo a\ b)", {"echo", "a b"}},
      {R"('it'"'"'s')", {"it's"}},
      {R"("unclosed)", {"unclosed"}},
      {R"('runs to the end)", {"runs to the end"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("a|b;c&&d")", {"a|b;c&&d"}},
      {R"(rg "foo bar"|head)", {"rg", "foo bar", "|", "head"}},
      {"a&&b", {"a", "&&", "b"}},
      {"a & b", {"a", "&", "b"}},
      {"a&b >out 2>&1", {"a&b", ">out", "2>&1"}},
      {"a||b|c;d", {"a", "||", "b", "|", "c", ";", "d"}},
      {"a|||b", {"a", "||", "|", "b"}},
      {";;", {";", ";"}},
      {"&&&", {"&&", "&"}},
      // Empty quotes give no token, but join a neighbouring piece.
      {"x '' y \"\"", {"x", "y"}},
      {"a''b", {"ab"}},
      {"", {}},
      {" \t\n", {}},
      // A backslash escapes inside single quotes too; a trailing one stays.
      {R"('a\'b')", {"a'b"}},
      {R"('a\\b')", {R"(a\b)"}},
      {R"("a\"b")", {"a\"b"}},
      {R"(a\|b \;)", {"a|b", ";"}},
      {R"(a\)", {R"(a\)"}},
      {R"(\)", {R"(\)"}},
      {"'open\\", {"open\\"}},
      // Unicode white space splits; a zero-width space is no white space.
      {"a\u00a0b\u3000c\ufeffd\u2028e\u0085f\u2009g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"a\u200bb", {"a\u200bb"}},
      {"a\tb\nc\r\vd\fe", {"a", "b", "c", "d", "e"}},
      {"\\\u00a0x", {"\u00a0x"}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
      {"caf\xc3\xa9 \xff\xfe", {"caf\xc3\xa9", "\xff\xfe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shlexSplit(c.text), c.tokens);
  }
}

TEST(ShlexJoinTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    Tokens tokens;
    std::string text;
  };
  // Tokens that are empty or hold white space, quotes, backslashes or connector characters are put
  // in single quotes. A single quote inside closes the quoting, adds "'" in double quotes and
  // opens it again. Characters such as $, * and # stay bare, so a shell would still act on them.
  const std::vector<Case> cases = {
      {{"a b", "it's", "", "|"}, R"('a b' 'it'"'"'s' '' '|')"},
      {{"rg", "-n", "foo", "src/lib"}, "rg -n foo src/lib"},
      {{"$HOME", "*.md", "~/x", "a=b", "#c"}, "$HOME *.md ~/x a=b #c"},
      {{R"(a\b)", "&", "x;y", "\"q\"", "||"}, R"('a\b' '&' 'x;y' '"q"' '||')"},
      {{"a\u00a0b", "tab\there"}, "'a\u00a0b' 'tab\there'"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shlexJoin(c.tokens), c.text);
  }
}

TEST(ShortDisplayPathTest, LastMeaningfulSegment) {
  // A last segment such as src, build or dist is passed over while a better one stands before it:
  // "./app/src/" gives "app". When no other segment is left, as in "src/build/", the whole path is
  // shown without its trailing slash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lib/src", "lib"},       {"./app/src/", "app"},   {"src/main.rs", "main.rs"},
      {"src", "src"},           {"/", ""},               {"", ""},
      {"node_modules", "node_modules"},                  {"build/dist", "build/dist"},
      {"src/build/", "src/build"},                       {"~/projects/app/src", "app"},
      {"C:\\repo\\src\\", "repo"},                       {"a//b//", "b"},
      {".", "."},               {"./", "."},             {"..", ".."},
  };
  for (const auto& [path, shown] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(shortDisplayPath(path), shown);
  }
}

TEST(OperandScannersTest, ValueFlagsDashDashAndLongAssignments) {
  constexpr std::string_view kGlob[] = {"-g", "-I"};
  // Here -g takes "*.md" with it, --glob=x carries its own value and goes alone, and "--" goes too
  // but makes "-v" after it an operand. The flag -n is not in kGlob, so "needle" is not taken for
  // its value.
  const Tokens tokens = {"-g", "*.md", "-n", "needle", "--glob=x", "dir", "--", "-v", "x"};
  EXPECT_EQ(skipFlagValues(tokens, kGlob), (Views{"-n", "needle", "dir", "-v", "x"}));
  EXPECT_EQ(positionalOperands(tokens, kGlob), (Views{"needle", "dir", "-v", "x"}));
  EXPECT_EQ(firstNonFlagOperand(tokens, kGlob), "needle");
  // Several operands remain, and the single form gives nothing rather than the first.
  EXPECT_EQ(singleNonFlagOperand(tokens, kGlob), std::nullopt);
  // "pat" belongs to -I and a lone "-" does not count, which leaves "one" as the single operand.
  EXPECT_EQ(singleNonFlagOperand(Tokens{"-I", "pat", "-", "one"}, kGlob), "one");
  // A value flag as the last token takes nothing with it.
  EXPECT_EQ(skipFlagValues(Tokens{"a", "-g"}, kGlob), Views{"a"});
  // Only the first "--" ends the flags; the second is an ordinary operand.
  EXPECT_EQ(positionalOperands(Tokens{"--", "--"}, kGlob), Views{"--"});
  EXPECT_EQ(firstNonFlag(Tokens{"-a", "-b"}), std::nullopt);
  EXPECT_EQ(firstNonFlag(Tokens{"-a", "x", "y"}), "x");
  // The cut falls before the first connector, leaving "a" and "b". A lone & is no cut, so the next
  // list keeps its three tokens.
  EXPECT_EQ(trimAtConnector(Tokens{"a", "b", "|", "c", ";"}).size(), 2u);
  EXPECT_EQ(trimAtConnector(Tokens{"a", "&", "b"}).size(), 3u);
}

// Command lines from pieces all three tokenisers read alike: words of plain
// characters, backslash escapes outside quotes, single quotes without
// backslashes, double quotes with only \" and \\ escapes, white space runs
// and lone connectors.
class CommandLineGenerator final {
public:
  explicit CommandLineGenerator(unsigned seed) : random_(seed) {}

  // Pieces of a word are joined with nothing between them, so one token can mix bare, escaped and
  // quoted text.
  std::string line() {
    std::string out;
    const int words = pick(1, 7);
    for (int w = 0; w < words; ++w) {
      if (w > 0) out += separator();
      const int pieces = pick(1, 3);
      for (int p = 0; p < pieces; ++p) out += piece();
    }
    return out;
  }

private:
  // Both ends are included, hence the minus one in oneOf, whose list must not be empty.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <class T>
  const T& oneOf(const std::vector<T>& items) {
    return items[std::size_t(pick(0, int(items.size()) - 1))];
  }

  std::string separator() {
    // No lone & here: shlexSplit keeps "a&b" as one word.
    static const std::vector<std::string> kSeparators = {" ", "  ", "\t", "\n", " \t ", "|", " | ", "||",
                                                         " || ", "&&", " && ", ";", " ; "};
    return oneOf(kSeparators);
  }

  std::string plain(int length) {
    // The last two entries are whole UTF-8 sequences, so a length counts characters, not bytes.
    static const std::vector<std::string> kPlain = {"a", "b", "z", "R", "0", "7", ".", "_", "/", ",", ":",
                                                    "=", "+", "%", "@", "^", "~", "-", "\xc3\xa9", "\xe6\x97\xa5"};
    std::string out;
    for (int i = 0; i < length; ++i) out += oneOf(kPlain);
    return out;
  }

  std::string piece() {
    switch (pick(0, 4)) {
      case 0:
      case 1: return plain(pick(1, 5));
      case 2: {
        static const std::vector<std::string> kEscaped = {" ", "'", "\"", "|", ";", "&", "\\", "a", "$",
                                                          "#", "(", ">"};
        return "\\" + oneOf(kEscaped);
      }
      case 3: {
        static const std::vector<std::string> kInSingle = {" ", "\"", "|", ";", "&&", "$x", "*", "#", "(", "\\"};
        std::string out = "'" + plain(pick(0, 2));
        // A backslash inside single quotes is where this tokeniser differs.
        const std::string& extra = oneOf(kInSingle);
        if (extra != "\\") out += extra;
        // At least one plain character follows, so the quotes are never empty: Python's shlex
        // makes an empty token of '' where shlexSplit makes none.
        return out + plain(pick(1, 2)) + "'";
      }
      default: {
        static const std::vector<std::string> kInDouble = {" ", "'", "|", ";", "&", "\\\"", "\\\\", "#"};
        return "\"" + plain(pick(0, 2)) + oneOf(kInDouble) + plain(pick(1, 2)) + "\"";
      }
    }
  }

  // Every draw advances this state, so one more or one fewer changes all the lines after it.
  std::mt19937 random_;
};

std::vector<Tokens> tokenListsOf(const std::string& json) {
  std::vector<Tokens> lists;
  for (const Json& list : json::parse(json)) lists.push_back(list.get<Tokens>());
  return lists;
}

QByteArray jsonOf(const std::vector<std::string>& lines) {
  return QByteArray::fromStdString(json::dump(Json(lines)));
}

TEST(ShlexSplitTest, AgreesWithPythonShlexAndShellQuote) {
  CommandLineGenerator generator(20240611);
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back(generator.line());

  const std::string scripts = testing::sourceDir() + "/tests/conversation/tool_calls/";
  const auto python = testing::runInstalledProgram(
      "python3", {QString::fromStdString(scripts + "split_with_shlex.py"), "connectors"}, jsonOf(lines));
  // This must come before the exit code is checked, or a machine without python3 would fail
  // instead of skipping.
  if (python.err == "python3 is not installed") GTEST_SKIP() << python.err;
  ASSERT_EQ(python.exitCode, 0) << python.err;
  const auto shellQuote = testing::runNode({QString::fromStdString(scripts + "split_with_shell_quote.js")},
                                           jsonOf(lines));
  ASSERT_EQ(shellQuote.exitCode, 0) << shellQuote.err;

  const auto byPython = tokenListsOf(python.out);
  const auto byShellQuote = tokenListsOf(shellQuote.out);
  // The loop below indexes both answers by line number, so a short answer has to stop the test
  // here.
  ASSERT_EQ(byPython.size(), lines.size());
  ASSERT_EQ(byShellQuote.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const Tokens ours = shlexSplit(lines[i]);
    EXPECT_EQ(ours, byPython[i]);
    EXPECT_EQ(ours, byShellQuote[i]);
  }
}

TEST(ShlexJoinTest, EveryJoinSplitsBackUnderPythonShlex) {
  std::mt19937 random(7);
  const std::vector<std::string> kPieces = {"a", "Z", "9", " ", "\t", "\n", "'", "\"", "\\", "|", "&", ";",
                                            "$", "*", "#", "(", ")", "<", ">", "`", "!", "~", "\xc3\xa9",
                                            "\xc2\xa0", "-", "=", "''"};
  std::vector<Tokens> tokenLists;
  std::vector<std::string> joined;
  for (int i = 0; i < 300; ++i) {
    // One to five tokens of zero to five pieces each, so empty tokens occur and the join has to
    // write them as ''.
    Tokens tokens(std::size_t(random() % 5 + 1));
    for (auto& token : tokens) {
      const std::size_t length = random() % 6;
      for (std::size_t k = 0; k < length; ++k) token += kPieces[random() % kPieces.size()];
    }
    // Join first: the move below leaves the tokens unusable.
    joined.push_back(shlexJoin(tokens));
    tokenLists.push_back(std::move(tokens));
  }
  const auto python = testing::runInstalledProgram(
      "python3",
      {QString::fromStdString(testing::sourceDir() + "/tests/conversation/tool_calls/split_with_shlex.py"), "plain"},
      jsonOf(joined));
  if (python.err == "python3 is not installed") GTEST_SKIP() << python.err;
  ASSERT_EQ(python.exitCode, 0) << python.err;
  const auto byPython = tokenListsOf(python.out);
  ASSERT_EQ(byPython.size(), tokenLists.size());
  for (std::size_t i = 0; i < tokenLists.size(); ++i) {
    SCOPED_TRACE(joined[i]);
    // The reference is the original tokens, not what shlexSplit makes of the text, since
    // shlexSplit would drop the empty ones.
    EXPECT_EQ(byPython[i], tokenLists[i]);
  }
}

}  // namespace
}  // namespace tandrel::chat
