#pragma once

// The one rule for names typed into the storage entry dialogs (new file, new
// folder, rename): a single path segment, not blank, not "." or "..".

#include <QString>

#include <optional>

namespace tandrel::studio {

// The error text for `value` (judged trimmed), or nothing when it is a valid
// entry name.
[[nodiscard]] std::optional<QString> validateStorageEntryName(const QString& value);

}  // namespace tandrel::studio
