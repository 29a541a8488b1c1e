/*
 * Maps a storage path to a document by its ending and returns that document with a flag for the
 * caller. Table and memory paths are split into a name and a namespace, handed to their own ensure
 * helpers and made active at the end of openStoragePath, while a plain file goes through
 * openDocument and returns early with the flag set. The endings are compared case-sensitively.
 */
#include "tandrel_studio/rooms/storage_path_opening.h"

#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/memory_document_paths.h"
#include "tandrel_studio/rooms/memory/views/memory_documents.h"

namespace tandrel::studio {
namespace {

OpenDocumentPtr openTablePath(DocumentsController& documents, const QString& path) {
  std::string table;
  DatasetNamespace namespacePath;
  std::optional<std::string> branch;
  std::optional<std::int64_t> version;
  if (const auto route = parseTableDocumentRoute(path)) {
    table = route->table;
    namespacePath = route->namespacePath;
    branch = route->branch;
    version = route->version;
  } else {
    // A path that is no table route is read as folders plus a file name: "sales/eu/orders.lance"
    // gives the table "orders" and the folders "sales" and "eu" for the namespace. Branch and
    // version stay unset.
    const QStringList segments = path.split('/', Qt::SkipEmptyParts);
    const QString last = segments.isEmpty() ? path : segments.last();
    table = last.left(last.lastIndexOf('.')).toStdString();
    std::vector<std::string> folders;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) folders.push_back(segments[i].toStdString());
    namespacePath = normalizeNamespace(folders);
  }
  if (table == ".catalog") return ensureDatasetDocument(documents, namespacePath);
  return ensureTableDocument(documents, branch, namespacePath, table, version);
}

OpenDocumentPtr openMemoryPath(DocumentsController& documents, RoomClient* room, const QString& path) {
  const auto parsed = parseMemoryStoragePath(path);
  if (!parsed.name) return ensureMemoriesDocument(documents, room, parsed.namespacePath);
  return ensureMemoryDocument(documents, room, *parsed.name, parsed.namespacePath);
}

}  // namespace

StoragePathOpening openStoragePath(DocumentsController& documents, RoomClient* room, const QString& path) {
  OpenDocumentPtr document;
  if (path.endsWith(QLatin1String(".lance"))) {
    document = openTablePath(documents, path);
  } else if (path.endsWith(QLatin1String(".memory"))) {
    document = openMemoryPath(documents, room, path);
  } else {
    document = openDocument(documents, path, [&] { return std::make_shared<OpenDocument>(extensionKind(path), path); });
    return {document, true};
  }
  documents.setActiveDocument(document);
  return {document, false};
}

}  // namespace tandrel::studio
