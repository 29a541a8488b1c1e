/*
 * Shows the rows of a thread's dataset table in a grid, with an alert above it when the watch
 * fails. The state object does the watching and calls back on new types or other changes; refresh
 * then reads its error and table reference and makes, updates or removes the two widgets. Going
 * inactive deletes both. The grid listens to events held by the state, so it has to be deleted
 * first.
 */
#include "tandrel_studio/rooms/datasets/views/dataset_thread_debug_table.h"

#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The thread path at the status header's right end: muted, selectable, one line.
QLabel* debugTablePathLabel(const std::string& path) {
  auto* label = new QLabel(QString::fromStdString(path));
  label->setObjectName(QStringLiteral("DatasetDebugTablePath"));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setWordWrap(false);
  setTextStyle(label, "muted");
  return label;
}

}  // namespace

StudioDatasetThreadDebugTable::StudioDatasetThreadDebugTable(StudioDatasetThreadDebugTableParams params,
                                                             QWidget* parent)
    : QWidget(parent), params_(std::move(params)), layout_(new QVBoxLayout(this)) {
  setObjectName(QString::fromStdString("dataset-debug:" + params_.path));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  std::weak_ptr<char> alive = alive_;
  state_ = std::make_unique<StudioDatasetThreadDebugTableState>(
      StudioDatasetThreadDebugTableState::Inputs{params_.room, params_.path, params_.active},
      [this, alive](const std::vector<std::string>& types) {
        // Reads the handler from params_ at the time of the report, so a replacement given to
        // setParams is the one called.
        if (!alive.expired() && params_.onTypesChanged) params_.onTypesChanged(types);
      },
      [this, alive] {
        if (!alive.expired()) refresh();
      });
  refresh();
}

StudioDatasetThreadDebugTable::~StudioDatasetThreadDebugTable() {
  alive_.reset();
  // The grid stops listening before the live events close.
  delete grid_.data();
  state_.reset();
}

void StudioDatasetThreadDebugTable::setParams(StudioDatasetThreadDebugTableParams params) {
  // Compared before the move. A new type or handler alone keeps the grid, while another room or
  // path needs a new one.
  const bool restart = params.room != params_.room || params.path != params_.path;
  params_ = std::move(params);
  setObjectName(QString::fromStdString("dataset-debug:" + params_.path));
  // A grid over the old table goes before the watch starts over.
  if (restart) delete grid_.data();
  state_->update({params_.room, params_.path, params_.active});
  refresh();
}

void StudioDatasetThreadDebugTable::refresh() {
  if (!params_.active) {
    delete alert_.data();
    // Forgetting the text lets the same error produce a new alert on the next activation.
    alertText_.reset();
    delete grid_.data();
    return;
  }
  const auto& error = state_->error();
  // The alert is replaced when its text changes and kept while it stays the same. An error that
  // clears removes it without a successor.
  if (error != alertText_) {
    delete alert_.data();
    alertText_ = error;
    if (error) {
      auto* alert = new Alert(Alert::Variant::destructive, QString::fromStdString(*error));
      alert->setTitle(QString::fromLatin1(kAlertTitle));
      alert->fillWidth();
      alert->setContentsMargins(12, 12, 12, 12);
      layout_->insertWidget(0, alert);
      alert_ = alert;
    }
  }
  refreshGrid();
}

void StudioDatasetThreadDebugTable::refreshGrid() {
  const auto& ref = state_->ref();
  if (!ref) {
    // No table to show: the alert carries the path's failure.
    delete grid_.data();
    return;
  }
  data_grid::VuduriTableViewParams params;
  params.source.room = params_.room;
  params.source.table = ref->table;
  params.source.namespacePath = ref->namespacePath;
  params.source.filter = datasetTypeFilter(params_.selectedType);
  // Read again once a table that was missing has appeared (the grid's own
  // read failed on it).
  params.source.reloadCount = state_->tableAppearances();
  params.showStatusBar = true;
  std::weak_ptr<char> alive = alive_;
  params.onOpenFile = [this, alive](const QString& address) {
    if (!alive.expired() && params_.onOpenFile) params_.onOpenFile(address);
  };
  if (grid_) {
    // Many refreshes leave the source as it was, and the grid then goes on undisturbed. Its file
    // handler needs no renewal, as it looks into params_ on each call.
    if (!grid_->params().source.sameLoad(params.source)) grid_->setParams(std::move(params));
    return;
  }
  auto* grid = new data_grid::VuduriTableView(std::move(params));
  grid->setObjectName(QString::fromStdString("dataset-debug-table:" + params_.path));
  // Set up once per grid. The name and the path label stay right because a new path deletes the
  // grid in setParams.
  grid->setWatchEvents(state_->liveEvents());
  grid->setStatusTrailing(debugTablePathLabel(params_.path));
  layout_->addWidget(grid, 1);
  grid_ = grid;
}

}  // namespace tandrel::studio
