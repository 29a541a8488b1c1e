/*
 * Shows one table's schema and lets the user change it through three dialogs. The schema comes
 * from a resource that calls inspect; its listener rebuilds the content, and the action buttons
 * are then switched by version and selection. Each dialog sends its request to the table's
 * namespace and branch, and on success calls changed(), which reloads the schema and notifies the
 * opener. Requests can finish after the widgets are gone, so their continuations reach widgets
 * through QPointer and test it first. Errors land in the dialog's own alert and leave it open.
 */
#include "tandrel_studio/rooms/datasets/views/table_schema_sheet.h"

#include "arrow/type_syntax.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"
#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr int kSchemaSheetWidth = 840;
constexpr int kAddColumnsWidth = 820;
constexpr int kAddColumnsEditorHeight = 470;
constexpr int kDropColumnsWidth = 470;
constexpr int kMetadataDialogWidth = 670;
// A ceiling, not a fixed height: rows that don't fit in it scroll inside the list.
constexpr int kMetadataListHeight = 420;

// The button has no parent yet; the layout it is added to gives it one.
QPushButton* schemaSheetButton(const QString& text, const char* variant = "outline") {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The Add Columns dialog's body: it owns the editor's controller, released
// after the views over it.
class AddColumnsBody final : public QWidget {
public:
  AddColumnsBody() {
    std::vector<std::unique_ptr<ArrowFieldDraft>> fields;
    // The editor starts with one draft field, so there is something to fill in at once.
    fields.push_back(std::make_unique<ArrowFieldDraft>(QStringLiteral("new_column")));
    controller_ = std::make_unique<ArrowSchemaEditorController>(std::move(fields));
    setObjectName(QStringLiteral("AddColumnsBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    failure = new FormFailureAlert;
    column->addWidget(failure);
    editor = new ArrowSchemaEditor(*controller_, true);
    editor->setFixedHeight(kAddColumnsEditorHeight);
    column->addWidget(editor);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    // The switch reports an error through this callback, which shows it in the same alert a failed
    // save uses.
    modeSwitch = new ArrowSchemaAdvancedModeSwitch(
        *controller_, [this](std::exception_ptr error) { failure->showFailure(failureText(error)); });
    footer->addWidget(modeSwitch);
    footer->addStretch(1);
    cancel = schemaSheetButton(QStringLiteral("Cancel"), "ghost");
    footer->addWidget(cancel);
    save = schemaSheetButton(QStringLiteral("Save"), "primary");
    footer->addWidget(save);
    column->addLayout(footer);
  }
  // Members are destroyed before QWidget deletes its children, so controller_ would go while the
  // editor and the switch still refer to it. Deleting both here keeps the order right. A deleted
  // child also leaves its parent's child list, so it isn't deleted twice.
  ~AddColumnsBody() override {
    delete editor;
    delete modeSwitch;
  }
  [[nodiscard]] ArrowSchemaEditorController& controller() const { return *controller_; }

  FormFailureAlert* failure;
  ArrowSchemaEditor* editor;
  ArrowSchemaAdvancedModeSwitch* modeSwitch;
  QPushButton* cancel;
  QPushButton* save;

private:
  std::unique_ptr<ArrowSchemaEditorController> controller_;
};

// Runs one save from the Add Columns dialog. The pointers, table and branch are taken by value
// because the coroutine goes on after the click handler has returned; the room is only a reference
// and has to outlive the request.
async::Task<void> saveAddedColumns(QPointer<TableSchema> sheet, QPointer<Dialog> dialog,
                                   QPointer<AddColumnsBody> body, RoomClient& room, std::string table,
                                   DatasetBranchRef at) {
  // Save's enabled state serves as the flag for a running request, so there is no separate member
  // for it.
  if (!dialog || !body || !body->save->isEnabled()) co_return;
  body->save->setEnabled(false);
  try {
    // Building the schema inside the try lets drafts that make toSchema throw end in the alert,
    // just like a refused request.
    ArrowSchema schema = body->controller().toSchema();
    auto added = room.datasets().addColumnsWithSchema(table, std::move(schema), at);
    co_await added;
    // The sheet and the dialog are checked separately, as either may have been destroyed during
    // the wait. The reload doesn't depend on the dialog: the columns are added even if it was
    // closed meanwhile.
    if (sheet) sheet->changed();
    if (dialog) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog && body) {
      body->failure->showFailure(failureText(std::current_exception()));
      body->save->setEnabled(true);
    }
  }
}

// One row per metadata entry; rebuilt when rows are added or removed.
class MetadataEntriesBody final : public QWidget {
public:
  explicit MetadataEntriesBody(std::vector<MetadataEntryDraft> initial) : entries(std::move(initial)) {
    setObjectName(QStringLiteral("EditMetadataBody"));
    // An empty list gets one blank row, so there is a place to type; removing the last row does
    // the same.
    if (entries.empty()) entries.emplace_back();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    failure = new FormFailureAlert;
    column->addWidget(failure);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setMaximumHeight(kMetadataListHeight);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    add = schemaSheetButton(QStringLiteral("Add Metadata"));
    connect(add, &QPushButton::clicked, this, [this] {
      entries.emplace_back();
      showRows();
    });
    addRow->addWidget(add);
    column->addLayout(addRow);
    showRows();
  }

  // Builds a fresh list from entries and puts it in the scroll area. The handlers capture a row's
  // index, so they are right only while the vector keeps its order and size; code that adds or
  // erases an entry has to call this afterwards. Typing changes the text in place and needs no
  // rebuild, which keeps the focus and the cursor in the field.
  void showRows() {
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* key = new QLineEdit(entries[i].key);
      key->setObjectName(QStringLiteral("MetadataKey"));
      key->setPlaceholderText(QStringLiteral("key"));
      // textEdited fires for the user's typing and not for setText, so filling a field from code
      // leaves entries alone.
      connect(key, &QLineEdit::textEdited, this, [this, i](const QString& text) {
        entries[i].key = text;
        failure->clear();
      });
      auto* value = new QLineEdit(entries[i].value);
      value->setObjectName(QStringLiteral("MetadataValue"));
      value->setPlaceholderText(QStringLiteral("value"));
      connect(value, &QLineEdit::textEdited, this, [this, i](const QString& text) {
        entries[i].value = text;
        failure->clear();
      });
      auto* remove = glyphButton(icons::kTrash, 16, "icon-sm", QStringLiteral("Remove"));
      remove->setObjectName(QStringLiteral("MetadataRemove"));
      Tooltip::attach(remove, QStringLiteral("Remove"));
      connect(remove, &QPushButton::clicked, this, [this, i] {
        // With three rows, removing index 1 moves the third entry to index 1, and the rebuild
        // gives its row that new index.
        entries.erase(entries.begin() + std::ptrdiff_t(i));
        if (entries.empty()) entries.emplace_back();
        showRows();
      });
      row->addWidget(key, 1);
      row->addWidget(value, 1);
      row->addWidget(remove);
      rows->addLayout(row);
    }
    rows->addStretch(1);
    // takeWidget hands the old list back instead of letting setWidget delete it on the spot. The
    // click being handled may come from a Remove button inside that list, so it is hidden now and
    // deleted once control is back in the event loop.
    if (auto* old = scroll_->takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    scroll_->setWidget(list);
    list_ = list;
  }

  [[nodiscard]] QWidget* list() const { return list_; }

  std::vector<MetadataEntryDraft> entries;
  FormFailureAlert* failure;
  QPushButton* add;

private:
  QScrollArea* scroll_;
  QPointer<QWidget> list_;
};

}  // namespace

TableSchema::TableSchema(RoomClient& room, std::string table, DatasetVersionRef at, std::function<void()> onChanged,
                         QWidget* parent)
    : QWidget(parent),
      room_(room),
      table_(std::move(table)),
      at_(std::move(at)),
      onChanged_(std::move(onChanged)),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("TableSchema"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The loader reads table_ and at_ on each run, so a refresh asks for the same table and version
  // again.
  schema_ = std::make_unique<SchemaResource>([this] { return room_.datasets().inspect(table_, at_); });
  schemaChanged_ = schema_->addListener([this] { showSchema(); });
  // The listener covers later changes; this call shows the state the resource has right now.
  showSchema();
}

TableSchema::~TableSchema() = default;

// Filters the stored selection against the loaded schema. With b, x and a selected and a schema of
// a and b, the result is b, a. It is empty while no schema is ready.
std::vector<std::string> TableSchema::selectedColumnsInEffect() const {
  std::vector<std::string> names;
  if (!schema_->isReady() || !schema_->value()) return names;
  const auto& fields = schema_->value()->fields();
  for (const auto& name : selected_) {
    if (std::any_of(fields.begin(), fields.end(), [&](const ArrowField& f) { return f.name() == name; }))
      names.push_back(name);
  }
  return names;
}

// Names are stored unchecked, so one the schema lacks is kept and counts once a reload brings it
// in.
void TableSchema::setSelectedColumns(std::vector<std::string> names) {
  selected_ = std::move(names);
  syncActions();
}

// The opener is told without waiting for the reload to finish.
void TableSchema::changed() {
  schema_->refresh().ignore();
  if (onChanged_) onChanged_();
}

// Rebuilds the whole content for the resource's current state: an alert on failure, the actions
// and the grid when a schema is there, and a progress view otherwise. Failure is tested first, so
// it wins over a value the resource may still hold.
void TableSchema::showSchema() {
  QWidget* next = nullptr;
  // The old buttons are about to be replaced. Clearing the pointers first lets the getters and
  // syncActions see null in the states that build no buttons.
  addColumns_ = dropColumns_ = editMetadata_ = copy_ = nullptr;
  historical_ = nullptr;
  view_ = nullptr;
  if (schema_->hasFailed()) {
    next = new Alert(Alert::Variant::destructive, failureText(schema_->error()));
  } else if (schema_->isReady() && schema_->value()) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    addColumns_ = schemaSheetButton(QStringLiteral("Add Columns"));
    connect(addColumns_, &QPushButton::clicked, this, [this] { showAddColumnsDialog(); });
    actions->addWidget(addColumns_);
    dropColumns_ = schemaSheetButton(QStringLiteral("Drop Columns"));
    connect(dropColumns_, &QPushButton::clicked, this, [this] { showDropColumnsDialog(); });
    actions->addWidget(dropColumns_);
    editMetadata_ = schemaSheetButton(QStringLiteral("Edit Metadata"));
    connect(editMetadata_, &QPushButton::clicked, this, [this] {
      // The selection is read again at the click, and the dialog opens only for exactly one column
      // in effect.
      const auto names = selectedColumnsInEffect();
      if (names.size() == 1) showEditColumnMetadataDialog(names.front());
    });
    actions->addWidget(editMetadata_);
    copy_ = schemaSheetButton(QStringLiteral("Copy to Clipboard"));
    connect(copy_, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    actions->addWidget(copy_);
    actions->addStretch(1);
    // This is the same optional that makes isEditable false, so the label and the disabled buttons
    // go together.
    if (at_.version) {
      historical_ = new QLabel(QStringLiteral("Historical view"));
      setTextStyle(historical_, "muted");
      actions->addWidget(historical_);
    }
    column->addLayout(actions);
    view_ = new ArrowSchemaReadOnlyEditor(*schema_->value(), [this](const std::vector<std::string>& names) {
      setSelectedColumns(names);
    });
    column->addWidget(view_, 1);
    next = content;
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("TableSchemaContent"));
  swapChild(column_, content_, next);
  // The stretch belongs to the widget in the layout, so it has to be set again for new content.
  column_->setStretchFactor(content_, 1);
  // Runs last, since freshly built buttons start out enabled.
  syncActions();
}

// Without a column in effect only Add Columns is enabled; with one, all three are; with two, Edit
// Metadata goes off again. On a historical version all three are off.
void TableSchema::syncActions() {
  const auto inEffect = selectedColumnsInEffect();
  if (addColumns_) addColumns_->setEnabled(isEditable());
  if (dropColumns_) dropColumns_->setEnabled(isEditable() && !inEffect.empty());
  if (editMetadata_) editMetadata_->setEnabled(isEditable() && inEffect.size() == 1);
}

// There is no isEditable check, so a historical version can be copied too.
void TableSchema::copyToClipboard() {
  if (!schema_->value()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(formatArrowSchema(*schema_->value())));
}

void TableSchema::showAddColumnsDialog() {
  if (!isEditable()) return;
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("AddColumnsDialog"));
  dialog->setTitle(QStringLiteral("Add Columns"));
  dialog->setDescription(QString::fromStdString(table_));
  dialog->setExtent(kAddColumnsWidth);
  auto* body = new AddColumnsBody;
  dialog->setBody(body);
  // The dialog is the connection's context object, so the connection ends with it.
  connect(body->cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
  connect(body->save, &QPushButton::clicked, dialog,
          [sheet = QPointer<TableSchema>(this), dialog = QPointer<Dialog>(dialog),
           body = QPointer<AddColumnsBody>(body), this] {
            // The handler uses this for the members, and the sheet pointer, which refers to the
            // same object, tells whether it still exists.
            if (!sheet) return;
            // The change is addressed to a branch and not to a version; isEditable has already
            // made sure that at_ has none.
            saveAddedColumns(sheet, dialog, body, room_, table_, DatasetBranchRef{at_.namespacePath, at_.branch})
                .ignore();
          });
  dialog->open().ignore();
}

// The names are copied once here and used both for the question and, captured by value, for the
// request. What is dropped is thus what the user read, even if the selection changes while the
// dialog is open.
void TableSchema::showDropColumnsDialog() {
  const auto columns = selectedColumnsInEffect();
  if (!isEditable() || columns.empty()) return;
  QStringList names;
  for (const auto& name : columns) names << QString::fromStdString(name);
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("DropColumnsDialog"));
  dialog->setTitle(QStringLiteral("Drop Columns"));
  dialog->setDescription(QString::fromStdString(table_));
  dialog->setExtent(kDropColumnsWidth);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* failure = new FormFailureAlert;
  column->addWidget(failure);
  auto* question = new QLabel("Drop " + names.join(QStringLiteral(", ")) + " from " +
                              QString::fromStdString(table_) + "? This cannot be undone.");
  question->setObjectName(QStringLiteral("DropColumnsQuestion"));
  question->setWordWrap(true);
  column->addWidget(question);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  // The action is added with an empty callback and wired below, because the handler needs the
  // button itself to disable it during the request.
  auto* drop = dialog->addAction(QStringLiteral("Drop"), "destructive", {});
  connect(drop, &QPushButton::clicked, dialog,
          [this, sheet = QPointer<TableSchema>(this), dialog = QPointer<Dialog>(dialog),
           failure = QPointer<FormFailureAlert>(failure), drop = QPointer<QPushButton>(drop), columns] {
            if (!sheet || !drop || !drop->isEnabled()) return;
            drop->setEnabled(false);
            room_.datasets()
                .dropColumns(table_, columns, DatasetBranchRef{at_.namespacePath, at_.branch})
                .listen([sheet, dialog, failure, drop](const auto& done) {
                  if (done.hasError()) {
                    if (dialog && failure) failure->showFailure(failureText(done.error()));
                    if (drop) drop->setEnabled(true);
                    return;
                  }
                  if (sheet) {
                    // The selection is cleared before the reload, as the dropped names no longer
                    // exist.
                    sheet->setSelectedColumns({});
                    sheet->changed();
                  }
                  if (dialog) dialog->finish(true);
                });
          });
  dialog->open().ignore();
}

// Edits one column's metadata as a list of key and value drafts. The list starts as a copy of the
// entries in the loaded schema; a column with none, or a name the schema lacks, leads to one blank
// row.
void TableSchema::showEditColumnMetadataDialog(const std::string& columnName) {
  if (!isEditable() || !schema_->value()) return;
  std::vector<MetadataEntryDraft> entries;
  for (const auto& field : schema_->value()->fields()) {
    if (field.name() != columnName) continue;
    for (const auto& [key, value] : field.metadata().entries())
      entries.push_back({QString::fromStdString(key), QString::fromStdString(value)});
  }
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("EditColumnMetadataDialog"));
  dialog->setTitle(QStringLiteral("Edit Column Metadata"));
  dialog->setDescription(QString::fromStdString(table_ + "." + columnName));
  dialog->setExtent(kMetadataDialogWidth);
  auto* body = new MetadataEntriesBody(std::move(entries));
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  auto* save = dialog->addAction(QStringLiteral("Save"), "primary", {});
  connect(save, &QPushButton::clicked, dialog,
          [this, sheet = QPointer<TableSchema>(this), dialog = QPointer<Dialog>(dialog),
           body = QPointer<MetadataEntriesBody>(body), save = QPointer<QPushButton>(save), columnName] {
            if (!sheet || !body || !save || !save->isEnabled()) return;
            DatasetValues values;
            try {
              // The drafts are converted before Save is disabled. If that throws, the message is
              // shown and the return leaves the button ready for another try.
              const ArrowMetadata metadata = metadataFromDrafts(body->entries);
              for (const auto& [key, value] : metadata.entries()) values.emplace_back(key, value);
            } catch (const std::exception&) {
              body->failure->showFailure(failureText(std::current_exception()));
              return;
            }
            save->setEnabled(false);
            room_.datasets()
                .updateColumnMetadata(table_, columnName, std::move(values),
                                      DatasetBranchRef{at_.namespacePath, at_.branch})
                .listen([sheet, dialog, body, save](const auto& done) {
                  if (done.hasError()) {
                    if (dialog && body) body->failure->showFailure(failureText(done.error()));
                    if (save) save->setEnabled(true);
                    return;
                  }
                  if (sheet) {
                    sheet->setSelectedColumns({});
                    sheet->changed();
                  }
                  if (dialog) dialog->finish(true);
                });
          });
  dialog->open().ignore();
}

async::Future<void> showTableSchemaSheet(QWidget* context, RoomClient& room, std::string table, DatasetVersionRef at,
                                         std::function<void()> onChanged) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("TableSchemaSheet"));
  sheet->setTitle(QStringLiteral("Table Schema"));
  // The label reads at before the body takes it by move.
  sheet->setDescription(tableScopeLabel(at.branch, at.namespacePath, at.version));
  sheet->setExtent(kSchemaSheetWidth);
  sheet->setBody(new TableSchema(room, std::move(table), std::move(at), std::move(onChanged)));
  // The dialog's result means nothing to the caller, so it is dropped and the future only marks
  // the closing.
  return sheet->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
