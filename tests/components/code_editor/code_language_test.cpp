/*
 * Checks how a file name or the tag of a code fence is turned into a language id, and that the
 * tables behind this agree with the highlighter. One function takes both kinds of input; the test
 * for a code file and the highlight mode both follow its answer. The last test asks the built
 * script in node which languages it has and compares the two lists in both directions.
 */
#include "text/code_language.h"
#include "support/code_highlighter_assets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace tandrel::studio {
namespace {

// No language and "plaintext" are different answers: the first means the name is not a code file,
// the second that it is one shown without colours.
struct Resolution {
  const char* name;
  std::optional<std::string> language;
};

TEST(CodeLanguage, ResolvesNamesAndFenceTags) {
  // Whole names come first, so "CMakeLists.txt" is cmake although "txt" alone means plain text.
  // Otherwise the last extension counts: "archive.tar.gz" is looked up as "gz". For a fence tag
  // the "language-" prefix is dropped and the rest is cut at a blank, comma or colon, which is
  // also why "my script.py" is looked up as "my" and finds nothing.
  const Resolution cases[] = {
      // Whole names before extensions.
      {"Dockerfile", "dockerfile"},
      {"Dockerfile.dev", "dockerfile"},
      {".env.local", "plaintext"},
      {".env", "plaintext"},
      {"CMakeLists.txt", "cmake"},
      {"nginx.conf", "nginx"},
      {"httpd.conf", "apache"},
      {"other.conf", "plaintext"},
      {"Makefile", "makefile"},
      {"Gemfile", "ruby"},
      {"README", "markdown"},
      {"LICENSE", "plaintext"},
      {"gradlew.bat", "dos"},
      {".bashrc", "bash"},
      // Extensions, in any case, in paths.
      {"main.rs", "rust"},
      {"util.h", "cpp"},
      {"data.ndjson", "json"},
      {"page.html", "xml"},
      {"script.PY", "python"},
      {"src/app/Main.KT", "kotlin"},
      {"main.go", "go"},
      {"notes.txt", "plaintext"},
      {"archive.tar.gz", std::nullopt},
      {"data.csv", std::nullopt},
      {"image.png", std::nullopt},
      // Fence tags.
      {"language-python", "python"},
      {"python {linenos}", "python"},
      {"js,ts", "javascript"},
      {"ts:title=x", "typescript"},
      {"  C++ ", std::nullopt},
      {"cpp", "cpp"},
      {"yml", "yaml"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"language-", std::nullopt},
      // A blank before the extension: the text before it decides.
      {"my script.py", std::nullopt},
      {"folder/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveLanguageIdForFilename(c.name), c.language) << c.name;
    // Plain text counts as code here, since only the lack of a language makes this false.
    EXPECT_EQ(isCodeFile(c.name), c.language.has_value()) << c.name;
  }
}

TEST(CodeLanguage, ModesFollowTheLanguage) {
  EXPECT_EQ(resolveModeForFilename("notes.txt"), HighlightMode{"plaintext"});
  EXPECT_TRUE(resolveModeForFilename("notes.txt")->isPlainText());
  EXPECT_EQ(resolveModeForFilename("file.json"), HighlightMode{"json"});
  EXPECT_EQ(resolveModeForFilename("archive.zip"), std::nullopt);
}

TEST(CodeLanguage, ExtensionOfABaseName) {
  // The extension is lower case and comes from the last path part. A name without a dot is
  // returned whole, which lets "Makefile" be looked up like an extension, while a name ending in a
  // dot or slash gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/file.TXT", "txt"}, {"archive.tar.gz", "gz"}, {"Makefile", "makefile"}, {".bashrc", "bashrc"},
      {"dir.d/name", "name"},  {"dir/", ""},             {"", ""},                 {"name.", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(ext(path), extension) << path;
}

TEST(CodeLanguage, TablesHaveTheirSizes) {
  // The sizes are fixed on purpose: adding or removing an entry means changing the number here as
  // well.
  EXPECT_EQ(languageAliases().size(), 58u);
  EXPECT_EQ(knownLanguageIds().size(), 194u);
  for (const auto& [alias, id] : languageAliases()) {
    // An alias pointing to an id outside the table would resolve to a language nobody knows.
    // "plaintext" is let through by name because it stands for the absence of highlighting.
    EXPECT_TRUE(id == "plaintext" || knownLanguageIds().contains(id)) << alias;
  }
}

// The table is the highlighter's own list, except two languages the pinned
// highlight.js does not ship (their code shows plain) and one it has beyond
// the table.
TEST(CodeLanguage, TableMatchesThePinnedHighlighter) {
  const auto result = testing::runNodeHighlighter("process.stdout.write(tandrelHighlighterLanguages());");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> shipped;
  for (const auto& name : nlohmann::json::parse(result.out)) shipped.insert(name.get<std::string>());
  std::set<std::string> missing;
  for (const auto& id : knownLanguageIds()) {
    if (!shipped.contains(id)) missing.insert(id);
  }
  std::set<std::string> extra;
  for (const auto& id : shipped) {
    if (!knownLanguageIds().contains(id)) extra.insert(id);
  }
  // Comparing whole sets makes the test fail both when a new difference appears and when a listed
  // one goes away, for instance after highlight.js is updated.
  EXPECT_EQ(missing, (std::set<std::string>{"gn", "vue"}));
  EXPECT_EQ(extra, (std::set<std::string>{"freedesktop"}));
}

}  // namespace
}  // namespace tandrel::studio
