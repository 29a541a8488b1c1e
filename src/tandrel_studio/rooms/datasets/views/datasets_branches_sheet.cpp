/*
 * Lists the branches of a dataset namespace and lets the user switch to, create or delete one. The
 * branches resource loads the list and tells showBranches, which builds the whole list widget anew
 * from the resource's state. A change of the current branch goes through select, which redraws and
 * then informs the owner. The main branch is held as "no branch", so it has a single form inside
 * the sheet and in the callback. The last function puts the sheet into a dialog at the right edge.
 */
#include "tandrel_studio/rooms/datasets/views/datasets_branches_sheet.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/page_views.h"
#include "components/ui/press_watcher.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr int kBranchesSheetWidth = 560;
const std::string kMainBranch = "main";

// A one-pixel line in the border colour between entries.
class BranchDivider final : public QWidget {
public:
  BranchDivider() { setFixedHeight(1); }

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color(colors::kBorder)); }
};

// A missing or non-text value comes back as empty text, which the create step treats as no name
// given.
QString formText(const Form& form, const char* id) {
  const Json value = valueAtPath(form.value(), QString::fromLatin1(id), form.fieldIdSeparator());
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

async::Future<bool> confirmDeleteBranch(QWidget* context, const std::string& branch,
                                        const DatasetNamespace& namespacePath) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DeleteBranchConfirmation"));
  dialog->setTitle("Delete branch " + QString::fromStdString(branch) + "?");
  dialog->setDescription("This removes the branch from " + namespaceLabel(namespacePath) + ".");
  dialog->setExtent(440);
  dialog->addAction(QStringLiteral("Cancel"), "ghost", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Delete"), "primary", [dialog] { dialog->finish(true); });
  // An empty QVariant converts to false, so a dialog that ends without an answer counts as a
  // refusal.
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

}  // namespace

// A branch with parent "main" at version 3 reads "from main @ v3", then the bullet and its age.
// The version appears only beside a parent, and a missing creation time is said in words.
QString branchOriginText(const TableBranch& branch) {
  QString origin = QStringLiteral("root branch");
  if (branch.parentBranch) {
    origin = "from " + QString::fromStdString(*branch.parentBranch);
    if (branch.parentVersion) origin += " @ v" + QString::number(*branch.parentVersion);
  }
  const QString age = branch.createdAt ? timeAgo(*branch.createdAt) : QStringLiteral("created time unavailable");
  return origin + QStringLiteral(" \u2022 ") + age;
}

// A current branch of "main" is turned into none here, as in select, so selected_ does not hold
// that name. The namespace is normalised once, and each later request uses that form.
DatasetsBranchesSheet::DatasetsBranchesSheet(RoomClient& room, DatasetNamespace namespacePath,
                                             std::optional<std::string> currentBranch, OnSelected onSelected,
                                             QWidget* parent)
    : QWidget(parent),
      room_(room),
      namespacePath_(normalizeNamespace(std::move(namespacePath))),
      selected_(currentBranch == kMainBranch ? std::nullopt : std::move(currentBranch)),
      onSelected_(std::move(onSelected)),
      create_(new QPushButton(QStringLiteral("Create Branch"))),
      current_(new QLabel),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("DatasetsBranchesSheet"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  auto* toolbar = new QHBoxLayout;
  setButtonVariant(create_, "secondary");
  setButtonSize(create_, "sm");
  connect(create_, &QPushButton::clicked, this, [this] { showCreateBranchDialog().ignore(); });
  toolbar->addWidget(create_);
  toolbar->addStretch(1);
  setTextStyle(current_, "muted");
  toolbar->addWidget(current_);
  column_->addLayout(toolbar);
  // The loader runs again for each refresh, so it asks the room anew instead of keeping a result.
  branches_ = std::make_unique<BranchesResource>([this] { return room_.datasets().listBranches(namespacePath_); });
  branchesChanged_ = branches_->addListener([this] { showBranches(); });
  // The listener reports later changes; this call shows the state at the start, such as the
  // progress sign before the list has arrived.
  showBranches();
}

DatasetsBranchesSheet::~DatasetsBranchesSheet() = default;

QString DatasetsBranchesSheet::currentBranchName() const {
  return QString::fromStdString(selected_.value_or(kMainBranch));
}

// Null if the branch is not in the list shown, for example while it loads. The widget belongs to
// the current list and goes when showBranches builds the next one.
QWidget* DatasetsBranchesSheet::entryOf(const std::string& branch) const {
  for (const auto& [name, entry] : entries_) {
    if (name == branch) return entry;
  }
  return nullptr;
}

void DatasetsBranchesSheet::select(std::optional<std::string> branch) {
  selected_ = branch == kMainBranch ? std::nullopt : std::move(branch);
  // The list is redrawn before the owner hears of the change, so the "current" mark is already
  // right if the callback looks at the sheet.
  showBranches();
  // A copy, so a callback that selects another branch does not alter the argument it was given.
  const auto chosen = selected_;
  if (onSelected_) onSelected_(chosen);
}

void DatasetsBranchesSheet::useBranch(const std::string& branch) { select(branch); }

void DatasetsBranchesSheet::deleteBranch(const std::string& branch) {
  // The list offers no Delete button for main, and this guards direct calls as well.
  if (branch == kMainBranch) return;
  confirmDeleteBranch(this, branch, namespacePath_).then(this, [this, branch](bool confirmed) {
    if (!confirmed) return;
    room_.datasets()
        .deleteBranch(branch, namespacePath_)
        .then(
            this,
            [this, branch] {
              // Checked after the deletion has succeeded, against the branch current at that
              // moment. If it is the deleted one, the sheet falls back to main and the owner is
              // told.
              if (currentBranchName().toStdString() == branch) select(std::nullopt);
              // The redraw in select still uses the loaded list, so the deleted entry disappears
              // with this reload.
              branches_->refresh().ignore();
            },
            [this](std::exception_ptr error) {
              // Selection and list stay as they were, since both are changed only after success.
              showFailureToast(this, "Delete branch failed: " + failureText(error), {});
            });
  });
}

// The current branch is added if the loaded list lacks it or there is no list yet. With nothing
// loaded and "dev" current, the result is {"dev"}. The form's initial source is thus always among
// its options.
std::vector<std::string> DatasetsBranchesSheet::sourceChoices() const {
  const std::string fallback = currentBranchName().toStdString();
  std::vector<std::string> names;
  if (branches_->value()) {
    for (const auto& branch : *branches_->value()) names.push_back(branch.name);
  }
  if (std::find(names.begin(), names.end(), fallback) == names.end()) names.push_back(fallback);
  return names;
}

async::Future<void> DatasetsBranchesSheet::showCreateBranchDialog() {
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("CreateBranchDialog"));
  dialog->setTitle(QStringLiteral("Create Branch"));
  dialog->setDescription(namespaceLabel(namespacePath_));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* failure = new FormFailureAlert;
  column->addWidget(failure);
  auto* form = new Form;
  auto* fields = new QWidget;
  auto* fieldColumn = new QVBoxLayout(fields);
  fieldColumn->setContentsMargins(0, 0, 0, 0);
  fieldColumn->setSpacing(12);
  auto* name = new TextFormField(QStringLiteral("branch"), QStringLiteral("Branch"));
  name->setPlaceholder(QStringLiteral("feature-branch"));
  fieldColumn->addWidget(name);
  std::vector<SelectOption> options;
  for (const auto& choice : sourceChoices()) {
    options.push_back({QString::fromStdString(choice), QString::fromStdString(choice)});
  }
  fieldColumn->addWidget(new SelectFormField(QStringLiteral("from_branch"), QStringLiteral("From Branch"), options));
  form->setContent(fields);
  form->setInitialValue(Json{{"branch", ""}, {"from_branch", currentBranchName().toStdString()}});
  column->addWidget(form);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "ghost", [dialog] { dialog->dismiss(); });
  // The same step serves the Create button and the Return key. It holds guarded pointers because
  // the dialog can be closed, and its fields deleted, while a request is still running.
  const auto create = [self = QPointer<DatasetsBranchesSheet>(this), dialog = QPointer<Dialog>(dialog),
                       form = QPointer<Form>(form), failure = QPointer<FormFailureAlert>(failure)] {
    if (!self || !dialog || !form) return;
    const std::string branch = formText(*form, "branch").trimmed().toStdString();
    const std::string from = formText(*form, "from_branch").toStdString();
    // The name was trimmed above, so one of spaces alone also counts as missing. The message
    // appears in the dialog and no request is sent.
    if (branch.empty()) {
      if (failure) failure->showFailure(failureText(std::make_exception_ptr(RoomServerException("Branch name is required"))));
      return;
    }
    self->room_.datasets()
        .createBranch(branch, from, self->namespacePath_)
        .then(
            self,
            [self, dialog, branch] {
              // The new branch becomes current even if the dialog was closed during the request.
              // Until the reload arrives, the list may not show it yet.
              self->branches_->refresh().ignore();
              self->select(branch);
              if (dialog && dialog->isOpen()) dialog->finish(true);
            },
            [dialog, failure](std::exception_ptr error) {
              // The dialog stays open with the message above the form, so the user can change the
              // entries and try again.
              if (dialog && failure) failure->showFailure(failureText(error));
            });
  };
  dialog->addAction(QStringLiteral("Create"), "primary", create);
  QObject::connect(name->lineEdit(), &QLineEdit::returnPressed, dialog, create);
  auto opened = dialog->open();
  // Focus waits for the next frame, when the opened dialog has had a chance to show the field.
  afterNextFrame(name->lineEdit(), [edit = name->lineEdit()] { edit->setFocus(); });
  // The answer is dropped: the returned future tells that the dialog has ended, not whether a
  // branch was made.
  return opened.then([](const QVariant&) {});
}

void DatasetsBranchesSheet::showBranches() {
  current_->setText("current: " + currentBranchName());
  // Emptied first, because the entries point into the list that is about to be replaced. Outside
  // the loaded case the map stays empty.
  entries_.clear();
  QWidget* next = nullptr;
  // Failure is tested first, so a failed reload shows the alert in place of an earlier list. The
  // next case takes a missing or empty value, which lets the one after it read the value without a
  // test.
  if (branches_->hasFailed()) {
    next = new Alert(Alert::Variant::destructive, failureText(branches_->error()));
  } else if (branches_->isReady() && (!branches_->value() || branches_->value()->empty())) {
    auto* empty = new CenteredText(QStringLiteral("No branches"));
    empty->setTextStyle("muted");
    next = empty;
  } else if (branches_->isReady()) {
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const auto& branch : *branches_->value()) {
      // The line goes before each entry but the first, so three branches get two lines.
      if (!first) rows->addWidget(new BranchDivider);
      first = false;
      auto* entry = new QWidget;
      entry->setObjectName(QStringLiteral("BranchEntry"));
      auto* row = new QHBoxLayout(entry);
      row->setContentsMargins(0, 10, 0, 10);
      row->setSpacing(8);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      texts->addWidget(new QLabel(QString::fromStdString(branch.name)));
      auto* origin = new QLabel(branchOriginText(branch));
      setTextStyle(origin, "muted");
      texts->addWidget(origin);
      row->addLayout(texts, 1);
      // The current branch gets a label in place of the Use button, so it cannot be chosen again
      // from its own row.
      if (QString::fromStdString(branch.name) == currentBranchName()) {
        auto* current = new QLabel(QStringLiteral("current"));
        setTextStyle(current, "muted");
        row->addWidget(current);
      } else {
        auto* use = new QPushButton(QStringLiteral("Use"));
        setButtonVariant(use, "secondary");
        setButtonSize(use, "sm");
        // The name is captured by value, since the branch it comes from belongs to a list that a
        // reload may replace.
        connect(use, &QPushButton::clicked, this, [this, name = branch.name] { useBranch(name); });
        row->addWidget(use);
      }
      // Delete is offered for the current branch too, as long as it is not main; deleteBranch then
      // moves the selection.
      if (branch.name != kMainBranch) {
        auto* remove = new QPushButton(QStringLiteral("Delete"));
        setButtonVariant(remove, "ghost");
        setButtonSize(remove, "sm");
        connect(remove, &QPushButton::clicked, this, [this, name = branch.name] { deleteBranch(name); });
        row->addWidget(remove);
      }
      rows->addWidget(entry);
      entries_.emplace_back(branch.name, entry);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    next = scroll;
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("DatasetsBranchesList"));
  swapChild(column_, list_, next);
  // Stretch belongs to the widget's place in the layout, so it is set again for each new list to
  // fill the height below the toolbar.
  column_->setStretchFactor(list_, 1);
}

async::Future<void> openBranchManager(QWidget* context, RoomClient& room, DatasetNamespace namespacePath,
                                      std::optional<std::string> currentBranch,
                                      DatasetsBranchesSheet::OnSelected onSelected) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("DatasetsBranchesSheet"));
  sheet->setTitle(QStringLiteral("Dataset Branches"));
  // Reads the namespace before it is moved into the sheet below.
  sheet->setDescription(namespaceLabel(namespacePath));
  sheet->setExtent(kBranchesSheetWidth);
  sheet->setBody(new DatasetsBranchesSheet(room, std::move(namespacePath), std::move(currentBranch),
                                           std::move(onSelected)));
  // Completes when the dialog ends. Branch choices do not travel through this future; they reach
  // the caller through onSelected while the sheet is open.
  return sheet->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
