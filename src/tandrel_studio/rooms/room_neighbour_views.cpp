// The neighbour views the room page hosts, as it builds them until their own
// folders add theirs: a table tab shows the grid over the room's table, a
// namespace tab lists its tables and opens them, and the console panel shows
// the room's live logs. A folder that registered its view first
// keeps it.

#include "tandrel_studio/rooms/room_neighbour_views.h"

#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/developer_console_panel.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/files_pane.h"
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
  const auto route = parseTableDocumentRoute(arguments.value("path"));
  if (!room || !route) return new NeighbourViewStandIn("TableViewer", arguments, parent);
  data_grid::VuduriTableViewParams params;
  params.source.room = room;
  params.source.table = route->table;
  params.source.namespacePath = route->namespacePath;
  params.source.branch = route->branch;
  params.source.version = route->version;
  params.showStatusBar = true;
  return new data_grid::VuduriTableView(std::move(params), {}, parent);
}

// The tables of one namespace, each a button that opens its tab.
class RoomNamespaceTables final : public QWidget {
public:
  RoomNamespaceTables(RoomClient& room, DocumentsController& documents, DatasetNamespace namespacePath,
                      QWidget* parent)
      : QWidget(parent), documents_(documents), namespacePath_(std::move(namespacePath)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(8);
    auto* title = new QLabel(datasetNamespaceDocumentTitle(namespacePath_));
    setTextStyle(title, "title");
    layout->addWidget(title);
    status_ = new QLabel(QStringLiteral("Loading tables..."));
    setTextStyle(status_, "muted");
    layout->addWidget(status_);
    list_ = new QVBoxLayout;
    list_->setSpacing(4);
    layout->addLayout(list_);
    layout->addStretch();
    room.datasets().listTables(DatasetBranchRef{namespacePath_, std::nullopt}).then(
        this, [this](const std::vector<std::string>& tables) { show(tables); },
        [this](std::exception_ptr error) {
          status_->setText(QString::fromStdString(describeError(error)));
          setTextStyle(status_, "error");
        });
  }

private:
  void show(const std::vector<std::string>& tables) {
    status_->setText(tables.empty() ? QStringLiteral("No tables") : QString::number(tables.size()) + " tables");
    for (const auto& table : tables) {
      auto* open = new QPushButton(QString::fromStdString(table));
      setButtonVariant(open, "ghost");
      open->setCursor(Qt::PointingHandCursor);
      connect(open, &QPushButton::clicked, this, [this, table] {
        documents_.setActiveDocument(ensureTableDocument(documents_, std::nullopt, namespacePath_, table, std::nullopt));
      });
      list_->addWidget(open);
    }
  }

  DocumentsController& documents_;
  DatasetNamespace namespacePath_;
  QLabel* status_;
  QVBoxLayout* list_;
};

QWidget* roomNamespaceView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* room = arguments.object<RoomClient>("room");
  auto* documents = arguments.object<DocumentsController>("documents");
  const auto route = parseDatasetNamespaceDocumentRoute(arguments.value("path"));
  if (!room || !documents || !route) return new NeighbourViewStandIn("DatasetsViewer", arguments, parent);
  return new RoomNamespaceTables(*room, *documents, route->namespacePath, parent);
}

QWidget* roomConsoleView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* events = arguments.object<devtools::RoomEventLog>("events");
  if (!events) return new NeighbourViewStandIn("RoomDeveloperConsole", arguments, parent);
  return buildRoomConsoleTelemetry(*events, arguments.object<const Json>("pricing"), parent);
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
  addUnlessBuilt("TableViewer", roomTableView);
  addUnlessBuilt("DatasetsViewer", roomNamespaceView);
  addUnlessBuilt("RoomDeveloperConsole", roomConsoleView);
  addUnlessBuilt("FilesPane", roomFilesPane);
}

}  // namespace tandrel::studio
