/*
 * Checks syntax highlighting from the script engine up to styled text spans. A highlighter turns
 * code into runs, each a length and an index into a list of scope chains, and a theme turns a
 * chain into a style that is laid over a base style. Results are compared with highlight.js in
 * node, with the separate JSON rules and between the direct and the worker path. The other tests
 * cover failures, which must come back as plain code rather than as errors, except when a
 * highlighter is destroyed with work still pending.
 */
#include "async/errors.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_highlighter.h"
#include "components/code_editor/highlight_code_span.h"
#include "components/code_editor/json_highlight.h"
#include "core/logging.h"
#include "support/code_highlighter_assets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QThread>

#include <optional>
#include <vector>

namespace tandrel::studio {
namespace {

using testing::runNodeHighlighter;

// The set-up runs once before the first test of the suite, so the tests share one highlighter
// through CodeHighlighter::shared(). Tests that need one in a particular state, such as not yet
// loaded, make their own.
class CodeHighlight : public ::testing::Test {
protected:
  static void SetUpTestSuite() { testing::useBuiltCodeHighlighter(); }
};

// The scope chain of every code unit: runs and chain numbering may differ
// between equal highlightings.
std::vector<std::string> scopesPerCodeUnit(const HighlightedCode& code) {
  std::vector<std::string> out;
  // Repeats a run's chain once for each code unit it covers. Runs of lengths 3 and 1 with chains 0
  // and 1 become three copies of chain 0 and one of chain 1, so two adjacent runs of the same
  // chain compare equal to a single longer one.
  for (const auto& run : code.runs) out.insert(out.end(), std::size_t(run.length), code.chains[std::size_t(run.chain)]);
  return out;
}

// Both strings are UTF-8; the tests convert the code with QString::fromUtf8, after which lengths
// count UTF-16 code units.
struct Sample {
  const char* language;
  const char* code;
};

// Several samples hold letters outside ASCII, where bytes and code units differ in number, so a
// run measured in bytes would show up as a wrong length. Others nest one syntax in another, such
// as a template string or markup inside JavaScript. The worker test uses the same table.
const Sample kSamples[] = {
    {"cpp", "#include <vector>\n// A comment\nclass Point final : public Base {\npublic:\n  int x = 0x1F;\n"
            "  [[nodiscard]] double length() const { return std::sqrt(x * 2.5e3); }\n};\n"},
    {"python", "import os\n\n@decorator\ndef grüße(name: str = \"wörld\") -> str:\n    \"\"\"Doc.\"\"\"\n"
               "    return f\"{name}!\"  # über\n\nclass Ünïcode(Base):\n    pass\n"},
    {"javascript", "const re = /a\\/b+/g; // slash\nexport async function f(x) { return `t ${x}` + 'q'; }\n"
                   "const el = <div className=\"x\">hi</div>;\n"},
    {"xml", "<?xml version=\"1.0\"?>\n<!-- c -->\n<élément attr=\"v\">t &amp; u<![CDATA[x]]></élément>\n"},
    {"yaml", "key: value # c\nlist:\n  - 1\n  - \"two\"\nanchor: &a {b: true}\n"},
    {"bash", "#!/bin/bash\nfor f in *.txt; do echo \"$f\" | grep -v '^#' > \"${f%.txt}.out\"; done\n"},
    {"haskell", "data Maybe a = Nothing | Just a -- comment\nmain = putStrLn \"hi\" >>= \\x -> x ⊕ y\n"},
    {"diff", "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\n+new\n context\n"},
    {"json", "{\"a\": [1, -2.5e3, true, null], \"b\": {\"c\": \"d\\\"e\"}}"},
};

// The script the build lowered for the application's engine highlights as
// highlight.js does in node, character for character.
TEST_F(CodeHighlight, MatchesHighlightJsInNode) {
  // Each sample becomes a two-element array of language and code. The script unpacks it in that
  // order but calls tandrelHighlight with the code first.
  nlohmann::json samples = nlohmann::json::array();
  for (const auto& sample : kSamples) samples.push_back({sample.language, sample.code});
  const auto node = runNodeHighlighter(
      "const samples = JSON.parse(process.argv[2]);\n"
      "process.stdout.write(JSON.stringify(samples.map(([l, c]) => tandrelHighlight(c, l))));",
      {samples.dump()});
  // Stops here when node fails, because its output could not be parsed and the error text explains
  // more than a parse exception would.
  ASSERT_EQ(node.exitCode, 0) << node.err;
  const auto expected = nlohmann::json::parse(node.out);
  for (std::size_t i = 0; i < std::size(kSamples); ++i) {
    const auto& sample = kSamples[i];
    const auto ours = CodeHighlighter::shared().highlight(QString::fromUtf8(sample.code), sample.language);
    ASSERT_TRUE(ours) << sample.language;
    // The output is JSON inside JSON: the outer array holds one string per sample, and each string
    // is itself a document with chains and runs, hence the second parse.
    const auto theirs = nlohmann::json::parse(expected[i].get<std::string>());
    EXPECT_EQ(ours->chains, theirs["chains"].get<std::vector<std::string>>()) << sample.language;
    // Here the numbering of chains and the split into runs must match too, which is stricter than
    // comparing scopes per code unit, since both sides run the same script.
    std::vector<std::pair<int, int>> runs;
    for (const auto& run : ours->runs) runs.emplace_back(run.chain, run.length);
    EXPECT_EQ(runs, (theirs["runs"].get<std::vector<std::pair<int, int>>>())) << sample.language;
  }
}

TEST_F(CodeHighlight, NamesTheClassesOfALanguage) {
  const auto code = CodeHighlighter::shared().highlight("int main() { return 42; } // done", "cpp");
  ASSERT_TRUE(code);
  // The indexes below are offsets into the line: "int" starts at 0, "main" at 4, "return" at 13
  // and "42" at 20. A chain lists the outer scope first, so "function type" is a type inside a
  // function.
  const auto scopes = scopesPerCodeUnit(*code);
  EXPECT_EQ(scopes[0], "function type");   // int
  EXPECT_EQ(scopes[4], "function title");  // main
  EXPECT_EQ(scopes[13], "keyword");        // return
  EXPECT_EQ(scopes[20], "number");         // 42
  EXPECT_EQ(scopes.back(), "comment");
}

// The C++ rules for JSON give the highlighter's scopes for valid JSON and
// leave everything else to it.
TEST_F(CodeHighlight, JsonRulesMatchTheHighlighter) {
  // Besides objects and arrays these include bare values, blanks around the value, escapes and
  // exponents, all of which are complete JSON documents.
  const char* valid[] = {
      "{}", "[]", "  {\"a\" : 1}\n", "{\"key\": \"va\\u00e9l\\n\", \"n\": -0.5E+10, \"t\": [true, false, null]}",
      "[{\"a\":{\"b\":[[\"c\"]]}}, 0, 12, 1e5]", "\"just a string\"", "-3", "{\n  \"nested\": {\n    \"deep\": []\n  }\n}",
  };
  for (const char* text : valid) {
    const auto ours = highlightJson(QString::fromUtf8(text));
    const auto theirs = CodeHighlighter::shared().highlight(QString::fromUtf8(text), "json");
    ASSERT_TRUE(ours) << text;
    ASSERT_TRUE(theirs) << text;
    // Compared per code unit because the two sides may cut the same scopes into different runs.
    EXPECT_EQ(scopesPerCodeUnit(*ours), scopesPerCodeUnit(*theirs)) << text;
  }
  // Each text breaks a single rule, such as a trailing comma, a raw line break inside a string, an
  // unknown escape or a leading zero. The rules must give no result at all, not a partial one, so
  // that the caller can turn to the highlighter.
  const char* invalid[] = {
      "{'a': 1}", "{\"a\": 1,}", "// c\n{}", "{\"a\" 1}", "[1 2]", "{\"a\": \"x\ny\"}", "{} trailing", "\"\\q\"",
      "01", "1.", "NaN", "",
  };
  for (const char* text : invalid) EXPECT_FALSE(highlightJson(QString::fromUtf8(text))) << text;
}

TEST_F(CodeHighlight, ThemesComeFromThePublishedStyleSheets) {
  const auto& darker = materialDarkerHighlightStyles();
  EXPECT_EQ(darker.root().color, QColor("#EEFFFF"));
  EXPECT_EQ(darker.root().background, QColor("#212121"));
  // A dot joins the parts of one scope name, while a blank separates an enclosing scope from the
  // one inside it. So "title.class" is one scope and "meta keyword" is a keyword within a meta.
  EXPECT_EQ(darker.styleForScopes("keyword").color, QColor("#C792EA"));
  EXPECT_EQ(darker.styleForScopes("comment").color, QColor("#4A4A4A"));
  EXPECT_EQ(darker.styleForScopes("title.function").color, QColor("#82AAFF"));
  EXPECT_EQ(darker.styleForScopes("title.class").color, QColor("#FFCB6B"));
  EXPECT_EQ(darker.styleForScopes("title.class.inherited").color, QColor("#C3E88D"));
  EXPECT_EQ(darker.styleForScopes("strong").fontWeight, QFont::Bold);
  // The enclosing meta's colour, and its keywords bold.
  EXPECT_EQ(darker.styleForScopes("meta keyword").color, QColor("#FF5370"));
  EXPECT_EQ(darker.styleForScopes("meta keyword").fontWeight, QFont::Bold);
  // A scope the sheet does not name takes its enclosing scope's style.
  EXPECT_EQ(darker.styleForScopes("string unknown").color, QColor("#C3E88D"));
  // A scope without a rule of its own leaves the colour unset instead of copying the root colour,
  // so the base text shows through.
  EXPECT_FALSE(darker.styleForScopes("params").color);
  // Faded operators.
  EXPECT_NEAR(darker.styleForScopes("operator").color->alphaF(), 0.7, 0.01);

  const auto& lighter = materialLighterHighlightStyles();
  EXPECT_EQ(lighter.root().background, QColor("#FAFAFA"));
  EXPECT_EQ(lighter.styleForScopes("keyword").color, QColor("#7C4DFF"));

  const auto& monokai = monokaiSublimeHighlightStyles();
  EXPECT_EQ(monokai.root().background, QColor("#23241f"));
  EXPECT_EQ(monokai.styleForScopes("keyword").color, QColor("#f92672"));
  EXPECT_EQ(monokai.styleForScopes("string").color, QColor("#e6db74"));
  EXPECT_EQ(monokai.styleForScopes("title").color, QColor("#a6e22e"));
  // ".hljs-title.class_" is more specific than ".hljs-title".
  EXPECT_EQ(monokai.styleForScopes("title.class").color, QColor("#f8f8f2"));
  EXPECT_EQ(monokai.styleForScopes("emphasis").italic, true);
  // Addresses are compared because the lookup hands out the shared theme itself, not an equal
  // copy.
  EXPECT_EQ(&codeHighlightStylesFor(true), &darker);
  EXPECT_EQ(&codeHighlightStylesFor(false), &lighter);
}

TEST_F(CodeHighlight, SpansLayTheThemeOverTheBaseStyle) {
  TextStyle base;
  base.color = QColor("#123456");
  base.fontSize = 13;
  const auto span = highlightCodeSpan("x = 'a' # c", "py", base);
  EXPECT_EQ(span.text, "x = 'a' # c");
  EXPECT_EQ(span.base, base);
  // In "x = 'a' # c" the string takes offsets 4 to 6, quotes included, and the comment starts at
  // 8. The parts without a scope, here "x = " and the blank, get no run and keep the base style.
  // The tag "py" is resolved to Python on the way.
  ASSERT_EQ(span.runs.size(), 2u);
  EXPECT_EQ(span.runs[0].start, 4);
  EXPECT_EQ(span.runs[0].length, 3);
  EXPECT_EQ(span.runs[0].style.color, QColor("#e6db74"));
  EXPECT_EQ(span.runs[1].style.color, QColor("#75715e"));

  // Another theme, the fallback language, and the other name.
  const auto diff = highlightCodeSpanWithReHighlight("+added\n", "unknown-tag", base, "diff",
                                                     &materialDarkerHighlightStyles());
  // The tag is not a known language, so the fallback "diff" decides, and the whole added line
  // becomes one run in the addition colour of the theme passed in.
  ASSERT_EQ(diff.runs.size(), 1u);
  EXPECT_EQ(diff.runs[0].style.color, QColor("#C3E88D"));
}

// The worker loads the script and highlights as the loop's own calls do, in
// the order asked; the loop's calls give none while the worker has the
// engine, and serve again from the script it loaded.
TEST_F(CodeHighlight, TheWorkerHighlightsAsTheLoopDoes) {
  // A highlighter of its own, since the shared one may already have loaded its script and would
  // then answer the direct call below at once.
  CodeHighlighter worker(testing::builtAssetPath("js/highlighter.js"));
  const auto prepared = worker.prepare();
  // Once prepare has been called the worker holds the engine, so the direct call returns nothing
  // instead of waiting for it.
  EXPECT_FALSE(worker.highlight("int x;", "cpp"));
  std::vector<async::Future<std::optional<HighlightedCode>>> later;
  std::vector<std::size_t> arrived;
  for (std::size_t i = 0; i < std::size(kSamples); ++i) {
    later.push_back(worker.highlightLater(QString::fromUtf8(kSamples[i].code), kSamples[i].language));
    // The index is captured by value because the loop variable has moved on by the time a result
    // arrives.
    later.back().listen([&arrived, i](const auto&) { arrived.push_back(i); });
  }
  // Beyond the length the views highlight at once.
  QString longCode;
  while (longCode.size() < 3 * kMaxHighlightedCodeLength) longCode += QString::fromUtf8(kSamples[0].code);
  const auto longLater = worker.highlightLater(longCode, "cpp");
  EXPECT_TRUE(testing::waitFor(prepared));
  // The long text was asked for last, and results come in the order asked, so once it is done the
  // earlier ones have arrived too. That is what allows arrived to be compared below.
  ASSERT_NO_THROW((void)testing::waitFor(longLater));
  for (std::size_t i = 0; i < std::size(kSamples); ++i) {
    const auto& sample = kSamples[i];
    const auto atOnce = CodeHighlighter::shared().highlight(QString::fromUtf8(sample.code), sample.language);
    const auto fromWorker = testing::waitFor(later[i]);
    ASSERT_TRUE(atOnce && fromWorker) << sample.language;
    EXPECT_EQ(scopesPerCodeUnit(*fromWorker), scopesPerCodeUnit(*atOnce)) << sample.language;
  }
  std::vector<std::size_t> order(std::size(kSamples));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  EXPECT_EQ(arrived, order);
  const auto highlightedLong = testing::waitFor(longLater);
  ASSERT_TRUE(highlightedLong);
  qsizetype covered = 0;
  for (const auto& run : highlightedLong->runs) covered += run.length;
  // The runs must cover the text without gap or overlap. Their lengths are the only record of
  // position, so one missing unit would shift the styles after it.
  EXPECT_EQ(covered, longCode.size());
  EXPECT_TRUE(worker.highlight("int x;", "cpp"));
  EXPECT_FALSE(worker.languages().empty());
  // Asked again once loaded, the same answer at once.
  EXPECT_TRUE(worker.prepare().isDone());
}

TEST_F(CodeHighlight, AWorkerThatCannotLoadGivesPlainCodeAndGoesCleanly) {
  testing::TempDir dir;
  // The log is captured from before the first attempt, so that the count below includes each
  // failure to load.
  LogCapture logs;
  {
    CodeHighlighter missing(QString::fromStdString(dir.file("none.js")));
    // A missing script is an ordinary answer here: the futures complete with false or with no
    // result and do not fail. Three attempts leave a single log record, so a missing asset does
    // not fill the log.
    EXPECT_FALSE(testing::waitFor(missing.prepare()));
    EXPECT_FALSE(testing::waitFor(missing.highlightLater("x", "cpp")));
    EXPECT_FALSE(missing.highlight("x", "cpp"));
    EXPECT_EQ(logs.records().size(), 1u);
  }
  // Gone while a long highlight runs on its worker: the highlight stops and
  // its future fails.
  async::Future<std::optional<HighlightedCode>> stopped;
  {
    CodeHighlighter going(testing::builtAssetPath("js/highlighter.js"));
    // The line is 16 characters long, which makes 3.2 million in all, enough to keep the worker
    // busy while the block ends. The short sleep gives the worker time to start on it.
    stopped = going.highlightLater(QString("int x = 1; // c\n").repeated(200000), "cpp");
    QThread::msleep(20);
  }
  // The future is completed through the event loop, so the loop has to turn before the error can
  // be seen.
  testing::pumpUntil([&] { return stopped.isDone(); });
  ASSERT_TRUE(stopped.hasError());
  EXPECT_THROW((void)stopped.get(), async::AbandonedError);
}

TEST_F(CodeHighlight, FailuresGivePlainCode) {
  TextStyle base;
  base.color = QColor("#abcdef");
  // The result expected of a failure: the same text and base style with no runs.
  const TextSpan plain{"let x = 1", base, {}};
  // Plain text, an unknown language and a language the highlighter lacks.
  EXPECT_EQ(highlightCodeSpan("let x = 1", "", base), plain);
  EXPECT_EQ(highlightCodeSpan("let x = 1", "nonsense", base, "nonsense"), plain);
  EXPECT_EQ(highlightCodeSpan("let x = 1", "vue", base), plain);
  EXPECT_FALSE(CodeHighlighter::shared().highlight("x", "nonsense"));
  // Code beyond the highlighter's length.
  const QString longCode = QString("x = 1\n").repeated(int(kMaxHighlightedCodeLength / 6 + 1));
  // The line has 6 characters and is repeated limit / 6 + 1 times, so the text is longer than the
  // limit whatever its value; a limit of 100 would give 17 lines and 102 characters. The text is
  // still returned, just without runs.
  EXPECT_TRUE(highlightCodeSpan(longCode, "python", base).runs.empty());

  testing::TempDir dir;
  {
    LogCapture logs;
    CodeHighlighter missing(QString::fromStdString(dir.file("none.js")));
    EXPECT_FALSE(missing.highlight("x", "cpp"));
    EXPECT_FALSE(missing.highlight("y", "cpp"));
    // The second call must not report the same missing script again.
    EXPECT_EQ(logs.records().size(), 1u);
  }
  QFile script(QString::fromStdString(dir.file("throws.js")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script loads properly and defines both functions the highlighter calls, so the failures
  // come from the calls: one throws and the other returns text that is not JSON.
  script.write("var tandrelHighlight = function () { throw new Error('broken'); };\n"
               "var tandrelHighlighterLanguages = function () { return 'not json'; };\n");
  // Closing writes the buffered text to disk, which must happen before the highlighter reads the
  // file.
  script.close();
  CodeHighlighter throwing(script.fileName());
  EXPECT_FALSE(throwing.highlight("x", "cpp"));
  EXPECT_TRUE(throwing.languages().empty());
}

}  // namespace
}  // namespace tandrel::studio
