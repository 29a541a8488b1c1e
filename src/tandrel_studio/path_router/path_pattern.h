#pragma once

// A route pattern: a URI template with simple "{name}" expressions in a path,
// compiled once into a matcher. A variable matches one or more letters,
// digits or any of "_~%&'()*+,-." — never "/", "@", ":", ";", "=", "!", "$",
// "?" or "#" — so it stands for one path segment or part of one. Literal text
// must appear exactly.

#include <QRegularExpression>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

using RouteParameters = std::map<std::string, std::string>;

class PathPattern final {
public:
  // FormatError when a "{" or "}" stands outside an expression, or an
  // expression is empty or unclosed.
  explicit PathPattern(const QString& pattern);

  [[nodiscard]] const QString& pattern() const { return pattern_; }
  [[nodiscard]] const std::vector<std::string>& variables() const { return variables_; }

  // Matches the pattern against the start of `encodedPath`. It matches when
  // the whole path is consumed, or exactly one "/" or "." is left after the
  // matched part; the result maps each variable to its text.
  [[nodiscard]] std::optional<RouteParameters> match(const QString& encodedPath) const;

private:
  QString pattern_;
  std::vector<std::string> variables_;
  QRegularExpression regex_;
};

}  // namespace tandrel::studio
