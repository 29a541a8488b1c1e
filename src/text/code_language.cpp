/*
 * Reduces a path or fence tag to a short lowercase key and looks that key up in two fixed tables.
 * normalizeLanguageOrFilename makes the key; resolveLanguageIdForFilename tries it whole, then by
 * two name prefixes, then by extension, and the mode and code-file queries build on its answer.
 * The tables are built on first use and are not changed afterwards, so references to them stay
 * valid.
 */
#include "text/code_language.h"

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr std::string_view kLanguagePrefix = "language-";

// Takes a char of either sign and ignores the locale, where std::isspace would need a value in
// unsigned char range.
[[nodiscard]] bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

[[nodiscard]] std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
[[nodiscard]] std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  });
  return out;
}

[[nodiscard]] std::string_view baseName(std::string_view path) {
  // Only "/" separates segments; a path ending in one, such as "src/", has an empty base name and
  // so resolves to nothing.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The identifier `key` names through the aliases (or itself), when it is
// plain text or a language the highlighter knows.
[[nodiscard]] std::optional<std::string> knownLanguageOf(const std::string& key) {
  const auto& aliases = languageAliases();
  // Aliases are followed for one step: "zsh" becomes "bash", which is then checked against the
  // known identifiers. A new alias therefore needs a target from that set, or it resolves to
  // nothing.
  const auto alias = aliases.find(key);
  const std::string& id = alias == aliases.end() ? key : alias->second;
  if (id == "plaintext" || knownLanguageIds().contains(id)) return id;
  return std::nullopt;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& languageAliases() {
  // Keys must be lowercase, as lookups use lowercased text. A key without a dot serves as whole
  // name and as extension, so "log" also covers "build.log". A key such as ".bashrc" matches only
  // as a whole name, because its extension is "bashrc".
  static const std::map<std::string, std::string, std::less<>> aliases = {
      {"dockerfile", "dockerfile"},
      {"makefile", "makefile"},
      {"cmakelists.txt", "cmake"},
      {"nginx.conf", "nginx"},
      {"apache.conf", "apache"}, {"httpd.conf", "apache"},
      {"rakefile", "ruby"}, {"gemfile", "ruby"}, {"rb", "ruby"},
      {"gradlew", "bash"}, {".bashrc", "bash"}, {".zshrc", "bash"}, {".profile", "bash"},
      {"sh", "bash"}, {"zsh", "bash"}, {"ksh", "bash"},
      {"gradlew.bat", "dos"}, {"bat", "dos"}, {"cmd", "dos"},
      {"readme", "markdown"}, {"md", "markdown"},
      {"license", "plaintext"}, {"changelog", "plaintext"}, {".env", "plaintext"}, {".gitignore", "plaintext"},
      {".dockerignore", "plaintext"}, {".gitattributes", "plaintext"}, {".gitmodules", "plaintext"},
      {".npmrc", "plaintext"}, {".editorconfig", "plaintext"}, {"txt", "plaintext"}, {"log", "plaintext"},
      {"env", "plaintext"}, {"conf", "plaintext"},
      {"py", "python"},
      {"rs", "rust"},
      {"cs", "csharp"},
      {"js", "javascript"}, {"jsx", "javascript"},
      {"ts", "typescript"}, {"tsx", "typescript"},
      {"yml", "yaml"},
      {"html", "xml"}, {"svg", "xml"}, {"svgz", "xml"},
      {"ps1", "powershell"},
      {"kt", "kotlin"}, {"kts", "kotlin"},
      {"erl", "erlang"},
      {"ex", "elixir"}, {"exs", "elixir"},
      {"cc", "cpp"}, {"cxx", "cpp"}, {"hpp", "cpp"}, {"hh", "cpp"}, {"h", "cpp"},
      {"jsonl", "json"}, {"ndjson", "json"},
  };
  return aliases;
}

const std::set<std::string, std::less<>>& knownLanguageIds() {
  // An identifier that is also a file extension needs no alias: "main.go" resolves through "go"
  // directly.
  static const std::set<std::string, std::less<>> ids = {
      "1c", "abnf", "accesslog", "actionscript", "ada", "angelscript", "apache", "applescript", "arcade",
      "arduino", "armasm", "asciidoc", "aspectj", "autohotkey", "autoit", "avrasm", "awk", "axapta", "bash",
      "basic", "bnf", "brainfuck", "c", "cal", "capnproto", "ceylon", "clean", "clojure", "clojure-repl",
      "cmake", "coffeescript", "coq", "cos", "cpp", "crmsh", "crystal", "csharp", "csp", "css", "d", "dart",
      "delphi", "diff", "django", "dns", "dockerfile", "dos", "dsconfig", "dts", "dust", "ebnf", "elixir",
      "elm", "erb", "erlang", "erlang-repl", "excel", "fix", "flix", "fortran", "fsharp", "gams", "gauss",
      "gcode", "gherkin", "glsl", "gml", "gn", "go", "golo", "gradle", "graphql", "groovy", "haml",
      "handlebars", "haskell", "haxe", "hsp", "http", "hy", "inform7", "ini", "irpf90", "isbl", "java",
      "javascript", "jboss-cli", "json", "julia", "julia-repl", "kotlin", "lasso", "latex", "ldif", "leaf",
      "less", "lisp", "livecodeserver", "livescript", "llvm", "lsl", "lua", "makefile", "markdown",
      "mathematica", "matlab", "maxima", "mel", "mercury", "mipsasm", "mizar", "mojolicious", "monkey",
      "moonscript", "n1ql", "nestedtext", "nginx", "nim", "nix", "node-repl", "nsis", "objectivec", "ocaml",
      "openscad", "oxygene", "parser3", "perl", "pf", "pgsql", "php", "php-template", "plaintext", "pony",
      "powershell", "processing", "profile", "prolog", "properties", "protobuf", "puppet", "purebasic",
      "python", "python-repl", "q", "qml", "r", "reasonml", "rib", "roboconf", "routeros", "rsl", "ruby",
      "ruleslanguage", "rust", "sas", "scala", "scheme", "scilab", "scss", "shell", "smali", "smalltalk", "sml",
      "sqf", "sql", "stan", "stata", "step21", "stylus", "subunit", "swift", "taggerscript", "tap", "tcl",
      "thrift", "tp", "twig", "typescript", "vala", "vbnet", "vbscript", "vbscript-html", "verilog", "vhdl",
      "vim", "vue", "wasm", "wren", "x86asm", "xl", "xml", "xquery", "yaml", "zephir",
  };
  return ids;
}

std::string normalizeLanguageOrFilename(std::string_view nameOrTag) {
  // trimmed returns a view into the temporary from lowercased, so the text is copied out within
  // this one expression. Lowercasing comes before the prefix test, which lets "Language-Rust" lose
  // its prefix too.
  std::string text(trimmed(lowercased(baseName(nameOrTag))));
  if (text.starts_with(kLanguagePrefix)) text.erase(0, kLanguagePrefix.size());
  if (text.empty()) return text;
  // "language-js {1,3}" has become "js {1,3}" here and is cut at the blank to "js"; a tag that
  // starts with "{" is cut to nothing.
  const auto cut = std::find_if(text.begin(), text.end(), [](char c) {
    return isBlank(c) || c == '{' || c == ',' || c == ':' || c == ';';
  });
  return std::string(trimmed(std::string_view(text.data(), std::size_t(cut - text.begin()))));
}

std::optional<std::string> resolveLanguageIdForFilename(std::string_view nameOrTag) {
  const std::string name = normalizeLanguageOrFilename(nameOrTag);
  if (name.empty()) return std::nullopt;
  if (auto id = knownLanguageOf(name)) return id;
  // These prefixes are tested before the extension, so ".env.js" is plain text rather than
  // JavaScript and "dockerfile.dev" needs no entry for "dev".
  if (name.starts_with(".env.")) return "plaintext";
  if (name.starts_with("dockerfile.")) return "dockerfile";
  // Only the last extension counts: "archive.tar.gz" is looked up as "gz" and finds nothing. A
  // name ending in a dot has an empty extension and resolves to none.
  const std::string extension = ext(name);
  if (!extension.empty()) return knownLanguageOf(extension);
  return std::nullopt;
}

std::optional<HighlightMode> resolveModeForFilename(std::string_view name) {
  auto id = resolveLanguageIdForFilename(name);
  if (!id) return std::nullopt;
  return HighlightMode{std::move(*id)};
}

bool isCodeFile(std::string_view name) { return resolveLanguageIdForFilename(name).has_value(); }

std::string ext(std::string_view path) {
  const std::string_view base = baseName(path);
  // Searching the base name keeps dots in directories out: "v1.2/README" gives "readme", not
  // "2/readme".
  const auto dot = base.rfind('.');
  return lowercased(dot == std::string_view::npos ? base : base.substr(dot + 1));
}

}  // namespace tandrel::studio
