/*
 * Tests the trimmed name against one rule after another and returns the text of the first one
 * broken, so a blank name is reported as missing.
 */
#include "components/viewers/storage_entry_name.h"

namespace tandrel::studio {

std::optional<QString> validateStorageEntryName(const QString& value) {
  const auto name = value.trimmed();
  if (name.isEmpty()) return QStringLiteral("Name is required");
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
    return QStringLiteral("Enter a name, not a path");
  }
  if (name == QLatin1String(".") || name == QLatin1String("..")) {
    return QStringLiteral("Enter a valid name");
  }
  return std::nullopt;
}

}  // namespace tandrel::studio
