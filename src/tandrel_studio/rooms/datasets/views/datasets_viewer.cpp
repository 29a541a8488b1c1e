/*
 * Shows the tables of one namespace on one branch and runs the actions offered for them. The
 * constructor builds the toolbar, then a table resource whose listener, showTables, swaps the list
 * widget for the state the resource is in. Rename, optimize and drop don't edit the rows
 * themselves: they call reloadTables, and the refreshed resource redraws the list through that
 * listener. Row entries and toolbar buttons added from elsewhere sit in two lists shared by all
 * viewers, which the viewer copies and sorts by position.
 */
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"

#include "components/ui/context_menu.h"
#include "components/ui/list_rows.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/views/optimize_table_dialog.h"
#include "tandrel_studio/rooms/datasets/views/table_dialogs.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Used for both the row strip and its name button, which have to agree.
constexpr int kDatasetsRowHeight = 48;
// A fixed width, so the name cells of all rows end at the same x.
constexpr int kDatasetsMenuColumn = 80;

// A function-local static is created on first use, so entries can be added during static
// initialization, whatever the order of the source files. Nothing removes or compares entries: one
// added twice shows twice.
std::vector<DatasetsViewer::RowMenuEntry>& addedRowEntries() {
  static std::vector<DatasetsViewer::RowMenuEntry> entries;
  return entries;
}

std::vector<DatasetsViewer::ToolbarButton>& addedToolbarButtons() {
  static std::vector<DatasetsViewer::ToolbarButton> buttons;
  return buttons;
}




}  // namespace

// Entries are read whenever rows are built, so a viewer that is already open picks up a new one
// when its list is next rebuilt.
void DatasetsViewer::addRowMenuEntry(RowMenuEntry entry) { addedRowEntries().push_back(std::move(entry)); }

// Buttons are read in the constructor alone; a toolbar that already exists keeps the ones it has.
void DatasetsViewer::addToolbarButton(ToolbarButton button) { addedToolbarButtons().push_back(std::move(button)); }

DatasetsViewer::DatasetsViewer(RoomClient& room, DocumentsController& documents, DatasetNamespace namespacePath,
                               QWidget* parent)
    : QWidget(parent),
      room_(room),
      documents_(documents),
      namespacePath_(normalizeNamespace(std::move(namespacePath))),
      branchLabel_(new QLabel),
      namespaceLabel_(new QLabel),
      change_(listToolbarButton(QStringLiteral("Change"))),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("DatasetsViewer"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  auto* toolbar = new RuledStrip;
  toolbar->setObjectName(QStringLiteral("DatasetsToolbar"));
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(12, 8, 12, 9);
  row->setSpacing(8);
  // Sorting a copy leaves the shared list in the order of adding. The sort is stable, so buttons
  // added at 20, 10 and 10 come out as the first 10, the second 10, then 20.
  auto buttons = addedToolbarButtons();
  std::stable_sort(buttons.begin(), buttons.end(),
                   [](const ToolbarButton& a, const ToolbarButton& b) { return a.position < b.position; });
  // Runs once per place, skipping buttons meant for the other. Each click handler keeps its own
  // copy of the action, because the sorted copy is gone when the constructor returns.
  const auto addButtons = [this, row, &buttons](ToolbarPlace place) {
    for (const auto& added : buttons) {
      if (added.place != place) continue;
      auto* button = listToolbarButton(added.text);
      connect(button, &QPushButton::clicked, this, [this, action = added.action] {
        if (action) action(*this);
      });
      row->addWidget(button);
    }
  };
  addButtons(ToolbarPlace::start);
  row->addStretch(1);
  setTextStyle(branchLabel_, "muted");
  row->addWidget(branchLabel_);
  addButtons(ToolbarPlace::besideBranch);
  setTextStyle(namespaceLabel_, "muted");
  namespaceLabel_->setText("namespace: " + studio::namespaceLabel(namespacePath_));
  row->addWidget(namespaceLabel_);
  connect(change_, &QPushButton::clicked, this, [this] { changeNamespace(); });
  row->addWidget(change_);
  column_->addWidget(toolbar);
  showBranch();

  // The loader asks for branchRef() when it runs instead of capturing a branch, so a refresh after
  // selectBranch lists the new branch.
  tables_ = std::make_unique<TablesResource>([this] { return room_.datasets().listTables(branchRef()); });
  tablesChanged_ = tables_->addListener([this] { showTables(); });
  // Gives the list its first widget without waiting for the resource to report a change.
  showTables();
}

DatasetsViewer::~DatasetsViewer() = default;

// "main" becomes none, "dev" stays "dev", and none compares unequal to "main" and is stored as
// none. The branch must be stored before the reload, since the loader reads it.
void DatasetsViewer::selectBranch(std::optional<std::string> branch) {
  branch_ = branch == "main" ? std::nullopt : std::move(branch);
  showBranch();
  reloadTables().ignore();
}

async::Future<void> DatasetsViewer::reloadTables() { return tables_->refresh(); }

// The callback is handed over with the document and may run after this viewer is closed, hence the
// QPointer check.
void DatasetsViewer::openTableTab(const std::string& table, std::optional<std::int64_t> initialVersion) {
  auto document = ensureTableDocument(documents_, branch_, namespacePath_, table, initialVersion,
                                      [self = QPointer<DatasetsViewer>(this)] {
                                        if (self) self->reloadTables().ignore();
                                      });
  documents_.setActiveDocument(std::move(document));
}

void DatasetsViewer::openNamespaceTab(const DatasetNamespace& namespacePath) {
  documents_.setActiveDocument(ensureDatasetDocument(documents_, namespacePath));
}

// Searches the rows of the last build. The list is empty unless tables are shown, and a pointer in
// it turns null once its widget is deleted.
QAbstractButton* DatasetsViewer::rowOf(const std::string& table) const {
  for (const auto& [name, row] : rows_) {
    if (name == table) return row;
  }
  return nullptr;
}

ShadMenuButton* DatasetsViewer::rowMenuOf(const std::string& table) const {
  for (const auto& [name, menu] : menus_) {
    if (name == table) return menu;
  }
  return nullptr;
}

void DatasetsViewer::showBranch() {
  branchLabel_->setText("branch: " + QString::fromStdString(branch_.value_or("main")));
}

// The lookups are cleared first, because they name widgets of the list about to be replaced.
// Failure is tested before readiness, so an error is shown even if the resource still holds a
// value; with neither, the list counts as loading.
void DatasetsViewer::showTables() {
  rows_.clear();
  menus_.clear();
  QWidget* next = nullptr;
  if (tables_->hasFailed()) {
    next = new Alert(Alert::Variant::destructive, failureText(tables_->error()));
  } else if (tables_->isReady() && tables_->value()->empty()) {
    next = new CenteredText(QStringLiteral("No tables"));
  } else if (tables_->isReady()) {
    next = buildRows(*tables_->value());
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("DatasetsTables"));
  swapChild(column_, list_, next);
  column_->setStretchFactor(list_, 1);
}

// Needs a ready list. The entries are collected once and used for every row; the name buttons and
// menus are recorded for rowOf and rowMenuOf.
QWidget* DatasetsViewer::buildRows(const std::vector<std::string>& tables) {
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const auto entries = rowEntries();
  for (const auto& table : tables) {
    auto* row = new RuledStrip;
    row->setFixedHeight(kDatasetsRowHeight);
    auto* cells = new QHBoxLayout(row);
    // Keeps the lowest of the 48 pixels free, so the cells don't cover the strip's bottom edge.
    cells->setContentsMargins(0, 0, 0, 1);
    cells->setSpacing(0);
    auto* name = new RowNameButton(QString::fromStdString(table), kDatasetsRowHeight);
    connect(name, &QAbstractButton::clicked, this, [this, table] { openTableTab(table); });
    cells->addWidget(name, 1);
    MenuItems items;
    for (const auto& entry : entries) {
      // The item copies the entry and the table name, as both the local entry list and the loop
      // end before a user can press it.
      auto item = MenuItem::action(entry.label, entry.icon, [self = QPointer<DatasetsViewer>(this), entry, table] {
        if (self && entry.action) entry.action(*self, table);
      });
      item.destructive = entry.destructive;
      items.push_back(std::move(item));
    }
    auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
    auto* menuCell = new QWidget;
    menuCell->setFixedWidth(kDatasetsMenuColumn);
    auto* menuLayout = new QHBoxLayout(menuCell);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(menu, 0, Qt::AlignCenter);
    cells->addWidget(menuCell);
    rows->addWidget(row);
    rows_.emplace_back(table, name);
    menus_.emplace_back(table, menu);
  }
  // Takes up spare height, so a short list stays at the top instead of spreading out.
  rows->addStretch(1);
  auto* scroll = new QScrollArea;
  // The scroll area takes ownership of the content; the scroll area itself has no parent until
  // showTables puts it in the column.
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

// Built-in entries go in first and the sort is stable: an entry added at 10 lands above
// "Stats...", while one added at 50 lands just below "Rename...".
std::vector<DatasetsViewer::RowMenuEntry> DatasetsViewer::rowEntries() const {
  std::vector<RowMenuEntry> entries{
      {40, QStringLiteral("Stats..."), icons::kInfo, false,
       [](DatasetsViewer& viewer, const std::string& table) { viewer.stats(table); }},
      {50, QStringLiteral("Rename..."), icons::kPencil, false,
       [](DatasetsViewer& viewer, const std::string& table) { viewer.rename(table); }},
      {60, QStringLiteral("Optimize..."), icons::kSettings, false,
       [](DatasetsViewer& viewer, const std::string& table) { viewer.optimize(table); }},
      {70, QStringLiteral("Drop Table"), icons::kTrash, true,
       [](DatasetsViewer& viewer, const std::string& table) { viewer.drop(table); }},
  };
  for (const auto& added : addedRowEntries()) entries.push_back(added);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RowMenuEntry& a, const RowMenuEntry& b) { return a.position < b.position; });
  return entries;
}

// Reads only, so the list isn't reloaded afterwards.
void DatasetsViewer::stats(const std::string& table) {
  const DatasetVersionRef at{namespacePath_, branch_, std::nullopt};
  showTableStatsDialog(this, room_, at, table).ignore();
}

// An empty result means nothing was renamed, and the list is left alone.
void DatasetsViewer::rename(const std::string& table) {
  showRenameTableDialog(this, room_, branchRef(), table).then(this, [this](const std::optional<std::string>& renamed) {
    if (renamed) reloadTables().ignore();
  });
}

// The reload hangs on the callback given to optimizeTable, not on the returned future, which is
// ignored.
void DatasetsViewer::optimize(const std::string& table) {
  optimizeTable(this, room_, branchRef(), table, [self = QPointer<DatasetsViewer>(this)] {
    if (self) self->reloadTables().ignore();
  }).ignore();
}

// Nothing is sent until the user confirms. Only a successful drop reloads the list; a failure
// shows a toast and leaves the rows as they are.
void DatasetsViewer::drop(const std::string& table) {
  confirmDropTable(this, table).then(this, [this, table](bool confirmed) {
    if (!confirmed) return;
    room_.datasets()
        .dropTable(table, branchRef())
        .then(
            this, [this] { reloadTables().ignore(); },
            [this](std::exception_ptr error) {
              showFailureToast(this, "Drop table failed: " + failureText(error), {});
            });
  });
}

// This viewer keeps its namespace. The check asks only whether a choice was made, so an empty
// namespace still counts as one and opens a tab.
void DatasetsViewer::changeNamespace() {
  showSwitchNamespaceDialog(this).then(this, [this](const std::optional<DatasetNamespace>& chosen) {
    if (chosen) openNamespaceTab(*chosen);
  });
}

}  // namespace tandrel::studio
