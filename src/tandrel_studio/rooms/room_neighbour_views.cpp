// The neighbour views the room page hosts, as it builds them until their own
// folders add theirs: a table tab shows the table viewer, a
// namespace tab the datasets viewer, a memory tab its store or its
// namespace's stores, and the console panel shows
// the room's developer console. A folder that registered its view first
// keeps it.

#include "tandrel_studio/rooms/room_neighbour_views.h"

#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "devtools/room_event_log.h"
#include "devtools/views/room_developer_console.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_sheet_entries.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_entries.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/files_pane.h"
#include "tandrel_studio/rooms/memory/views/memory_documents.h"
#include "tandrel_studio/rooms/virtual_data_file.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include "core/errors.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QWidget* roomTableView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  auto* documents = arguments.object<DocumentsController>("documents");
  const auto route = parseTableDocumentRoute(arguments.value("path"));
  if (!room || !documents || !route) return new NeighbourViewStandIn("TableViewer", arguments, parent);
  TableViewerParams params;
  params.table = route->table;
  params.namespacePath = route->namespacePath;
  params.branch = route->branch;
  params.initialVersion = route->version;
  if (const auto* onRenamed = arguments.object<const std::function<void()>>("onRenamed")) params.onRenamed = *onRenamed;
  params.openFile = [list = documents](const QString& address) {
    openVirtualDataDocument(*list, address);
  };
  return new TableViewer(*room, *documents, std::move(params), parent);
}

QWidget* roomNamespaceView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  auto* documents = arguments.object<DocumentsController>("documents");
  const auto route = parseDatasetNamespaceDocumentRoute(arguments.value("path"));
  if (!room || !documents || !route) return new NeighbourViewStandIn("DatasetsViewer", arguments, parent);
  return new DatasetsViewer(*room, *documents, route->namespacePath, parent);
}

// Both from the tab's path, which names the namespace and the store.
QWidget* roomMemoriesView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  auto* documents = arguments.object<DocumentsController>("documents");
  QWidget* view = room && documents ? buildMemoriesView(*room, *documents, arguments.value("path"), parent) : nullptr;
  return view ? view : new NeighbourViewStandIn("MemoryViewer", arguments, parent);
}

QWidget* roomMemoryDetailView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  QWidget* view = room ? buildMemoryDetailView(*room, arguments.value("path"), parent) : nullptr;
  return view ? view : new NeighbourViewStandIn("MemoryDetailViewer", arguments, parent);
}

QWidget* roomConsoleView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* events = arguments.object<devtools::RoomEventLog>("events");
  auto* room = arguments.object<RoomClient>("room");
  if (!events || !room) return new NeighbourViewStandIn("RoomDeveloperConsole", arguments, parent);
  const auto* pricing = arguments.object<const Json>("pricing");
  return new devtools::RoomDeveloperConsole(arguments.value("terminalImage"),
                                            pricing ? std::optional<Json>(*pricing) : std::nullopt, *room, *events,
                                            parent);
}

QWidget* roomFilesPane(const NeighbourViewArguments& arguments, QWidget* parent) {
  FilesPaneParams params;
  params.projectId = arguments.value("project");
  params.roomName = arguments.value("room");
  params.account = arguments.object<const Tandrel>("account");
  params.room = arguments.object<RoomClient>("room");
  params.documents = arguments.object<DocumentsController>("documents");
  params.controller = arguments.object<RoomController>("controller");
  params.services = arguments.object<ServicesResource>("services");
  if (!params.room || !params.documents || !params.controller) {
    return new NeighbourViewStandIn("FilesPane", arguments, parent);
  }
  auto* pane = new FilesPane(std::move(params));
  pane->setParent(parent);
  return pane;
}

void addUnlessBuilt(const QString& name, NeighbourViewBuilder builder) {
  if (!NeighbourViews::has(name)) NeighbourViews::add(name, std::move(builder));
}

}  // namespace

void registerRoomNeighbourViews() {
  registerDatasetsSheetEntries();
  registerDatasetsStorageEntries();
  addUnlessBuilt("TableViewer", roomTableView);
  addUnlessBuilt("DatasetsViewer", roomNamespaceView);
  addUnlessBuilt("MemoryViewer", roomMemoriesView);
  addUnlessBuilt("MemoryDetailViewer", roomMemoryDetailView);
  addUnlessBuilt("RoomDeveloperConsole", roomConsoleView);
  addUnlessBuilt("FilesPane", roomFilesPane);
}

}  // namespace tandrel::studio
