#pragma once

// The memory detail viewer's dialogs and sheets: the ingest dialog, the
// query dialog with its default statement, and the two right-hand sheets
// (the last ask's details, the store's stats), both described by the
// store's tab path.

#include "async/future.h"
#include "core/json.h"
#include "tandrel_studio/rooms/memory/memory_detail_state.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::studio {

inline constexpr const char* kDefaultMemoryQueryStatement =
    "MATCH (e:Entity) RETURN e.name as name, e.entity_type as type LIMIT 50";

// "Ingest Text": "Ingest" closes only with text that is not blank.
async::Future<std::optional<IngestMemoryDialogResult>> showIngestDialog(QWidget* context);
// "Query Memory", prefilled with the default statement: the edited text,
// trimmed (empty when cleared); none when cancelled.
async::Future<std::optional<std::string>> showQueryDialog(QWidget* context);
// "Ask Details", 520 wide: the payload's JSON text.
async::Future<QVariant> showAskDetailsSheet(QWidget* context, const QString& documentPath, const Json& payload);
// "Memory Stats", 560 wide: each section's heading over its JSON text.
async::Future<QVariant> showMemoryStatsSheet(QWidget* context, const QString& documentPath,
                                             const std::vector<std::pair<QString, Json>>& sections);

}  // namespace tandrel::studio
