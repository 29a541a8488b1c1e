/*
 * Compiles a route pattern into one regular expression and matches encoded paths with it. The
 * constructor gathers literal text up to a "{", appends it escaped, then adds a capture group and
 * stores the variable's name; match() relies on groups and names being in the same order.
 */
#include "tandrel_studio/path_router/path_pattern.h"

#include "core/errors.h"

namespace tandrel::studio {
namespace {

// "%" is included so that encoded text such as "%40" matches; the captured text is not decoded.
const QString kVariable = QStringLiteral("([A-Za-z0-9_~%&'()*+,\\-.]+)");

[[noreturn]] void fail(const QString& pattern, const char* what) {
  throw FormatError(std::string(what) + " in route pattern \"" + pattern.toStdString() + "\"");
}

}  // namespace

PathPattern::PathPattern(const QString& pattern) : pattern_(pattern) {
  QString regex;
  QString literal;
  qsizetype i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern[i];
    if (c == '}') fail(pattern, "Unexpected \"}\"");
    if (c != '{') {
      literal += c;
      ++i;
      continue;
    }
    const auto close = pattern.indexOf('}', i + 1);
    if (close < 0) fail(pattern, "Unclosed \"{\"");
    const QString name = pattern.mid(i + 1, close - i - 1);
    // The search for "}" passes over an inner "{", so "{a{b}" arrives here as the name "a{b" and
    // is refused.
    if (name.isEmpty() || name.contains('{')) fail(pattern, "Invalid expression");
    regex += QRegularExpression::escape(literal) + kVariable;
    literal.clear();
    variables_.push_back(name.toStdString());
    i = close + 1;
  }
  regex += QRegularExpression::escape(literal);
  regex_ = QRegularExpression(regex);
  regex_.optimize();
}

std::optional<RouteParameters> PathPattern::match(const QString& encodedPath) const {
  const auto m = regex_.match(encodedPath, 0, QRegularExpression::NormalMatch,
                              QRegularExpression::AnchorAtOffsetMatchOption);
  if (!m.hasMatch()) return std::nullopt;
  // The anchor fixes only the start, so the end is checked here. With "/p/{id}", the path "/p/7/"
  // matches up to offset 4 and leaves "/", which is accepted; "/p/7/x" leaves "/x" and is refused.
  const auto rest = QStringView(encodedPath).mid(m.capturedEnd(0));
  if (!rest.isEmpty() && rest != u"/" && rest != u".") return std::nullopt;
  RouteParameters parameters;
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    // Group 0 is the whole match, so variable v is group v + 1. A name used twice keeps its last
    // text.
    parameters[variables_[v]] = m.captured(int(v) + 1).toStdString();
  }
  return parameters;
}

}  // namespace tandrel::studio
