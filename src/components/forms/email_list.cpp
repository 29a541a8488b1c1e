/*
 * Splits typed address lists with a one-pass scanner and checks single addresses against a
 * pattern. Characters collect in three buffers, for plain, quoted and bracketed text, and a
 * separator outside quotes and brackets turns them into an entry.
 */
#include "components/forms/email_list.h"

namespace tandrel::studio {

QString Address::toString() const {
  if (!name) return email;
  return *name + QStringLiteral(" <") + email + QStringLiteral(">");
}

std::vector<Address> parseEmailList(const QString& text) {
  std::vector<Address> out;
  QString plain, bracketed, quoted;
  bool inQuotes = false, inBrackets = false;
  auto addAddress = [&] {
    if (!plain.isEmpty()) {
      if (!bracketed.isEmpty()) {
        if (quoted.isEmpty()) quoted = plain;
      } else {
        bracketed = plain;
      }
    }
    if (!bracketed.isEmpty()) {
      const QString name = quoted.trimmed();
      out.push_back({name.isEmpty() ? std::nullopt : std::optional<QString>(name), bracketed.trimmed()});
    }
    plain.clear();
    bracketed.clear();
    quoted.clear();
    inQuotes = inBrackets = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inQuotes) {
      if (c == u'"') {
        inQuotes = false;
      } else if (c == u'\\') {
        // A backslash takes the next character literally, so \" does not end the quotes; one at
        // the very end of the text is dropped.
        if (i + 1 < text.size()) quoted += text.at(++i);
      } else {
        quoted += c;
      }
    } else if (inBrackets) {
      if (c == u'>') {
        inBrackets = false;
      } else {
        bracketed += c;
      }
    } else if (c == u'"') {
      inQuotes = true;
    } else if (c == u',' || c == u';') {
      addAddress();
    } else if (c == u'<') {
      inBrackets = true;
    } else {
      plain += c;
    }
  }
  // The last entry has no separator after it. This also takes in an address whose ">" is absent.
  addAddress();
  return out;
}

const QRegularExpression& emailRegex() {
  // \s as in the pattern's home: every Unicode space, not only ASCII ones.
  static const QRegularExpression regex(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  return regex;
}

bool matchesEmailRegex(const QString& text) {
  const auto match = emailRegex().match(text);
  return match.hasMatch() && match.capturedLength() == text.size();
}

}  // namespace tandrel::studio
