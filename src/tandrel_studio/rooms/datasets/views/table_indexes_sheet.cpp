/*
 * Shows one table's indexes in a side sheet and lets the user add or drop them at the latest
 * version. The list is driven by a resource: its listener rebuilds the whole list view whenever
 * the resource changes, and adding or dropping ends in a refresh instead of editing rows in place.
 * A version in the table reference makes the view historical, which disables adding and leaves out
 * the drop entries. The free functions open the sheet, read the schema first where the caller has
 * none, and run the create and confirm dialogs that the widget relies on.
 */
#include "tandrel_studio/rooms/datasets/views/table_indexes_sheet.h"

#include "components/ui/context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/table_index_options.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// These widths depend on each other: the fixed total of 360 is the type column's 120 plus three
// columns of 80 (rows, size and row menu). Changing one means changing the total as well.
constexpr int kIndexTypeColumn = 120;
constexpr int kIndexNumberColumn = 80;
constexpr int kIndexFixedColumns = 360;
// Shared by the columns and name cells, which makes the narrowest table 360 + 320 = 680 pixels
// wide.
constexpr int kIndexFlexibleMinimum = 320;

// A table cell cut with an ellipsis when too long.
class IndexCellLabel final : public QLabel {
public:
  // The ignored horizontal policy keeps the text from driving the column width; otherwise each
  // shortened text would change the size the layout works from. The tooltip keeps the full text
  // readable when the cell is cut.
  explicit IndexCellLabel(QString text) : full_(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(full_);
    setText(full_);
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Shortens from the stored full text and not from the current one, so a cell that grows again
    // gets its lost characters back.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, width())));
  }

private:
  QString full_;
};

// An absent number gives an empty cell, which keeps "not reported" apart from a real 0.
QString indexNumberText(const std::optional<std::int64_t>& number) {
  return number ? QString::number(*number) : QString();
}

QLabel* indexHeader(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "muted");
  return label;
}

}  // namespace

TableIndexes::TableIndexes(RoomClient& room, std::string table, DatasetVersionRef at, ArrowSchema schema,
                           QWidget* parent)
    : QWidget(parent),
      room_(room),
      table_(std::move(table)),
      at_(std::move(at)),
      schema_(std::move(schema)),
      add_(new QPushButton(QStringLiteral("Add Index"))),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("TableIndexes"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(8);
  setButtonVariant(add_, "secondary");
  setButtonSize(add_, "sm");
  // The button is disabled for a historical view, and addIndex checks again because it can be
  // called directly.
  add_->setEnabled(isLive());
  connect(add_, &QPushButton::clicked, this, [this] { addIndex(); });
  toolbar->addWidget(add_);
  toolbar->addStretch(1);
  if (!isLive()) {
    auto* historical = new QLabel(QStringLiteral("Historical view"));
    setTextStyle(historical, "muted");
    toolbar->addWidget(historical);
  }
  column_->addLayout(toolbar);
  // Each load reads the table and version from the members, so a refresh asks for the same list
  // that was first opened.
  indexes_ = std::make_unique<IndexesResource>([this] { return room_.datasets().listIndexes(table_, at_); });
  // The subscription is declared after the resource and is therefore destroyed before it, so the
  // listener is released while the resource still exists.
  indexesChanged_ = indexes_->addListener([this] { showIndexes(); });
  // Draws the state the resource starts in, without waiting for a first change.
  showIndexes();
}

TableIndexes::~TableIndexes() = default;

// Finds the first row with this name. The result is null for an unknown name, while no table is
// shown, or when the menu widget has been destroyed.
ShadMenuButton* TableIndexes::rowMenuOf(const std::string& name) const {
  for (const auto& [index, menu] : menus_) {
    if (index == name) return menu;
  }
  return nullptr;
}

// Replaces the whole list view with one of four: error, empty text, table or progress. The failure
// is tested first, so it wins over any value the resource may still hold. The recorded menus are
// cleared up front because they belong to the view being replaced.
void TableIndexes::showIndexes() {
  menus_.clear();
  QWidget* next = nullptr;
  if (indexes_->hasFailed()) {
    auto* failed = new QWidget;
    auto* centre = new QVBoxLayout(failed);
    centre->addStretch(1);
    centre->addWidget(new Alert(Alert::Variant::destructive, failureText(indexes_->error())));
    centre->addStretch(1);
    next = failed;
  } else if (indexes_->isReady() && (!indexes_->value() || indexes_->value()->empty())) {
    // Covers both a ready resource without a value and one with an empty list.
    auto* empty = new CenteredText(QStringLiteral("No indexes"));
    empty->setTextStyle("muted");
    next = empty;
  } else if (indexes_->isReady()) {
    // The branch above took the missing and the empty value, so the dereference has a list with at
    // least one index.
    next = buildTable(*indexes_->value());
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("TableIndexesList"));
  swapChild(column_, list_, next);
  // Stretch belongs to the widget's place in the layout, so it has to be set again for each new
  // view.
  column_->setStretchFactor(list_, 1);
}

// Builds the grid with the headers in row 0 and the indexes from row 1, and records each row's
// menu for rowMenuOf. The caller receives a scroll area that owns the grid.
QWidget* TableIndexes::buildTable(const std::vector<TableIndex>& indexes) {
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(6);
  // The columns and name cells share what the fixed columns leave, 45 : 55,
  // never less than the flexible minimum between them.
  grid->setColumnMinimumWidth(0, kIndexTypeColumn);
  // With a minimum of 320 this gives 144 here and 176 for the name column; the integer divisions
  // lose nothing and the two add up to 320 again.
  grid->setColumnMinimumWidth(1, kIndexFlexibleMinimum * 45 / 100);
  grid->setColumnMinimumWidth(2, kIndexFlexibleMinimum * 55 / 100);
  grid->setColumnStretch(1, 45);
  grid->setColumnStretch(2, 55);
  for (int column = 3; column <= 5; ++column) grid->setColumnMinimumWidth(column, kIndexNumberColumn);
  // Below 680 pixels the content stops shrinking and the scroll area scrolls sideways instead.
  content->setMinimumWidth(kIndexFixedColumns + kIndexFlexibleMinimum);
  const QStringList headers{"type", "columns", "name", "rows", "size", ""};
  for (int column = 0; column < headers.size(); ++column) grid->addWidget(indexHeader(headers[column]), 0, column);
  int row = 1;
  for (const auto& index : indexes) {
    auto* type = new IndexCellLabel(QString::fromStdString(index.type));
    type->setFixedWidth(kIndexTypeColumn);
    grid->addWidget(type, row, 0);
    QStringList columns;
    for (const auto& name : index.columns) columns << QString::fromStdString(name);
    grid->addWidget(new IndexCellLabel(columns.join(QStringLiteral(", "))), row, 1);
    grid->addWidget(new IndexCellLabel(QString::fromStdString(index.name)), row, 2);
    // Pairs each number with its grid column: 3 for the indexed rows, 4 for the size, shown as a
    // plain byte count.
    for (const auto& [column, number] :
         {std::pair{3, index.numRowsIndexed}, std::pair{4, index.totalSizeBytes}}) {
      auto* cell = new QLabel(indexNumberText(number));
      cell->setFixedWidth(kIndexNumberColumn);
      grid->addWidget(cell, row, column);
    }
    // Menu actions hold a guarded pointer and their own copy of the index or its name, because the
    // list referred to here belongs to the resource and can be replaced by a refresh.
    QPointer<TableIndexes> self(this);
    MenuItems items{MenuItem::action(QStringLiteral("Stats..."), icons::kInfo, [self, index] {
      if (self) self->showStats(index);
    })};
    // A historical row keeps just its "Stats..." entry.
    if (isLive()) {
      auto drop = MenuItem::action(QStringLiteral("Drop Index"), icons::kTrash, [self, name = index.name] {
        if (self) self->dropIndex(name);
      });
      drop.destructive = true;
      items.push_back(std::move(drop));
    }
    auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
    grid->addWidget(menu, row, 5, Qt::AlignCenter);
    menus_.emplace_back(index.name, menu);
    ++row;
  }
  // `row` is now one past the last index and takes the spare height, which keeps the rows at the
  // top: three indexes fill rows 1 to 3 and row 4 stretches.
  grid->setRowStretch(row, 1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  // Lets the grid follow the width of the viewport, so the two flexible columns can use the extra
  // space.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

void TableIndexes::addIndex() {
  if (!isLive()) return;
  // A live view has no version, so the branch reference built from namespace and branch loses
  // nothing. The dialog's future does not say whether an index was created, hence the refresh
  // after any close.
  showCreateIndexDialog(this, room_, table_, DatasetBranchRef{at_.namespacePath, at_.branch}, schema_)
      .then(this, [this] { indexes_->refresh().ignore(); });
}

// Shows the record already in the list; no request is made.
void TableIndexes::showStats(const TableIndex& index) {
  showJsonDialog(this, QStringLiteral("Index Stats"), index.toJson()).ignore();
}

void TableIndexes::dropIndex(const std::string& name) {
  if (!isLive()) return;
  // The name is copied into the continuation because the reference may not last until the user has
  // answered.
  confirmDropIndex(this, name).then(this, [this, name](bool confirmed) {
    if (!confirmed) return;
    room_.datasets()
        .dropIndex(table_, name, DatasetBranchRef{at_.namespacePath, at_.branch})
        .then(
            this, [this] { indexes_->refresh().ignore(); },
            [this](std::exception_ptr error) {
              showFailureToast(this, "Drop index failed: " + failureText(error), {});
            });
  });
}

async::Future<void> showTableIndexesSheet(QWidget* context, RoomClient& room, std::string table, DatasetVersionRef at,
                                          ArrowSchema schema) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("TableIndexesSheet"));
  // The title and the description read `table` and `at` before both are moved into the widget
  // below; setting them later would read moved-from values.
  sheet->setTitle(QString::fromStdString(table) + QStringLiteral(" Indexes"));
  sheet->setDescription(tableScopeLabel(at.branch, at.namespacePath, at.version));
  sheet->setExtent(TableIndexes::kSheetWidth);
  sheet->setBody(new TableIndexes(room, std::move(table), std::move(at), std::move(schema)));
  return sheet->open().then([](const QVariant&) {});
}

// The future completes once on each path: when the view is gone, when the read failed, or when the
// opened sheet has closed.
async::Future<void> inspectAndShowTableIndexesSheet(QWidget* context, RoomClient& room, std::string table,
                                                    DatasetVersionRef at) {
  QPointer<QWidget> view(context);
  async::Completer<void> shown;
  // The request gets copies of `table` and `at`, because the listener needs both again to open the
  // sheet.
  room.datasets().inspect(table, at).listen([view, shown, &room, table, at](const auto& done) mutable {
    if (!view) {
      done.ignore();
      shown.complete();
      return;
    }
    if (done.hasError()) {
      showFailureToast(view, "Inspect table failed: " + failureText(done.error()), {});
      shown.complete();
      return;
    }
    // Completion is tied to the sheet's closing, not to its opening, so a caller can wait until
    // the user is done with it.
    showTableIndexesSheet(view, room, table, at, done.get()).listen([shown](const auto&) mutable {
      shown.complete();
    });
  });
  return shown.future();
}

// Stacks the error area, the column and type selectors and then the fields from the option list.
// The schema is read just while the dialog is built and is not kept, so the reference need not
// outlive the call.
async::Future<void> showCreateIndexDialog(QWidget* context, RoomClient& room, std::string table, DatasetBranchRef at,
                                          const ArrowSchema& schema) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("CreateIndexDialog"));
  dialog->setTitle(QStringLiteral("Create Index"));
  dialog->setDescription(QString::fromStdString(table));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(10);
  auto* failure = new FormFailureAlert;
  column->addWidget(failure);
  std::vector<SelectOption> columns;
  for (const auto& field : schema.fields()) {
    const QString name = QString::fromStdString(field.name());
    columns.push_back({name, name});
  }
  // Must be taken before `columns` is moved into the field below. A schema without fields gives no
  // first column instead of reading the front of an empty vector.
  const std::optional<QString> firstColumn =
      columns.empty() ? std::nullopt : std::optional<QString>(columns.front().value);
  column->addWidget(new SelectFormField(QStringLiteral("column"), QStringLiteral("column"), std::move(columns)));
  std::vector<SelectOption> types;
  for (const QString& type : tableIndexTypes()) types.push_back({type, type});
  column->addWidget(new SelectFormField(QStringLiteral("index_type"), QStringLiteral("index_type"), std::move(types)));
  // Created at the first checkbox, so all checkboxes share one wrapping row at that position.
  // Fields listed as text a, check b, text c, check d appear as a, then b and d together, then c.
  QWidget* checks = nullptr;
  FlowLayout* flow = nullptr;
  for (const auto& field : tableIndexFields()) {
    const QString key = QString::fromLatin1(field.key);
    switch (field.kind) {
      case TableIndexFieldKind::text: column->addWidget(new TextFormField(key, key)); break;
      case TableIndexFieldKind::select: {
        std::vector<SelectOption> options;
        for (const QString& option : field.options) options.push_back({option, option});
        auto* select = new SelectFormField(key, key, std::move(options));
        select->select()->setPlaceholder(field.placeholder);
        column->addWidget(select);
        break;
      }
      case TableIndexFieldKind::checkbox:
        if (!checks) {
          checks = new QWidget;
          flow = new FlowLayout(16, 8, checks);
          flow->setContentsMargins(0, 0, 0, 0);
          column->addWidget(checks);
        }
        flow->addWidget(new CheckboxFormField(key, key));
        break;
    }
  }
  column->addStretch();
  auto* form = new Form;
  form->setContent(content);
  form->setInitialValue(initialTableIndexValues(firstColumn));
  dialog->setBody(new DialogScrollArea(form, QSize(620, 620)));
  dialog->setExtent(620 + 48);

  auto* add = dialog->addAction(QStringLiteral("Add"), "primary", {});
  QObject::connect(add, &QPushButton::clicked, dialog,
                   [dialog = QPointer<Dialog>(dialog), form = QPointer<Form>(form),
                    failure = QPointer<FormFailureAlert>(failure), add = QPointer<QPushButton>(add), &room, at,
                    table] {
                     // A disabled button means a request is still running, so a further press is
                     // dropped along with one that finds its widgets gone.
                     if (!dialog || !form || !add || !add->isEnabled()) return;
                     DatasetIndexConfig config;
                     try {
                       // Throws for input that does not read. "Add" has not been disabled yet at
                       // this point, so the user can correct the field and press again.
                       config = configFromForm(form->value());
                     } catch (const std::exception&) {
                       if (failure) failure->showFailure(failureText(std::current_exception()));
                       return;
                     }
                     // One request per press: "Add" waits for the answer.
                     add->setEnabled(false);
                     // `table` and `at` are passed as copies, so they are still there for another
                     // press after a failure; just the config is built anew each time.
                     room.datasets().createIndex(table, std::move(config), at).listen([dialog, failure, add](const auto& done) {
                       if (!dialog) {
                         // With the dialog closed there is nothing left to update; closing it does
                         // not withdraw the request here.
                         done.ignore();
                         return;
                       }
                       // Enabled again before the result is examined, so that a failure shown in
                       // the alert can be followed by a retry.
                       if (add) add->setEnabled(true);
                       if (done.hasError()) {
                         if (failure) failure->showFailure(failureText(done.error()));
                         return;
                       }
                       dialog->finish(true);
                     });
                   });
  // The result is discarded, so a created index and a dismissal look the same to the caller.
  return dialog->open().then([](const QVariant&) {});
}

async::Future<bool> confirmDropIndex(QWidget* context, const std::string& name) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DropIndexConfirmation"));
  dialog->setTitle("Drop index " + QString::fromStdString(name) + "?");
  dialog->setDescription(QStringLiteral("The index is removed from the table; queries run without it."));
  dialog->setExtent(440);
  dialog->addAction(QStringLiteral("Cancel"), "ghost", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Drop Index"), "destructive", [dialog] { dialog->finish(true); });
  // An empty result converts to false, so leaving the dialog without a choice keeps the index.
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

}  // namespace tandrel::studio
