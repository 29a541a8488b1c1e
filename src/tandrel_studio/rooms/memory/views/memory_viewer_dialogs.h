#pragma once

// The memory viewer's dialogs: a new store's name and overwrite flag, the
// namespace to switch to, the drop confirmation, and a store's details.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace tandrel::studio {

struct NewMemoryAnswer {
  // Trimmed, never empty.
  std::string name;
  bool overwrite = false;
};

// "New Memory Bank": "Create" closes only with a name that is not blank.
async::Future<std::optional<NewMemoryAnswer>> showNewMemoryDialog(QWidget* context);
// "Switch Namespace", prefilled with `current` joined by "/": the answer is
// the trimmed text split at "/" without empty segments (an empty list for
// the default namespace); none when cancelled.
async::Future<std::optional<std::vector<std::string>>> showSwitchMemoryNamespaceDialog(QWidget* context,
                                                                                      const MemoryNamespace& current);
// "Drop memory <name>?": true for "Drop".
async::Future<bool> confirmDropMemory(QWidget* context, const std::string& name);
// "Memory Details": the JSON text, selectable, at most 480 high, and "Close".
async::Future<QVariant> showMemoryDetailsDialog(QWidget* context, const Json& details);

// "a/b" for the segments, "" for the default namespace.
[[nodiscard]] QString joinedMemoryNamespace(const MemoryNamespace& namespacePath);

}  // namespace tandrel::studio
