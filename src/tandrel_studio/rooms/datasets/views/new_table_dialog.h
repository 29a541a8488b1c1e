#pragma once

// "New Table": a table name over a fresh schema editor (one column "id" of
// int64), the advanced-mode switch at the start of the footer, "Cancel" and
// "Create". Create checks the name, builds the schema and creates the table
// on the branch; a failure stays in the dialog's alert with everything
// entered. The editor's drafts go with the dialog, however it closes.

#include "async/future.h"
#include "tandrel/datasets/datasets_client.h"

class QWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// Completes when the dialog has closed (created, cancelled or dismissed).
async::Future<void> showNewTableDialog(QWidget* context, RoomClient& room, DatasetBranchRef at);

}  // namespace tandrel::studio
