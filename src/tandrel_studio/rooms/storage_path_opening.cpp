#include "tandrel_studio/rooms/storage_path_opening.h"

#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/memory_document_paths.h"
#include "tandrel_studio/shell/neighbour_views.h"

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
  QStringList segments = parsed.namespacePath.value_or(QStringList());
  if (!parsed.name) {
    const QString tabPath = memoryNamespaceDocumentPath(parsed.namespacePath);
    if (auto open = documents.find(tabPath, QStringLiteral("memories"))) return open;
    auto document = std::make_shared<OpenDocument>(
        "memories", tabPath, OpenDocument::Options{.builder = [room, segments](QWidget* parent) {
          NeighbourViewArguments arguments({{"namespace", segments.join('/')}});
          arguments.lend("room", room);
          return NeighbourViews::build("MemoryViewer", arguments, parent);
        }});
    documents.addDocument(document);
    return document;
  }
  const QString tabPath = memoryDocumentPath(*parsed.name, parsed.namespacePath);
  if (auto open = documents.find(tabPath, QStringLiteral("memory"))) return open;
  const QString name = *parsed.name;
  auto document = std::make_shared<OpenDocument>(
      "memory", tabPath, OpenDocument::Options{.builder = [room, name, segments, tabPath](QWidget* parent) {
        NeighbourViewArguments arguments({{"name", name}, {"namespace", segments.join('/')}, {"key", tabPath}});
        arguments.lend("room", room);
        return NeighbourViews::build("MemoryDetailViewer", arguments, parent);
      }});
  documents.addDocument(document);
  return document;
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
