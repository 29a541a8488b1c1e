#pragma once

// The dialogs the datasets viewer and the table viewer open on one table,
// each over the window of `context` (the view that asks). Every step that
// ends by touching a view first checks that `context` is still shown; the
// room client is used only while it is.

#include "async/future.h"
#include "tandrel/datasets/datasets_client.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// "Rename Table": the new name once the service renamed the table; none
// when the dialog closed otherwise (the same name, after trimming, renames
// nothing). Failures, a blank name's "Table name is required" among them,
// stay in the dialog's error area.
async::Future<std::optional<std::string>> showRenameTableDialog(QWidget* context, RoomClient& room, DatasetBranchRef at,
                                                                std::string table);

// The table's statistics in the JSON dialog "Table Stats"; a failure is the
// destructive toast "Table stats failed: <error>". Completes once shown or
// failed.
async::Future<void> showTableStatsDialog(QWidget* context, RoomClient& room, DatasetVersionRef at, std::string table);

// Asks "Are you sure you want to delete the table <table>?"; true only for
// "Drop Table".
async::Future<bool> confirmDropTable(QWidget* context, const std::string& table);

// "Switch Namespace": the namespace typed (blank: the default one, empty
// segments dropped), or none when dismissed.
async::Future<std::optional<DatasetNamespace>> showSwitchNamespaceDialog(QWidget* context);

}  // namespace tandrel::studio
