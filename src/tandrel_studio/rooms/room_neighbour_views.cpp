// The neighbour views the room page hosts, as it builds them until their own
// folders add theirs: a table tab shows the table viewer, a
// namespace tab the datasets viewer, a memory tab its store or its
// namespace's stores, and the console panel shows
// the room's developer console, and a dataset-backed chat thread its frame
// (around the thread it is given, or one it makes for its path). A folder
// that registered its view first keeps it.

#include "tandrel_studio/rooms/room_neighbour_views.h"

#include "components/chat/dataset_threads/room_dataset_chat_thread_view.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "devtools/room_event_log.h"
#include "devtools/views/room_developer_console.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/datasets/views/dataset_chat_thread_frame.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_entries.h"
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
  // Optional. The lender passes a pointer to its function; the function itself is copied into the
  // parameters.
  if (const auto* onRenamed = arguments.object<const std::function<void()>>("onRenamed")) params.onRenamed = *onRenamed;
  // Files opened from the table become documents of the same room page. The controller is captured
  // as a pointer, so it must outlive this function.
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

// Needs only the room and the path, since this view is given no documents controller to open
// further tabs with.
QWidget* roomMemoryDetailView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  QWidget* view = room ? buildMemoryDetailView(*room, arguments.value("path"), parent) : nullptr;
  return view ? view : new NeighbourViewStandIn("MemoryDetailViewer", arguments, parent);
}

// The event log and the room are required; the terminal image is passed on as the string it is.
QWidget* roomConsoleView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* events = arguments.object<devtools::RoomEventLog>("events");
  auto* room = arguments.object<RoomClient>("room");
  if (!events || !room) return new NeighbourViewStandIn("RoomDeveloperConsole", arguments, parent);
  // Prices may not be there yet, or may have failed to load. The console then gets nullopt,
  // otherwise its own copy of the Json.
  const auto* pricing = arguments.object<const Json>("pricing");
  return new devtools::RoomDeveloperConsole(arguments.value("terminalImage"),
                                            pricing ? std::optional<Json>(*pricing) : std::nullopt, *room, *events,
                                            parent);
}

// The key "room" is used twice: as a string it holds the room's name, as an object the RoomClient.
QWidget* roomFilesPane(const NeighbourViewArguments& arguments, QWidget* parent) {
  FilesPaneParams params;
  params.projectId = arguments.value("project");
  params.roomName = arguments.value("room");
  params.account = arguments.object<const Tandrel>("account");
  params.room = arguments.object<RoomClient>("room");
  params.documents = arguments.object<DocumentsController>("documents");
  params.controller = arguments.object<RoomController>("controller");
  params.services = arguments.object<ServicesResource>("services");
  // Only these three are required; a null account or services pointer is handed on to the pane as
  // it is.
  if (!params.room || !params.documents || !params.controller) {
    return new NeighbourViewStandIn("FilesPane", arguments, parent);
  }
  auto* pane = new FilesPane(std::move(params));
  // The constructor is given no parent, so the pane is attached here and Qt deletes it together
  // with `parent`.
  pane->setParent(parent);
  return pane;
}

// The document pane lends the path and its file opener and no thread: the
// frame makes the room's dataset thread for its own model controller. The
// messaging pane lends the thread ("content") and the chat view's
// controller ("models"), which the frame leaves to their owner.
QWidget* roomDatasetChatThreadFrame(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  auto* documents = arguments.object<DocumentsController>("documents");
  if (!room || !documents) return new NeighbourViewStandIn("StudioDatasetChatThreadView", arguments, parent);
  StudioDatasetChatThreadViewParams params;
  params.room = room;
  params.path = arguments.value("path").toStdString();
  // Null when no thread was lent, which decides below whether the frame gets a builder to make
  // one.
  params.content = arguments.object<QWidget>("content");
  params.modelController = arguments.object<chat::DatasetChatModelController>("models");
  // The frame's own opener goes straight to the documents controller; a thread built below uses
  // the lent "openFile" instead.
  params.onOpenFile = [documents](const QString& address) { openVirtualDataDocument(*documents, address); };
  if (!params.content) {
    std::function<void(const QString&)> openFile;
    // Copied, because the builder runs later and must not depend on the arguments still being
    // there.
    if (const auto* given = arguments.object<std::function<void(const QString&)>>("openFile")) openFile = *given;
    // The thread view's object name, by which it can be found again: the path "a/b" gives
    // "dataset-chat:a/b".
    const QString key = QStringLiteral("dataset-chat:") + arguments.value("path");
    const std::string path = params.path;
    // Captures copies of the path, opener and key, because `params`, which holds this builder, is
    // moved into the frame below.
    params.contentBuilder = [room, path, openFile, key](chat::DatasetChatModelController& models) -> QWidget* {
      chat::RoomDatasetChatThreadViewParams thread;
      thread.thread.room = room;
      thread.thread.threadPath = path;
      // The thread is given a pointer to the model controller the frame passes in, so frame and
      // thread work on the same one and it has to outlive the thread's use of it.
      thread.thread.modelController = &models;
      // Without a lent opener a file request does nothing, but the callback still has to return a
      // future, hence the ready one.
      thread.onOpenFile = [openFile](const QString& file) {
        if (openFile) openFile(file);
        return async::readyFuture();
      };
      auto* view = new chat::RoomDatasetChatThreadView(std::move(thread));
      view->setObjectName(key);
      return view;
    };
  }
  auto* frame = new StudioDatasetChatThreadView(std::move(params), parent);
  return frame;
}

// Looks before adding, so the earlier registration of a name wins, and registering the same views
// twice keeps the first builders.
void addUnlessBuilt(const QString& name, NeighbourViewBuilder builder) {
  if (!NeighbourViews::has(name)) NeighbourViews::add(name, std::move(builder));
}

}  // namespace

// Has to run before one of these views is built by name. The names are the keys that
// NeighbourViews looks up, so they must match the callers' spelling exactly. The three entry
// registrations are called directly, without the check that addUnlessBuilt makes.
void registerRoomNeighbourViews() {
  registerDatasetsSheetEntries();
  registerTableSchemaEntries();
  registerDatasetsStorageEntries();
  addUnlessBuilt("TableViewer", roomTableView);
  addUnlessBuilt("DatasetsViewer", roomNamespaceView);
  addUnlessBuilt("MemoryViewer", roomMemoriesView);
  addUnlessBuilt("MemoryDetailViewer", roomMemoryDetailView);
  addUnlessBuilt("RoomDeveloperConsole", roomConsoleView);
  addUnlessBuilt("FilesPane", roomFilesPane);
  addUnlessBuilt("StudioDatasetChatThreadView", roomDatasetChatThreadFrame);
}

}  // namespace tandrel::studio
