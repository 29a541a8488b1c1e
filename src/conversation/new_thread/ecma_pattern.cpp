#include "conversation/new_thread/ecma_pattern.h"

namespace tandrel::chat {
namespace {

// ECMAScript's white space and line terminators, as class ranges.
const QString kSpaceRanges = QStringLiteral(
    "\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}");
const QString kAnyButLineTerminator = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

bool isEcmaHex(QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isEcmaLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isEcmaDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The length of a "{n}", "{n,}" or "{n,m}" quantifier at `at`, 0 when the
// brace is a plain character there.
qsizetype braceQuantifierLength(const QString& s, qsizetype at) {
  qsizetype i = at + 1;
  const qsizetype digitsStart = i;
  while (i < s.size() && isEcmaDigit(s[i])) ++i;
  if (i == digitsStart) return 0;
  if (i < s.size() && s[i] == u',') {
    ++i;
    while (i < s.size() && isEcmaDigit(s[i])) ++i;
  }
  if (i >= s.size() || s[i] != u'}') return 0;
  return i + 1 - at;
}

// The length of an allowed group opening "(?..." at `at`; 0 when
// ECMAScript has no such group.
qsizetype groupOpeningLength(const QString& s, qsizetype at) {
  const auto rest = QStringView(s).mid(at);
  for (const auto* form : {u"(?:", u"(?=", u"(?!", u"(?<=", u"(?<!"}) {
    if (rest.startsWith(QStringView(form))) return QStringView(form).size();
  }
  if (!rest.startsWith(u"(?<")) return 0;
  qsizetype i = 3;
  while (i < rest.size() && (isEcmaLetter(rest[i]) || rest[i] == u'_' || rest[i] == u'$' ||
                             (i > 3 && isEcmaDigit(rest[i])))) {
    ++i;
  }
  return i > 3 && i < rest.size() && rest[i] == u'>' ? i + 1 : 0;
}

// One escape at `at` (a backslash); appends its PCRE2 form and returns the
// characters it took, or 0 when ECMAScript refuses it.
qsizetype translateEscape(const QString& s, qsizetype at, bool inClass, bool namedGroups, QString& out) {
  if (at + 1 >= s.size()) return 0;
  const QChar d = s[at + 1];
  switch (d.unicode()) {
    case u'u':
      if (at + 5 < s.size() && isEcmaHex(s[at + 2]) && isEcmaHex(s[at + 3]) && isEcmaHex(s[at + 4]) && isEcmaHex(s[at + 5])) {
        out += QStringLiteral("\\x{") + s.mid(at + 2, 4) + u'}';
        return 6;
      }
      out += u'u';
      return 2;
    case u'x':
      if (at + 3 < s.size() && isEcmaHex(s[at + 2]) && isEcmaHex(s[at + 3])) {
        out += QStringLiteral("\\x{") + s.mid(at + 2, 2) + u'}';
        return 4;
      }
      out += u'x';
      return 2;
    case u'c':
      if (at + 2 < s.size() && isEcmaLetter(s[at + 2])) {
        out += QStringLiteral("\\c") + s[at + 2];
        return 3;
      }
      // A backslash and a "c", both plain.
      out += QStringLiteral("\\\\c");
      return 2;
    case u's':
      out += inClass ? kSpaceRanges : u'[' + kSpaceRanges + u']';
      return 2;
    case u'S':
      // Inside a class PCRE2's own "\S" stands in (ASCII white space only).
      out += inClass ? QStringLiteral("\\S") : QStringLiteral("[^") + kSpaceRanges + u']';
      return 2;
    case u'v':
      out += QStringLiteral("\\x{0b}");
      return 2;
    case u'0':
      if (at + 2 < s.size() && isEcmaDigit(s[at + 2])) {
        out += s.mid(at, 2);
        return 2;
      }
      out += QStringLiteral("\\x{00}");
      return 2;
    case u'k':
      // A reference by name only where the pattern names groups.
      out += namedGroups ? QStringLiteral("\\k") : QStringLiteral("k");
      return 2;
    case u'd': case u'D': case u'w': case u'W': case u'b': case u'B':
    case u'f': case u'n': case u'r': case u't':
    case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
      out += s.mid(at, 2);
      return 2;
    default:
      break;
  }
  // Any other escaped letter or digit is that character (no meaning of its
  // own without Unicode mode); anything else stays escaped, which PCRE2
  // reads as the character too.
  if (d.isLetterOrNumber()) {
    out += d;
  } else {
    out += u'\\';
    out += d;
  }
  return 2;
}

}  // namespace

std::optional<QString> EcmaPattern::translate(const QString& s) {
  QString out;
  out.reserve(s.size() * 2);
  bool inClass = false;
  static const QRegularExpression namedGroup(QStringLiteral("\\(\\?<[A-Za-z_$]"));
  const bool namedGroups = s.contains(namedGroup);
  // What the next quantifier applies to: nothing (start, "(", "|"), an
  // atom, or a quantifier (which another quantifier may not follow).
  enum class Last { nothing, atom, quantifier, lazyQuantifier };
  Last last = Last::nothing;
  for (qsizetype i = 0; i < s.size();) {
    const QChar c = s[i];
    if (c == u'\\') {
      const auto taken = translateEscape(s, i, inClass, namedGroups, out);
      if (taken == 0) return std::nullopt;
      i += taken;
      if (!inClass) last = Last::atom;
      continue;
    }
    if (inClass) {
      if (c == u']') {
        inClass = false;
        last = Last::atom;
        out += c;
      } else if (c == u'[') {
        out += QStringLiteral("\\[");
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    const bool quantifier = c == u'*' || c == u'+' || c == u'?' || (c == u'{' && braceQuantifierLength(s, i) > 0);
    if (quantifier) {
      if (last == Last::quantifier && c == u'?') {
        last = Last::lazyQuantifier;
        out += c;
        ++i;
        continue;
      }
      if (last != Last::atom) return std::nullopt;
      const auto length = c == u'{' ? braceQuantifierLength(s, i) : 1;
      out += s.mid(i, length);
      i += length;
      last = Last::quantifier;
      continue;
    }
    switch (c.unicode()) {
      case u'[':
        if (QStringView(s).mid(i).startsWith(u"[]")) {
          out += QStringLiteral("(?!)");
          i += 2;
        } else if (QStringView(s).mid(i).startsWith(u"[^]")) {
          out += QStringLiteral("[\\s\\S]");
          i += 3;
        } else {
          inClass = true;
          out += c;
          ++i;
          if (i < s.size() && s[i] == u'^') out += s[i++];
          continue;
        }
        last = Last::atom;
        continue;
      case u'(': {
        qsizetype length = 1;
        if (i + 1 < s.size() && s[i + 1] == u'?') {
          length = groupOpeningLength(s, i);
          if (length == 0) return std::nullopt;
        }
        out += s.mid(i, length);
        i += length;
        last = Last::nothing;
        continue;
      }
      case u'|':
        last = Last::nothing;
        out += c;
        break;
      case u')':
        last = Last::atom;
        out += c;
        break;
      case u'.':
        last = Last::atom;
        out += kAnyButLineTerminator;
        break;
      case u'$':
        // Assertions take no quantifier.
        last = Last::nothing;
        out += QStringLiteral("\\z");
        break;
      case u'^':
        last = Last::nothing;
        out += c;
        break;
      case u'{': case u'}': case u']':
        last = Last::atom;
        out += u'\\';
        out += c;
        break;
      default:
        last = Last::atom;
        out += c;
        break;
    }
    ++i;
  }
  if (inClass) return std::nullopt;
  return out;
}

std::optional<EcmaPattern> EcmaPattern::compile(std::string_view source) {
  auto translated = translate(QString::fromUtf8(source.data(), qsizetype(source.size())));
  if (!translated) return std::nullopt;
  // The limit goes first, where PCRE2 reads its settings; a translated
  // pattern never begins with a setting of its own, as "(*" is refused.
  QRegularExpression expression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMatchLimit) + *translated);
  if (!expression.isValid()) return std::nullopt;
  expression.optimize();
  return EcmaPattern(std::move(expression));
}

bool EcmaPattern::searches(const QString& subject) const {
  if (subject.size() > kMaxSubjectLength) return false;
  // A search stopped by the limit (or by any other failure) has no match.
  return expression_.match(subject).hasMatch();
}

bool EcmaPattern::searches(std::string_view subject) const {
  if (subject.size() > std::size_t(kMaxSubjectLength) * 3) return false;
  return searches(QString::fromUtf8(subject.data(), qsizetype(subject.size())));
}

}  // namespace tandrel::chat
