#pragma once

// From the room address's "p" to the active tab: the open tab of that path
// (a namespace browser found by its normalised path) becomes active, else a
// tab for the path is added (a table, a namespace browser, or a file of the
// path's extension kind, none with a builder: the documents pane builds
// them from their paths). Without "p" the active tab goes, unless it is one
// that keeps out of the address (a chat): then nothing changes and nobody
// is notified. Listeners are notified once otherwise.

#include <QString>

#include <optional>

namespace tandrel::studio {

class DocumentsController;

void computeSelection(DocumentsController& documents, const std::optional<QString>& p);

}  // namespace tandrel::studio
