/*
 * Lists a table's versions in a side sheet and lets the user view one or restore one. The widget's
 * resource loads the list and its listener rebuilds the visible part on every change, so loading,
 * failure, empty and filled states all go through one method. Choices leave through two callbacks,
 * one for the version to view and one for changed data, after which the sheet is dismissed. Those
 * callbacks may destroy the widget, so the code checks that it still exists before touching it
 * again. A restore runs only after a separate confirmation dialog.
 */
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"

#include "components/ui/context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kVersionsSheetWidth = 420;
constexpr int kVersionColumn = 140;
constexpr int kMenuColumn = 80;

}  // namespace

TableVersions::TableVersions(RoomClient& room, std::string table, DatasetBranchRef at,
                             std::optional<std::int64_t> viewing, OnSelected onSelected,
                             std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent),
      room_(room),
      table_(std::move(table)),
      at_(std::move(at)),
      viewing_(viewing),
      onSelected_(std::move(onSelected)),
      onChanged_(std::move(onChanged)),
      latest_(new QPushButton(QStringLiteral("Latest"))),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("TableVersions"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(8);
  setButtonVariant(latest_, "secondary");
  setButtonSize(latest_, "sm");
  // No version means the latest is on view, so there is nothing to go back to and the button is
  // disabled.
  latest_->setEnabled(viewing_.has_value());
  connect(latest_, &QPushButton::clicked, this, [this] { viewSnapshot(std::nullopt); });
  toolbar->addWidget(latest_);
  toolbar->addStretch(1);
  auto* viewingLabel = new QLabel("viewing: " + versionLabel(viewing_));
  setTextStyle(viewingLabel, "muted");
  toolbar->addWidget(viewingLabel);
  column_->addLayout(toolbar);
  versions_ = std::make_unique<VersionsResource>(
      [this] { return room_.datasets().listVersions(table_, DatasetBranchRef{at_.namespacePath, at_.branch}); });
  // The listener covers later changes only; the direct call below draws the resource's current
  // state, so the sheet is never blank at first.
  versionsChanged_ = versions_->addListener([this] { showVersions(); });
  showVersions();
}

TableVersions::~TableVersions() = default;

// Gives nullptr for an unlisted version, and for every version while the list is loading, failed
// or empty, since the buttons exist only in a filled list.
ShadMenuButton* TableVersions::rowMenuOf(std::int64_t version) const {
  for (const auto& [number, menu] : menus_) {
    if (number == version) return menu;
  }
  return nullptr;
}

// Builds a complete replacement for the list area from the resource's state and swaps it in.
// Failure is tested first, so an error shows even if a value is present; a state neither failed
// nor ready shows progress.
void TableVersions::showVersions() {
  // The buttons recorded here belong to the list about to be replaced, so they are dropped before
  // new ones are added.
  menus_.clear();
  QWidget* next = nullptr;
  if (versions_->hasFailed()) {
    next = new Alert(Alert::Variant::destructive, failureText(versions_->error()));
  } else if (versions_->isReady() && (!versions_->value() || versions_->value()->empty())) {
    auto* empty = new CenteredText(QStringLiteral("No versions"));
    empty->setTextStyle("muted");
    next = empty;
  } else if (versions_->isReady()) {
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, kVersionColumn);
    grid->setColumnMinimumWidth(2, kMenuColumn);
    grid->setColumnStretch(1, 1);
    const auto& list = *versions_->value();
    int row = 0;
    // Walks the list backwards, so its last element gets the top row: versions 1, 2, 3 fill rows
    // 0, 1, 2 as v3, v2, v1.
    for (auto it = list.rbegin(); it != list.rend(); ++it, ++row) {
      const std::int64_t version = it->version;
      QString name = "v" + QString::number(version);
      // An empty viewing_ equals no number, so no row is marked while the latest is on view.
      if (viewing_ == version) name += QStringLiteral(" \u2022 viewing");
      auto* nameLabel = new QLabel(name);
      nameLabel->setFixedWidth(kVersionColumn);
      grid->addWidget(nameLabel, row, 0);
      auto* age = new QLabel(timeAgo(it->timestamp));
      setTextStyle(age, "muted");
      grid->addWidget(age, row, 1);
      MenuItems items{
          MenuItem::action(QStringLiteral("View Snapshot"), icons::kEye,
                           [self = QPointer<TableVersions>(this), version] {
                             if (self) self->viewSnapshot(version);
                           }),
          MenuItem::action(QStringLiteral("Restore"), icons::kRotateRestart,
                           [self = QPointer<TableVersions>(this), version] {
                             if (self) self->restore(version);
                           }),
      };
      auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
      grid->addWidget(menu, row, 2, Qt::AlignCenter);
      menus_.emplace_back(version, menu);
    }
    // After the loop, row is one past the last entry (3 for three versions). Giving that empty row
    // the stretch keeps the entries packed at the top.
    grid->setRowStretch(row, 1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    next = scroll;
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("TableVersionsList"));
  swapChild(column_, list_, next);
  column_->setStretchFactor(list_, 1);
}

// Reports the chosen version, none standing for the latest, and then closes the sheet. The
// callback may delete this widget, hence the check before close().
void TableVersions::viewSnapshot(std::optional<std::int64_t> version) {
  QPointer<TableVersions> self(this);
  if (onSelected_) onSelected_(version);
  if (self) close();
}

// Asks for confirmation, then sends the restore. The sheet closes only on success; after a failure
// it stays open under a toast, so the user can try again.
void TableVersions::restore(std::int64_t version) {
  confirmRestoreTable(this, table_, version).then(this, [this, version](bool confirmed) {
    if (!confirmed) return;
    room_.datasets()
        .restore(table_, version, DatasetBranchRef{at_.namespacePath, at_.branch})
        .then(
            this,
            [this] {
              QPointer<TableVersions> self(this);
              // Both callbacks are copied to locals because the first may delete this widget, and
              // onChanged_ could then no longer be read.
              const auto onSelected = onSelected_;
              const auto onChanged = onChanged_;
              // The selection moves to the latest before the change is announced, so the owner is
              // no longer told to show an older version when onChanged runs.
              if (onSelected) onSelected(std::nullopt);
              if (onChanged) onChanged();
              if (self) close();
            },
            [this](std::exception_ptr error) {
              showFailureToast(this, "Restore failed: " + failureText(error), {});
            });
  });
}

// Does nothing when no sheet is set or it is no longer open, so it can follow a callback that has
// already closed the sheet.
void TableVersions::close() {
  if (sheet_ && sheet_->isOpen()) sheet_->dismiss();
}

async::Future<void> showTableVersionsSheet(QWidget* context, RoomClient& room, std::string table, DatasetBranchRef at,
                                           std::optional<std::int64_t> viewing, TableVersions::OnSelected onSelected,
                                           std::function<void()> onChanged) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("TableVersionsSheet"));
  sheet->setTitle(QStringLiteral("Table Versions"));
  const QString bullet = QStringLiteral(" \u2022 ");
  // Must run before table and at are moved into the body below. "main" is only the label for an
  // unset branch; the requests still carry it unset.
  sheet->setDescription(QString::fromStdString(table) + bullet + "branch: " +
                        QString::fromStdString(at.branch.value_or("main")) + bullet +
                        "namespace: " + namespaceLabel(at.namespacePath));
  sheet->setExtent(kVersionsSheetWidth);
  auto* body = new TableVersions(room, std::move(table), std::move(at), viewing, std::move(onSelected),
                                 std::move(onChanged));
  body->setSheet(sheet);
  sheet->setBody(body);
  // Drops the dialog's answer, as the choices have already gone out through the callbacks; the
  // future only tells that the sheet is done.
  return sheet->open().then([](const QVariant&) {});
}

async::Future<bool> confirmRestoreTable(QWidget* context, const std::string& table, std::int64_t version) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("RestoreTableConfirmation"));
  dialog->setTitle("Restore " + QString::fromStdString(table) + " to v" + QString::number(version) + "?");
  dialog->setDescription(QStringLiteral("A new latest version is made from this one; later versions stay listed."));
  dialog->setExtent(440);
  dialog->addAction(QStringLiteral("Cancel"), "ghost", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Restore"), "primary", [dialog] { dialog->finish(true); });
  // An invalid QVariant converts to false, so an answer without a value counts as not confirmed.
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

}  // namespace tandrel::studio
