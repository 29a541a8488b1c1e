#pragma once

// The name rule of project secrets, managed agents, rooms and sessions: 1 to
// 63 characters of lower-case ASCII letters, digits and "-", beginning and
// ending with a letter or digit. Case-sensitive; nothing is trimmed.

#include <QString>

namespace tandrel::studio {

[[nodiscard]] bool isValidServiceName(const QString& name);
// The same rule with periods allowed inside the name (never first or last),
// so a valid name is always one plain path segment.
[[nodiscard]] bool isValidDottedServiceName(const QString& name);

}  // namespace tandrel::studio
