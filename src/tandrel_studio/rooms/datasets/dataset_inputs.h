#pragma once

// What the workbench's dialogs read from their text inputs.

#include "tandrel/datasets/datasets_records.h"

#include <QString>

#include <string>

namespace tandrel::studio {

// A namespace typed as segments separated by "/": blank is the default
// namespace, and empty segments ("sales//eu") are dropped, as a tab path
// reads them back.
[[nodiscard]] DatasetNamespace namespaceFromInput(const QString& text);

// The trimmed table name; a blank one fails with the RoomServerException
// "Table name is required".
[[nodiscard]] std::string requireTableName(const QString& text);

}  // namespace tandrel::studio
