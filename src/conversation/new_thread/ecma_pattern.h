#pragma once

// Regular expressions that come from outside the client (a room service's
// annotations) in the common ECMAScript syntax, compiled case-sensitive, not
// multi-line, without dot-all and without Unicode mode, and run on PCRE2
// through QRegularExpression. Such a pattern must never freeze or crash the
// window, so:
// - every match runs under a match limit: a pattern that backtracks without
//   end stops early, and a stopped search counts as no match;
// - texts longer than `kMaxSubjectLength` are not searched (no match);
// - the source is rewritten where the two dialects read the same text
//   differently: "$" is the end of the text only (PCRE2 also matches before
//   a final line break), "." stops at every ECMAScript line terminator,
//   "\s" and "\S" take the ECMAScript white-space set, "\v" is the vertical
//   tab alone, "\uXXXX", "[]" and "[^]" keep their ECMAScript meaning,
//   escaped letters without a meaning of their own are the letter, and "["
//   inside a class is a plain character;
// - what ECMAScript refuses and PCRE2 would take is refused: groups "(?"
//   other than "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?<name>", verbs
//   "(*...)", possessive and doubled quantifiers, an unclosed class, a
//   trailing backslash.
// Surrogate pairs remain one character to PCRE2 (two to ECMAScript without
// Unicode mode), and lookbehinds must have a bounded length.

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <string_view>

namespace tandrel::chat {

class EcmaPattern final {
public:
  static constexpr qsizetype kMaxSubjectLength = 4096;
  // Backtracking steps one search may take.
  static constexpr int kMatchLimit = 200000;

  // None for a pattern that does not compile (in either dialect's reading).
  [[nodiscard]] static std::optional<EcmaPattern> compile(std::string_view source);
  // The PCRE2 text of an ECMAScript pattern, or none when ECMAScript refuses it.
  [[nodiscard]] static std::optional<QString> translate(const QString& source);

  // Whether the pattern finds a match anywhere in `subject`.
  [[nodiscard]] bool searches(const QString& subject) const;
  [[nodiscard]] bool searches(std::string_view subject) const;

private:
  explicit EcmaPattern(QRegularExpression expression) : expression_(std::move(expression)) {}

  QRegularExpression expression_;
};

}  // namespace tandrel::chat
