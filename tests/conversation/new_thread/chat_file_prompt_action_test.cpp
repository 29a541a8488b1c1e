/*
 * Checks which file prompts are offered for a path, how a prompt's text is filled in, and how
 * closely pattern matching follows JavaScript. The first tests nest JSON helpers into service
 * specs, resolve them for a path and compare the resulting "label/agent" strings in order. The
 * pattern tests send pairs of pattern and subject to a Node process and hold EcmaPattern to its
 * verdicts, so Node has to be runnable where they run. Known differences are pinned separately,
 * and the last test bounds the time spent on patterns that backtrack heavily.
 */
#include "conversation/new_thread/chat_file_prompt_action.h"
#include "conversation/new_thread/ecma_pattern.h"

#include "support/node_process.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

// The same key is read at four levels, from the inside out: prompt, channel, agent and service
// metadata.
constexpr const char* kKey = "tandrel.prompt.file.matches.regex";

// A prompt {"name", "prompt"} with the pattern as its own annotation when given.
Json prompt(const std::string& name, const std::string& text, const Json& pattern = nullptr) {
  Json out{{"name", name}, {"prompt", text}};
  // A null pattern leaves the annotations out altogether, so a test can tell an absent annotation
  // from a blank one (" ") or one that is not a text (42).
  if (!pattern.is_null()) out["annotations"] = Json{{kKey, pattern}};
  return out;
}

Json channel(std::vector<Json> prompts, const Json& pattern = nullptr) {
  Json out{{"prompts", prompts}};
  if (!pattern.is_null()) out["annotations"] = Json{{kKey, pattern}};
  return out;
}

Json agent(const std::string& name, std::vector<Json> channels, const Json& pattern = nullptr) {
  Json out{{"name", name}, {"channels", Json{{"messaging", channels}}}};
  if (!pattern.is_null()) out["annotations"] = Json{{kKey, pattern}};
  return out;
}

ServiceSpec service(std::vector<Json> agents, const Json& pattern = nullptr) {
  Json metadata{{"name", "svc"}};
  if (!pattern.is_null()) metadata["annotations"] = Json{{kKey, pattern}};
  // Going through fromJson means the tests also cover how a spec is parsed. The service's own
  // annotations sit under "metadata", unlike those of agents, channels and prompts.
  return ServiceSpec::fromJson(Json{{"metadata", metadata}, {"agents", agents}});
}

// "label/agent" of each action.
std::vector<std::string> labels(const std::vector<ChatFilePromptAction>& actions) {
  // The order is kept, so comparing with a plain list checks the sorting as well as the
  // membership.
  std::vector<std::string> out;
  for (const auto& action : actions) out.push_back(action.label() + "/" + action.agentName());
  return out;
}

TEST(FilePromptActions, ThePatternIsInheritedFromTheNearestNonBlankLevel) {
  // Each prompt's name says which level's pattern should decide.
  const std::vector<ServiceSpec> services{
      service({agent("  Writer ",
                     {channel({prompt("own", "p", "\\.md$"), prompt("channel", "p"), prompt("blank own", "p", "   ")},
                              "\\.txt$"),
                      channel({prompt("agent", "p"), prompt("blank channel", "p")}, " ")},
                     "\\.csv$"),
               agent("Reader", {channel({prompt("service", "p")})}, Json(42)),
               agent("   ", {channel({prompt("no agent name", "p", ".")})}),
               Json{{"name", "No channels"}}},
              "\\.pdf$"),
      service({agent("Plain", {channel({prompt("nothing anywhere", "p")})})}),
  };
  // For "notes/a.txt", "own" is held to its own \.md$ and fails, while "channel" has no pattern
  // and "blank own" just spaces, so both fall back to the channel's \.txt$. The pattern "." would
  // match each of these paths, yet "no agent name" is expected nowhere: an agent with a blank name
  // gives no actions. Nor does a prompt without a pattern at any level.
  const struct {
    const char* path;
    std::vector<std::string> expected;
  } cases[] = {
      {"notes/a.md", {"own/Writer"}},
      {"notes/a.txt", {"blank own/Writer", "channel/Writer"}},
      {"notes/a.csv", {"agent/Writer", "blank channel/Writer"}},
      // An agent annotation that is not a text counts as absent.
      {"docs/report.pdf", {"service/Reader"}},
      {"notes/a.png", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels(resolveChatFilePromptActions(c.path, services)), c.expected) << c.path;
  }
}

// The labels tell a lower case sort from a byte order one: "New chat" comes after "beta", though
// an upper case N sorts before b in bytes. "New chat" is also the label given to the prompt whose
// name is blank.
TEST(FilePromptActions, ActionsAreSearchedSortedLabelledAndKeptApart) {
  const std::vector<ServiceSpec> services{
      service({agent("zed", {channel({prompt("beta", "B {{file}}", "report"), prompt("  ", "T", "report")})}),
               agent("Amy", {channel({prompt("Alpha", "A", "report"), prompt("broken", "x", "(report")}),
                             channel({prompt("Alpha", "A", "report")})}),
               agent("bob", {channel({prompt("beta", "b", "^docs/")})})}),
  };
  const auto actions = resolveChatFilePromptActions("docs/report.pdf", services);
  // A search, not a whole match; the unclosed group yields nothing; equal
  // prompts of two channels are two actions; label then agent, lower case.
  EXPECT_EQ(labels(actions),
            (std::vector<std::string>{"Alpha/Amy", "Alpha/Amy", "beta/bob", "beta/zed", "New chat/zed"}));
  // Index 3 is beta/zed. Its placeholder is still there because resolving does not render the
  // text.
  EXPECT_EQ(actions.at(3).prompt(), "B {{file}}");
  EXPECT_TRUE(resolveChatFilePromptActions("docs/other.pdf", services).size() == 1);
  // The cached catalog gives way to a new list of services.
  EXPECT_TRUE(resolveChatFilePromptActions("docs/report.pdf", {}).empty());
  // A catalog built afresh must give equal actions, so the cached route and the direct one cannot
  // drift apart.
  EXPECT_EQ(ChatFilePromptCatalog(services).actionsFor("docs/report.pdf"), actions);
}

// Only the exact eight characters {{file}} are replaced. In "{{file}}}}{{file" they become "p",
// and the leftover "}}{{file" stays as it is. The path goes in literally, so "$1" or a backslash
// in it has no special meaning.
TEST(FilePromptActions, RenderingReplacesEveryPlaceholderAndNothingElse) {
  const struct {
    const char* prompt;
    const char* path;
    const char* expected;
  } cases[] = {
      {"Read {{file}} and {{file}}.", "a/b.txt", "Read a/b.txt and a/b.txt."},
      {"{{ file }} {{FILE}} {file} {{other}}", "x", "{{ file }} {{FILE}} {file} {{other}}"},
      {"{{file}}", "$1 & <b>\\n", "$1 & <b>\\n"},
      {"{{file}}}}{{file", "p", "p}}{{file"},
      {"", "p", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChatFilePromptAction("a", "l", c.prompt).renderPrompt(c.path), c.expected) << c.prompt;
  }
}

// What JavaScript's RegExp (no flags) says of each pattern and subject: true
// or false, null when the pattern does not compile.
std::vector<Json> javascriptVerdicts(const Json& cases) {
  // The cases travel as JSON on standard input, which keeps newlines, control characters and
  // quotes in them intact.
  const auto result = testing::runNode(
      {QStringLiteral("-e"),
       QStringLiteral("const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                      "console.log(JSON.stringify(cases.map(([p, s]) => {"
                      "  let r; try { r = new RegExp(p); } catch (e) { return null; }"
                      "  return r.test(s); })));")},
      QByteArray::fromStdString(json::dump(cases)));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // EXPECT only records a failure, so this return is what keeps the output of a failed run from
  // being parsed. The callers' size assertions then stop on the empty list.
  if (result.exitCode != 0) return {};
  return Json::parse(result.out).get<std::vector<Json>>();
}

TEST(FilePromptPatterns, AgreeWithJavaScriptRegExpOnTheSamePatternsAndPaths) {
  // The subjects aim at places where regex dialects part. With "docs/report.pdf\n", JavaScript's $
  // does not match before the final newline, so \.pdf$ must fail there. Some literals are split
  // because a following "b" would otherwise be read as part of the hex escape.
  const std::vector<std::string> paths{
      "docs/report.pdf", "docs/report.pdf\n", "a\rb.md", "a\xc2\xa0" "b.txt", "x\xe2\x80\xa8y", "A.TXT", "[:a",
      "notes/2024-01-05.md", "aa/bb", "a\x0b" "b", "tab\tname", "{}/]x", "",
  };
  // Many of these mean something else to PCRE2 than to JavaScript: \A is a plain letter A in
  // JavaScript without flags, [] matches nothing, and a++ does not compile.
  const std::vector<std::string> patterns{
      "\\.pdf$", "report", "^docs/", "^.*$", "a.b", "\\s", "\\S\\S", "[\\s]", "\\u0041", "\\x41", "[]", "[^]",
      "(?i)txt", "a++", "a**", "(*LIMIT_MATCH=1)a", "(*ACCEPT)", "[[:alpha:]]", "\\A", "\\Z", "\\z", "\\h", "\\v",
      "\\d{4}-\\d{2}", "x{", "{", "}", "]", "(?<year>\\d{4})-", "(?<=docs/)r", "(?<!a)b", "(a)\\1", "\\bb", "[^/]+$",
      "(?:md|txt)$", "\\/", "\\-", "\\cJ", "\\c", "\\0", "\\p{L}", "a{2}", "a{1,}?", "(", "[a", "\\", "^*", "$+",
      "(?=d)", "\\k", "(?<y>a)\\k<y>", "\\.(pdf|PDF)$", "\\t", "[\\]]", "\\e", "(?#c)", "(?P<n>a)", "\\Qa\\E", "a|", "|",
  };
  Json cases = Json::array();
  for (const auto& pattern : patterns) {
    for (const auto& path : paths) cases.push_back(Json::array({pattern, path}));
  }
  const auto verdicts = javascriptVerdicts(cases);
  // Verdicts are paired with cases by index, so a difference in length has to stop the test before
  // the loop.
  ASSERT_EQ(verdicts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto pattern = cases[i][0].get<std::string>();
    const auto path = cases[i][1].get<std::string>();
    const auto compiled = EcmaPattern::compile(pattern);
    // Null stands for a pattern that does not compile, so refusing a pattern and merely not
    // matching count as different answers.
    const Json ours = compiled ? Json(compiled->searches(std::string_view(path))) : Json(nullptr);
    EXPECT_EQ(ours, verdicts[i]) << "pattern " << json::dump(Json(pattern)) << " on " << json::dump(Json(path));
  }
}

TEST(FilePromptPatterns, WhereTheDialectsStillDiffer) {
  // Without Unicode mode JavaScript sees the two halves of a surrogate pair;
  // PCRE2 sees one character.
  const auto verdicts = javascriptVerdicts(Json::array({Json::array({"^.$", "\xf0\x9f\x98\x80"}),
                                                        Json::array({"(?<=a+)b", "aab"})}));
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0], Json(false));
  EXPECT_TRUE(EcmaPattern::compile("^.$")->searches(std::string_view("\xf0\x9f\x98\x80")));
  // An unbounded lookbehind: JavaScript takes it, this PCRE2 refuses it (so
  // the prompt is skipped).
  EXPECT_EQ(verdicts[1], Json(true));
  EXPECT_FALSE(EcmaPattern::compile("(?<=a+)b").has_value());
}

TEST(FilePromptPatterns, ARunawayPatternOnALongPathStopsQuicklyWithoutAMatch) {
  // The final "!" makes each pattern fail at $, after which a naive matcher would try an enormous
  // number of ways to split the 4000 letters.
  const std::string longPath = std::string(4000, 'a') + "!";
  for (const char* source : {"(a+)+$", "(a|a)*$", "(.*a){20}$", "^(a|aa)+$"}) {
    const auto pattern = EcmaPattern::compile(source);
    ASSERT_TRUE(pattern.has_value()) << source;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(pattern->searches(std::string_view(longPath))) << source;
    EXPECT_LT(timer.elapsed(), 100) << source;
  }
  // Paths beyond the cap are not searched at all.
  const auto any = EcmaPattern::compile("a");
  // The cap is inclusive: a subject of exactly kMaxSubjectLength is searched, and one byte more
  // gives false although its first letter would match.
  EXPECT_TRUE(any->searches(std::string_view(std::string(EcmaPattern::kMaxSubjectLength, 'a'))));
  EXPECT_FALSE(any->searches(std::string_view(std::string(EcmaPattern::kMaxSubjectLength + 1, 'a'))));
}

}  // namespace
}  // namespace tandrel::chat
