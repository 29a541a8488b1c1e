/*
 * Makes the active tab follow the room address's "p": it finds the tab for that path or rebuilds
 * one from the path alone, then stores it as active and notifies.
 */
#include "tandrel_studio/rooms/documents/room_selection.h"

#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"

namespace tandrel::studio {

void computeSelection(DocumentsController& documents, const std::optional<QString>& p) {
  if (!p) {
    const auto& active = documents.activeDocument();
    // Such a tab never appears in the address, so a missing "p" is no reason to close its view.
    if (active && !active->syncRoute()) return;
    documents.storeActiveDocument(nullptr);
    documents.notifyListeners();
    return;
  }
  const auto namespaceRoute = parseDatasetNamespaceDocumentRoute(*p);
  // Rebuilding the key evens out spellings: ".datasets-browser/sales/" finds the tab of
  // ".datasets-browser/sales".
  const QString key = namespaceRoute ? datasetNamespaceDocumentPath(namespaceRoute->namespacePath) : *p;
  auto document = documents.find(key);
  if (!document) {
    if (const auto table = parseTableDocumentRoute(*p)) {
      document = std::make_shared<const OpenDocument>(
          "table", *p,
          OpenDocument::Options{
              .title = tableDocumentTitle(table->branch, table->namespacePath, table->table, table->version)});
    } else if (namespaceRoute) {
      document = std::make_shared<const OpenDocument>(
          "tables", key,
          OpenDocument::Options{.title = datasetNamespaceDocumentTitle(namespaceRoute->namespacePath)});
    } else {
      document = std::make_shared<const OpenDocument>(extensionKind(*p), *p);
    }
    documents.addDocument(document);
  }
  // addDocument activates a tab only when none was active, so the choice is stored here in every
  // case.
  documents.storeActiveDocument(document);
  documents.notifyListeners();
}

}  // namespace tandrel::studio
