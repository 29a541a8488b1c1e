#pragma once

// STAND-IN for the code editor's language resolver, which has not landed
// yet. Same signature; replace this header (and its include) with the real
// one when it does. It knows only a small table of file names and
// extensions, enough for the chat's headlines, which only ask whether a
// name has a known file type.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tandrel::chat {

// The highlighting language of a file name, path or language word, or none.
[[nodiscard]] inline std::optional<std::string> resolveLanguageIdForFilename(std::string_view nameOrPath) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kLanguages{{
      {"dockerfile", "dockerfile"}, {"makefile", "makefile"}, {".gitignore", "plaintext"},
      {"license", "plaintext"},     {"txt", "plaintext"},     {"log", "plaintext"},
      {"conf", "plaintext"},        {"text", "plaintext"},    {"plaintext", "plaintext"},
      {"py", "python"},             {"python", "python"},     {"md", "markdown"},
      {"markdown", "markdown"},     {"json", "json"},         {"yaml", "yaml"},
      {"yml", "yaml"},              {"toml", "ini"},          {"ini", "ini"},
      {"js", "javascript"},         {"ts", "typescript"},     {"tsx", "typescript"},
      {"c", "c"},                   {"h", "cpp"},             {"cc", "cpp"},
      {"cpp", "cpp"},               {"hpp", "cpp"},           {"rs", "rust"},
      {"go", "go"},                 {"java", "java"},         {"kt", "kotlin"},
      {"swift", "swift"},           {"dart", "dart"},         {"rb", "ruby"},
      {"sh", "bash"},               {"bash", "bash"},         {"html", "xml"},
      {"xml", "xml"},               {"css", "css"},           {"sql", "sql"},
      {"csv", "plaintext"},         {"diff", "diff"},         {"patch", "diff"},
  }};
  std::string_view name = nameOrPath.substr(nameOrPath.rfind('/') + 1);
  std::string lower;
  for (const char c : name) lower += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  const std::size_t first = lower.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  lower = lower.substr(first, lower.find_last_not_of(" \t\r\n") - first + 1);
  if (lower.starts_with("language-")) lower = lower.substr(9);
  lower = lower.substr(0, lower.find_first_of(" \t\r\n{,:;"));
  if (lower.starts_with(".env.")) return "plaintext";
  if (lower.starts_with("dockerfile.")) return "dockerfile";
  const auto lookUp = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = std::find_if(kLanguages.begin(), kLanguages.end(), [&](const auto& e) { return e.first == key; });
    if (it == kLanguages.end()) return std::nullopt;
    return std::string(it->second);
  };
  if (auto language = lookUp(lower)) return language;
  const std::size_t dot = lower.rfind('.');
  if (dot == std::string::npos || dot + 1 == lower.size()) return std::nullopt;
  return lookUp(std::string_view(lower).substr(dot + 1));
}

}  // namespace tandrel::chat
