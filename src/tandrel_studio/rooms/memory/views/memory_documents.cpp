/*
 * Gives each memory tab one identity, a kind string plus a path encoded from its namespace and,
 * for one store, its name. The ensure functions look that pair up first and add a document only on
 * a miss, so asking twice for the same store yields the same tab. The path is also all the view
 * builders get: they parse it back into name and namespace and refuse a path of the wrong sort.
 */
#include "tandrel_studio/rooms/memory/views/memory_documents.h"

#include "tandrel_studio/rooms/documents/memory_document_paths.h"
#include "tandrel_studio/rooms/memory/views/memory_detail_viewer.h"
#include "tandrel_studio/rooms/memory/views/memory_viewer.h"
#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {
namespace {

const QString kMemoriesKind = QStringLiteral("memories");
const QString kMemoryKind = QStringLiteral("memory");

// Folds absent and empty segments into nullopt, so the default namespace has one form for the
// views. The segments "a", "b" become the vector {"a", "b"}.
MemoryNamespace memoryNamespaceOf(const std::optional<QStringList>& segments) {
  if (!segments || segments->isEmpty()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& segment : *segments) list.push_back(segment.toStdString());
  return list;
}

// Without a room the tab shows the stand-in card, as every room tab does.
QWidget* standIn(const QString& view, const QString& path, QWidget* parent) {
  return new NeighbourViewStandIn(view, NeighbourViewArguments({{"path", path}}), parent);
}

}  // namespace

OpenDocumentPtr ensureMemoriesDocument(DocumentsController& documents, RoomClient* room,
                                       const std::optional<QStringList>& namespacePath) {
  const QString path = memoryNamespaceDocumentPath(namespacePath);
  if (auto open = documents.find(path, kMemoriesKind)) return open;
  auto* controller = &documents;
  // The builder can run after this function has returned, so it holds a copy of the path but only
  // pointers to the room and the controller; both must still exist when the tab builds its view.
  auto document = std::make_shared<const OpenDocument>(
      kMemoriesKind, path, OpenDocument::Options{.builder = [room, controller, path](QWidget* parent) -> QWidget* {
        if (!room) return standIn("MemoryViewer", path, parent);
        return buildMemoriesView(*room, *controller, path, parent);
      }});
  documents.addDocument(document);
  return document;
}

OpenDocumentPtr ensureMemoryDocument(DocumentsController& documents, RoomClient* room, const QString& name,
                                     const std::optional<QStringList>& namespacePath) {
  const QString path = memoryDocumentPath(name, namespacePath);
  if (auto open = documents.find(path, kMemoryKind)) return open;
  auto document = std::make_shared<const OpenDocument>(
      kMemoryKind, path, OpenDocument::Options{.builder = [room, path](QWidget* parent) -> QWidget* {
        if (!room) return standIn("MemoryDetailViewer", path, parent);
        return buildMemoryDetailView(*room, path, parent);
      }});
  documents.addDocument(document);
  return document;
}

QWidget* buildMemoriesView(RoomClient& room, DocumentsController& documents, const QString& path, QWidget* parent) {
  const auto parsed = parseMemoryStoragePath(path);
  // A path that carries a store name belongs to the detail view, so the listing declines it with
  // null.
  if (parsed.name) return nullptr;
  return new MemoryViewer(room, documents, memoryNamespaceOf(parsed.namespacePath), parent);
}

QWidget* buildMemoryDetailView(RoomClient& room, const QString& path, QWidget* parent) {
  const auto parsed = parseMemoryStoragePath(path);
  if (!parsed.name) return nullptr;
  return new MemoryDetailViewer(room, parsed.name->toStdString(), memoryNamespaceOf(parsed.namespacePath), parent);
}

}  // namespace tandrel::studio
