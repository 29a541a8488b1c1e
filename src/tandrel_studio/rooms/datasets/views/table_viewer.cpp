/*
 * Keeps a table tab's state in a few fields (selected version, executed query, two counters, last
 * grid status) and derives the widgets from them. A method that changes state writes its fields
 * first and then calls the sync methods they affect. The schema drives the default query for as
 * long as generated_ holds; typing or running a query ends that. syncGrid hands the whole state
 * down to the grid as one parameter set, and the grid answers through handleStatus, which reaches
 * the toolbar only, so a status does not feed back into the grid.
 */
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/data_grid/dataset/cell_syntax.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/press_watcher.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/default_sql_query.h"
#include "tandrel_studio/rooms/datasets/views/optimize_table_dialog.h"
#include "tandrel_studio/rooms/datasets/views/table_dialogs.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// The editor's share of the height: at first, at least, at most; the
// results keep at least their own share.
constexpr double kEditorShare = 0.24;
constexpr double kEditorMinShare = 0.14;
constexpr double kEditorMaxShare = 0.72;
constexpr double kResultsMinShare = 0.20;
constexpr int kExecuteWidth = 116;

// One list for all viewers in the process. As a local static it is built on first use, so an entry
// may be added even during static initialisation elsewhere. Nothing here locks it.
std::vector<TableViewer::MenuEntry>& addedMenuEntries() {
  static std::vector<TableViewer::MenuEntry> entries;
  return entries;
}

// One line of text, cut with an ellipsis when its place is too narrow.
class ElidedLine final : public QLabel {
public:
  using QLabel::QLabel;
  // A plain label asks for the width of its whole text, which would stop the pane from shrinking
  // below a long line.
  [[nodiscard]] QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
  // Replaces QLabel's painting altogether. The cut is made at each paint from the current width,
  // while text() keeps the full line for tooltips and other readers.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

// The SQL highlighting in the grid's cell colours over the code theme.
CodeEditorStyle sqlEditorStyle() {
  // Works on its own copy of the theme's entries: a key the grid has a colour for takes it, the
  // others keep the theme's, and only the colour of a style is replaced.
  std::vector<std::pair<std::string, TextStyle>> entries = codeHighlightStylesFor(true).entries();
  for (auto& [key, style] : entries) {
    if (const auto colour = data_grid::cellTokenColor(key)) style.color = *colour;
  }
  CodeEditorStyle style;
  style.codeTheme.theme = HighlightStyleMap(std::move(entries));
  style.codeTheme.languages["default"] = {HighlightMode{"sql"}};
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 14;
  style.backgroundColor = color(colors::kCard);
  // Read from the theme just assembled, so this has to come after the map is set.
  style.textColor = style.codeTheme.theme.root().color;
  style.cursorColor = color(colors::kForeground);
  return style;
}

// The button starts without a parent; it gets one when the constructor adds it to a layout.
QPushButton* secondaryButton(const QString& text) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, "secondary");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// Viewers already open pick the entry up at their next syncMenu, not at once.
void TableViewer::addMenuEntry(MenuEntry entry) { addedMenuEntries().push_back(std::move(entry)); }

// Members are initialised in the order the class declares them: params_ comes before
// selectedVersion_, which reads the stored copy because the argument has been moved from by then.
TableViewer::TableViewer(RoomClient& room, DocumentsController& documents, TableViewerParams params, QWidget* parent)
    : QWidget(parent),
      room_(room),
      documents_(documents),
      params_(std::move(params)),
      selectedVersion_(params_.initialVersion),
      sql_(std::make_unique<CodeLineEditingController>()),
      scope_(new ElidedLine),
      historical_(new QLabel(QStringLiteral("Historical view, writes disabled"))),
      latest_(secondaryButton(QStringLiteral("Latest"))),
      menu_(new ShadMenuButton(ShadMenuButton::standardTrigger(), {})),
      splitter_(new QSplitter(Qt::Vertical)),
      editor_(new CodeEditor),
      execute_(secondaryButton(QStringLiteral("Execute"))),
      export_(secondaryButton(QStringLiteral("Export"))),
      status_(new ElidedLine),
      schemaError_(new ElidedLine),
      resultColumn_(nullptr),
      result_(new QWidget) {
  setObjectName(QStringLiteral("TableViewer"));
  params_.namespacePath = normalizeNamespace(params_.namespacePath);
  // No branch already means main, so the two spellings become one here, before the schema read,
  // the table reference and the document key use the branch.
  if (params_.branch == "main") params_.branch.reset();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("TableViewerHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 6, 8, 6);
  headerRow->setSpacing(8);
  setTextStyle(scope_, "muted");
  scope_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  headerRow->addWidget(scope_, 1);
  setTextStyle(historical_, "muted");
  headerRow->addWidget(historical_);
  connect(latest_, &QPushButton::clicked, this, [this] { setSelectedVersion(std::nullopt); });
  headerRow->addWidget(latest_);
  headerRow->addWidget(menu_);
  column->addWidget(header);

  auto* editorPanel = new QWidget;
  editorPanel->setObjectName(QStringLiteral("sql-editor"));
  auto* editorColumn = new QVBoxLayout(editorPanel);
  editorColumn->setContentsMargins(0, 0, 0, 0);
  editor_->setEditorStyle(sqlEditorStyle());
  editor_->setLineWrap(false);
  editor_->setPadding(QMargins(12, 8, 0, 0));
  // The editor only borrows the controller; sql_ owns it, and the destructor has to detach it
  // again.
  editor_->setController(sql_.get());
  editorColumn->addWidget(editor_);
  splitter_->addWidget(editorPanel);

  result_->setObjectName(QStringLiteral("table-results"));
  auto* results = new QVBoxLayout(result_);
  results->setContentsMargins(0, 0, 0, 0);
  results->setSpacing(0);
  auto* toolbar = new QWidget;
  auto* toolbarRow = new QHBoxLayout(toolbar);
  toolbarRow->setContentsMargins(8, 6, 12, 6);
  toolbarRow->setSpacing(8);
  // The fixed width keeps the toolbar still when the label turns between "Execute" and "Cancel".
  execute_->setFixedWidth(kExecuteWidth);
  execute_->setIconSize(QSize(14, 14));
  // Sits in no layout: syncToolbar finds it by its object name and places it by hand, so the name
  // must be the same in both places.
  auto* spinner = new Spinner(14, execute_);
  spinner->setObjectName(QStringLiteral("ExecuteSpinner"));
  spinner->hide();
  // One button with two roles. The test is the one syncToolbar uses for the label, so the press
  // does what the button says; no status yet counts as not running.
  connect(execute_, &QPushButton::clicked, this, [this] {
    if (lastStatus_ && (lastStatus_->isLoading || lastStatus_->isStreaming)) {
      cancelSql();
    } else {
      runSql();
    }
  });
  toolbarRow->addWidget(execute_);
  export_->setIcon(glyphIcon(icons::kDownload));
  export_->setIconSize(QSize(14, 14));
  connect(export_, &QPushButton::clicked, this, [this] { showExportDialog(); });
  toolbarRow->addWidget(export_);
  setTextStyle(status_, "muted");
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  toolbarRow->addWidget(status_, 1);
  results->addWidget(toolbar);
  setTextStyle(schemaError_, "muted");
  schemaError_->setContentsMargins(12, 0, 12, 6);
  schemaError_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  schemaError_->hide();
  results->addWidget(schemaError_);
  // syncGrid swaps the progress view and the grid in this column, so it must be set before the
  // first sync below.
  resultColumn_ = results;
  splitter_->addWidget(result_);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(4);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { placeSplit(); });
  column->addWidget(splitter_, 1);

  sqlChanged_ = sql_->addListener([this] { handleSqlControllerChanged(); });
  // The loader reads selectedVersion_ each time it runs, not once here; that is why a plain
  // refresh() after a version switch reads the other version's schema.
  schema_ = std::make_unique<SchemaResource>([this] {
    return room_.datasets().inspect(params_.table,
                                    DatasetVersionRef{params_.namespacePath, params_.branch, selectedVersion_});
  });
  schemaChanged_ = schema_->addListener([this] { handleSchemaChanged(); });

  syncHeader();
  syncMenu();
  syncToolbar();
  syncGrid();
  // Called once by hand, so that a state the resource reached before the listener was added is not
  // missed.
  handleSchemaChanged();
}

// The order matters. The listeners go first so that nothing below calls back into a viewer being
// destroyed. The editor is a child widget, deleted by QWidget's destructor only after sql_ is
// gone, so it must let go of the controller here.
TableViewer::~TableViewer() {
  sqlChanged_ = {};
  schemaChanged_ = {};
  editor_->setController(nullptr);
  sql_->dispose();
}

// The alias comes from the same function the default query is built with, so the name in that
// query resolves to this table, branch and version.
TableRef TableViewer::tableRef() const {
  return TableRef{params_.table, params_.namespacePath,
                  tableViewerSqlTableAlias(QString::fromStdString(params_.table)).toStdString(), params_.branch,
                  selectedVersion_};
}

data_grid::VuduriTableView* TableViewer::grid() const { return grid_; }

// The first split needs a real height, so it waits for a show that has one: 1000 pixels give 240
// to the editor and 760 to the results. It is done once, so showing the tab again keeps the user's
// own split.
void TableViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!splitPlaced_ && splitter_->height() > 0) {
    splitPlaced_ = true;
    const int total = splitter_->height();
    const int upper = int(total * kEditorShare);
    splitter_->setSizes({upper, total - upper});
  }
}

void TableViewer::placeSplit() {
  const auto sizes = splitter_->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total <= 0) return;
  const int least = int(total * kEditorMinShare);
  // The stricter of the two limits wins. With these shares it is 0.72, as the results' share alone
  // would allow 0.80: of 1000 pixels the editor gets 140 to 720, and a drag to 800 goes back to
  // 720.
  const int most = int(total * std::min(kEditorMaxShare, 1.0 - kResultsMinShare));
  // std::clamp is undefined when its low bound exceeds its high one; the inner max rules that out
  // whatever the shares are.
  const int upper = std::clamp(sizes[0], least, std::max(least, most));
  if (upper != sizes[0]) splitter_->setSizes({upper, total - upper});
}

// Calls made while a write is pending are dropped, since the pending one reads the schema afresh
// when it runs.
void TableViewer::applyGeneratedDefaultQuery() {
  if (!generated_ || !displaySchema_ || applyPending_) return;
  const QString query =
      defaultSqlQueryForSchema(*displaySchema_, tableViewerSqlTableAlias(QString::fromStdString(params_.table)));
  // Both must match before the work is skipped. setSelectedVersion empties both, so the same query
  // text still runs again for another version.
  if (executedQuery_ == query && sql_->text() == query) return;
  applyPending_ = true;
  afterNextFrame(this, [this] {
    applyPending_ = false;
    // Asked again because the user may have typed, or a schema read may have failed, during the
    // wait. The pending flag is cleared before this return, or later requests would be blocked.
    if (!generated_ || !displaySchema_) return;
    // The schema may have changed in the meantime: write the current one's.
    const QString current =
        defaultSqlQueryForSchema(*displaySchema_, tableViewerSqlTableAlias(QString::fromStdString(params_.table)));
    executedQuery_ = current;
    ++refreshCount_;
    lastStatus_.reset();
    setSqlControllerText(current);
    syncToolbar();
    syncGrid();
  });
}

// applying_ covers notifications sent while the text is being set, lastEditorText_ those that come
// later. The text is read back so that the comparison is with what the controller really holds.
void TableViewer::setSqlControllerText(const QString& text) {
  applying_ = true;
  sql_->setText(text);
  lastEditorText_ = sql_->text();
  applying_ = false;
}

void TableViewer::handleSqlControllerChanged() {
  // Cursor and selection moves notify too; only a change of text is an edit.
  if (applying_ || sql_->text() == lastEditorText_) return;
  // From the first edit the text belongs to the user: generated_ is not set back to true, so later
  // schema changes leave the editor alone.
  lastEditorText_ = sql_->text();
  generated_ = false;
}

// Only ready and failed change anything. While a read is under way the previous schema stays, so
// the grid and the menu keep it during a refresh.
void TableViewer::handleSchemaChanged() {
  if (schema_->isReady() && schema_->value()) {
    // An equal schema keeps the same shared object, so the grid is not handed a new pointer for
    // unchanged columns.
    if (!displaySchema_ || !(*displaySchema_ == *schema_->value())) {
      displaySchema_ = std::make_shared<const ArrowSchema>(*schema_->value());
    }
    schemaError_->hide();
  } else if (schema_->hasFailed()) {
    displaySchema_.reset();
    schemaError_->setText("Schema could not be read: " + failureText(schema_->error()));
    schemaError_->show();
  }
  syncMenu();
  syncGrid();
  applyGeneratedDefaultQuery();
}

// A selection of blanks counts as none and the whole text runs; when that is blank too, the
// earlier result stays. The raised counter lets an unchanged query run again.
void TableViewer::runSql() {
  QString text = sql_->selectedText().trimmed();
  if (text.isEmpty()) text = sql_->text().trimmed();
  if (text.isEmpty()) return;
  generated_ = false;
  executedQuery_ = text;
  ++refreshCount_;
  lastStatus_.reset();
  syncToolbar();
  syncGrid();
}

// Only asks the grid to stop. The button turns back when the grid reports a status that is no
// longer running.
void TableViewer::cancelSql() {
  ++cancelCount_;
  syncGrid();
}

// The rows reload at once with the current query; the schema arrives later through its listener,
// which also shows a failed read, so the future can be ignored.
void TableViewer::refreshTable() {
  schema_->refresh().ignore();
  reloadRows();
}

void TableViewer::reloadRows() {
  ++refreshCount_;
  lastStatus_.reset();
  syncToolbar();
  syncGrid();
}

void TableViewer::setSelectedVersion(std::optional<std::int64_t> version) {
  selectedVersion_ = version;
  lastStatus_.reset();
  // A generated query depends on the schema, so it is emptied, and progress stands in the grid's
  // place until one is written again. A user's query is kept and runs at once against the chosen
  // version.
  if (generated_) {
    executedQuery_.clear();
    setSqlControllerText(QString());
  } else {
    ++refreshCount_;
  }
  syncHeader();
  syncMenu();
  syncToolbar();
  syncGrid();
  schema_->refresh().ignore();
}

void TableViewer::renameTable() {
  // The menu hides "Rename..." at an earlier version, but the method is public and checks for
  // itself.
  if (!isWritable()) return;
  showRenameTableDialog(this, room_, DatasetBranchRef{params_.namespacePath, params_.branch}, params_.table)
      .then(this, [this](const std::optional<std::string>& renamed) {
        if (!renamed) return;
        // Removing the old tab deletes this view: take what the steps need.
        const auto params = params_;
        const auto version = selectedVersion_;
        auto& documents = documents_;
        if (params.onRenamed) params.onRenamed();
        const QString oldPath = tableDocumentKey(params.branch, params.namespacePath, params.table, version);
        const auto old = documents.find(oldPath, QStringLiteral("table"));
        auto next = ensureTableDocument(documents, params.branch, params.namespacePath, *renamed, version,
                                        params.onRenamed);
        // From here on only locals may be used. Equal paths mean both names lead to one document,
        // which must then stay.
        if (old && old->path() != next->path()) documents.removeDocument(old);
        documents.storeActiveDocument(next);
        documents.notifyListeners();
      });
}

void TableViewer::openGridFile(const QString& address) {
  if (params_.openFile) params_.openFile(address);
}

// Exports the table at the selected version; the query in the editor plays no part.
void TableViewer::showExportDialog() {
  showDatasetExportDialog(this, room_, params_.table,
                          DatasetVersionRef{params_.namespacePath, params_.branch, selectedVersion_})
      .ignore();
}

void TableViewer::handleStatus(const data_grid::VuduriTableStatus& status) {
  if (lastStatus_ == status) return;
  lastStatus_ = status;
  syncToolbar();
}

void TableViewer::syncHeader() {
  scope_->setText(tableScopeLabel(params_.branch, params_.namespacePath, selectedVersion_));
  scope_->setToolTip(scope_->text());
  historical_->setVisible(selectedVersion_.has_value());
  latest_->setVisible(selectedVersion_.has_value());
}

// `shown` is evaluated here, not when the menu opens, so any change of state it depends on must be
// followed by another call.
void TableViewer::syncMenu() {
  std::vector<MenuEntry> entries{
      {40, QStringLiteral("Versions..."), icons::kRefresh, {},
       [](TableViewer& viewer) {
         // The sheet's callbacks may come after the tab has closed, so they hold a guarded pointer
         // rather than the reference.
         QPointer<TableViewer> self(&viewer);
         showTableVersionsSheet(
             &viewer, viewer.room(), viewer.table(), {viewer.namespacePath(), viewer.branch()},
             viewer.selectedVersion(),
             [self](std::optional<std::int64_t> version) {
               if (self) self->setSelectedVersion(version);
             },
             [self] {
               // A restore can change the columns as well as the rows, so the schema is read again
               // too; after optimizing, the rows alone are reloaded.
               if (self) self->refreshTable();
             })
             .ignore();
       }},
      {50, QStringLiteral("Stats..."), icons::kInfo, {},
       [](TableViewer& viewer) {
         showTableStatsDialog(&viewer, viewer.room(),
                              DatasetVersionRef{viewer.namespacePath(), viewer.branch(), viewer.selectedVersion()},
                              viewer.table())
             .ignore();
       }},
      {60, QStringLiteral("Rename..."), icons::kPencil, [](const TableViewer& viewer) { return viewer.isWritable(); },
       [](TableViewer& viewer) { viewer.renameTable(); }},
      {70, QStringLiteral("Optimize..."), icons::kSettings,
       [](const TableViewer& viewer) { return viewer.isWritable(); },
       [](TableViewer& viewer) {
         optimizeTable(&viewer, viewer.room(), DatasetBranchRef{viewer.namespacePath(), viewer.branch()},
                       viewer.table(), [self = QPointer<TableViewer>(&viewer)] {
                         if (self) self->reloadRows();
                       })
             .ignore();
       }},
  };
  for (const auto& added : addedMenuEntries()) entries.push_back(added);
  // A stable sort keeps the viewer's own entries ahead of added ones at the same position: an
  // entry at 50 follows "Stats...", one at 55 stands between "Stats..." and "Rename...".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MenuEntry& a, const MenuEntry& b) { return a.position < b.position; });
  MenuItems items;
  for (const auto& entry : entries) {
    if (entry.shown && !entry.shown(*this)) continue;
    // The entry is captured by value, as the list it comes from ends with this call.
    items.push_back(MenuItem::action(entry.label, entry.icon, [self = QPointer<TableViewer>(this), entry] {
      if (self && entry.action) entry.action(*self);
    }));
  }
  menu_->setItems(std::move(items));
}

void TableViewer::syncToolbar() {
  const bool running = lastStatus_ && (lastStatus_->isLoading || lastStatus_->isStreaming);
  const QString label = running ? QStringLiteral("Cancel") : QStringLiteral("Execute");
  auto* spinner = execute_->findChild<Spinner*>(QStringLiteral("ExecuteSpinner"));
  // A status comes with every batch read: the button is dressed again only
  // when it turns, not laid out and repainted at each batch.
  const bool turned = execute_->text() != label || execute_->icon().isNull() ||
                      (spinner && spinner->isVisibleTo(execute_) != running);
  // The null icon test dresses the button on the first call, when its label is already right.
  // isVisibleTo, unlike isVisible, gives a true answer while the tab itself is hidden.
  if (turned && running) {
    execute_->setText(label);
    // The spinner turns where the icon stands; an empty icon keeps its room.
    QPixmap blank(execute_->iconSize());
    blank.fill(Qt::transparent);
    execute_->setIcon(QIcon(blank));
    if (spinner) {
      const int y = (execute_->height() - spinner->sizeHint().height()) / 2;
      const int textWidth = execute_->fontMetrics().horizontalAdvance(execute_->text());
      // Centres icon, a gap of 4 and text as one group: a 116 wide button with a 44 wide text and
      // a 14 wide icon puts the spinner at (116 - 44 - 14 - 4) / 2 = 27.
      const int x = (execute_->width() - textWidth - execute_->iconSize().width() - 4) / 2;
      spinner->move(std::max(4, x), std::max(0, y));
      spinner->show();
    }
  } else if (turned) {
    execute_->setText(label);
    execute_->setIcon(glyphIcon(icons::kPlay));
    if (spinner) spinner->hide();
  }
  const bool hasCounts =
      lastStatus_ && (lastStatus_->totalRows || lastStatus_->rowsAffected || lastStatus_->loadedBytes > 0);
  status_->setText(hasCounts ? lastStatus_->primaryText() : QString());
  status_->setToolTip(status_->text());
}

// Has three outcomes: progress while there is no query, new parameters for a grid already there,
// or a new grid in place of the progress.
void TableViewer::syncGrid() {
  if (executedQuery_.trimmed().isEmpty()) {
    // A progress view already in place is left alone, so repeated syncs do not replace it.
    if (!dynamic_cast<CenteredProgress*>(gridArea_.data())) {
      auto* progress = new CenteredProgress;
      progress->setObjectName(QStringLiteral("TableViewerProgress"));
      swapChild(resultColumn_, gridArea_, progress);
      resultColumn_->setStretchFactor(gridArea_, 1);
    }
    // Cleared by hand: a QPointer turns null only once its widget is deleted, and grid() must be
    // null as soon as progress is shown.
    grid_ = nullptr;
    return;
  }
  data_grid::VuduriTableViewParams params;
  params.source.room = &room_;
  params.source.table = params_.table;
  params.source.namespacePath = params_.namespacePath;
  params.source.sqlQuery = executedQuery_.toStdString();
  params.source.tableRefs = std::vector<TableRef>{tableRef()};
  params.source.displaySchema = displaySchema_;
  params.source.branch = params_.branch;
  params.source.version = selectedVersion_;
  params.source.reloadCount = refreshCount_;
  params.cancelCount = cancelCount_;
  params.showStatusBar = false;
  params.onStatusChanged = [self = QPointer<TableViewer>(this)](const data_grid::VuduriTableStatus& status) {
    if (self) self->handleStatus(status);
  };
  params.onOpenFile = [self = QPointer<TableViewer>(this)](const QString& address) {
    if (self) self->openGridFile(address);
  };
  if (grid_) {
    grid_->setParams(std::move(params));
    return;
  }
  auto* grid = new data_grid::VuduriTableView(std::move(params));
  grid->setObjectName(QStringLiteral("TableViewerGrid"));
  swapChild(resultColumn_, gridArea_, grid);
  resultColumn_->setStretchFactor(gridArea_, 1);
  grid_ = grid;
}

}  // namespace tandrel::studio
