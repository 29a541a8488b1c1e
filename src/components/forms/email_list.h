#pragma once

// Address lists as people type or paste them: "Ann <ann@x.com>, bob@y.com;
// \"Lee, C\" <c@z.org>". Separators inside quotes or angle brackets do not
// split; a name without an address gives no entry.

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace tandrel::studio {

struct Address {
  std::optional<QString> name;
  QString email;
  // The e-mail alone, or `name <email>`.
  [[nodiscard]] QString toString() const;
  bool operator==(const Address&) const = default;
};

[[nodiscard]] std::vector<Address> parseEmailList(const QString& text);

// The pattern of a valid address: "^[^\s@]+@[^\s@]+\.[^\s@]+$".
[[nodiscard]] const QRegularExpression& emailRegex();
// Whether the whole text matches the pattern (a final line break is no exception).
[[nodiscard]] bool matchesEmailRegex(const QString& text);

}  // namespace tandrel::studio
