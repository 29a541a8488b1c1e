#include "devtools/views/service_table.h"

#include "components/ui/dialog.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/views/container_logs.h"
#include "devtools/views/developer_table.h"
#include "tandrel/client/room_client.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

QString serviceErrorText(const std::exception_ptr& error) { return QString::fromStdString(failureTextForm(error)); }

// The 14 px slot (a small spinner while the state is under way), 8 px, the state.
QWidget* serviceStateCell(const ServiceRow& row) {
  auto* cell = new QWidget;
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  QWidget* slot = row.stateBusy ? static_cast<QWidget*>(new studio::Spinner(14)) : new QWidget;
  slot->setObjectName(row.stateBusy ? QStringLiteral("ServiceStateBusy") : QString());
  slot->setFixedSize(14, 14);
  line->addWidget(slot);
  line->addWidget(ellipsisText(row.state), 1);
  return cell;
}

}  // namespace

ServiceTable::ServiceTable(RoomClient& room, QWidget* parent)
    : QWidget(parent),
      room_(room),
      stack_(new QStackedLayout),
      loading_(new QWidget),
      message_(new QLabel),
      ready_(new QWidget),
      readyColumn_(new QVBoxLayout(ready_)) {
  setObjectName(QStringLiteral("ServiceTable"));
  auto* spin = new QVBoxLayout(loading_);
  spin->addStretch(1);
  spin->addWidget(new studio::Spinner(24), 0, Qt::AlignCenter);
  spin->addStretch(1);
  message_->setObjectName(QStringLiteral("ServiceTableMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  readyColumn_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(loading_);
  stack_->addWidget(message_);
  stack_->addWidget(ready_);
  setLayout(stack_);

  resource_ = std::make_unique<studio::Resource<ListServicesResult>>(
      [this]() -> async::Future<ListServicesResult> { return room_.services().listWithState(); });
  resourceChanges_ = resource_->addListener([this] { rebuild(); });
  timer_ = async::Timer::periodic(async::seconds(1), [this] { onTick(); });
  rebuild();
}

ServiceTable::~ServiceTable() {
  alive_.reset();
  timer_.cancel();
  resourceChanges_.cancel();
}

bool ServiceTable::isRefreshing() const {
  return resource_->isLoading() && (resource_->value() || resource_->error());
}

int ServiceTable::columnIndex(Column column) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == column) return int(i);
  }
  return -1;
}

studio::Dialog* ServiceTable::logsDialog() const { return dynamic_cast<studio::Dialog*>(logsDialog_.data()); }

void ServiceTable::onTick() {
  if (resource_->isLoading()) return;
  resource_->refresh().ignore();
}

void ServiceTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (serviceColumnsFor(event->size().width()) != widthColumns_) rebuild();
}

void ServiceTable::rebuild() {
  if (const auto error = resource_->error()) {
    message_->setText(tr("Error: %1").arg(serviceErrorText(error)));
    stack_->setCurrentWidget(message_);
    return;
  }
  if (!resource_->value()) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  stack_->setCurrentWidget(ready_);
  auto rows = serviceRows(*resource_->value(), inFlight_, async::now());
  const ServiceColumns wanted = serviceColumnsFor(width());
  const bool sameShape = body_ && (rows.empty() ? table_ == nullptr : (table_ && wanted == widthColumns_));
  if (sameShape && rows == rows_) return;
  if (!sameShape) {
    if (body_) {
      body_->hide();
      body_->deleteLater();
    }
    body_ = nullptr;
    table_ = nullptr;
    rows_.clear();
  }
  widthColumns_ = wanted;
  if (rows.empty()) {
    rows_.clear();
    auto* empty = new QLabel(tr("No services configured"));
    empty->setObjectName(QStringLiteral("NoServicesConfigured"));
    empty->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(empty, "muted");
    body_ = empty;
    readyColumn_->addWidget(body_, 1);
    return;
  }
  if (!table_) {
    columns_ = {Column::state, Column::name, Column::image};
    std::vector<DeveloperTableColumn> specs{fixedTextColumn(tr("State"), 130), fixedTextColumn(tr("Name"), 130),
                                           flexTextColumn(tr("Image"))};
    if (wanted.showContainer) {
      columns_.push_back(Column::container);
      specs.push_back(fixedTextColumn(tr("Container"), 130));
    }
    if (wanted.showStarted) {
      columns_.push_back(Column::started);
      specs.push_back(fixedTextColumn(tr("Started"), 180));
    }
    columns_.insert(columns_.end(), {Column::restartIn, Column::restarts, Column::actions});
    specs.push_back(fixedTextColumn(tr("Restart In"), 80));
    specs.push_back(fixedTextColumn(tr("Restarts"), 70));
    specs.push_back(DeveloperTableColumn{{}, -1, nullptr});
    table_ = new DeveloperDataTable(std::move(specs));
    body_ = table_;
    readyColumn_->addWidget(body_, 1);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i < rows_.size()) {
      if (rows_[i] == rows[i]) continue;
      if (!updateTexts(int(i), rows_[i], rows[i])) table_->replaceRow(int(i), rowCells(rows[i]));
    } else {
      table_->addRow(rowCells(rows[i]));
    }
  }
  table_->truncateRows(int(rows.size()));
  rows_ = std::move(rows);
}

bool ServiceTable::updateTexts(int index, const ServiceRow& shown, const ServiceRow& row) {
  // Only texts moved (a countdown, a time, a count): the same controls stay.
  if (shown.serviceId != row.serviceId || shown.stateBusy != row.stateBusy || shown.canRestart != row.canRestart ||
      shown.restartInFlight != row.restartInFlight || shown.containerId != row.containerId) {
    return false;
  }
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    const QString* text = nullptr;
    switch (columns_[column]) {
      case Column::state: text = &row.state; break;
      case Column::name: text = &row.name; break;
      case Column::image: text = &row.image; break;
      case Column::container: text = &row.container; break;
      case Column::started: text = &row.started; break;
      case Column::restartIn: text = &row.restartIn; break;
      case Column::restarts: text = &row.restarts; break;
      case Column::actions: break;
    }
    if (!text) continue;
    QWidget* cell = table_->cell(index, int(column));
    auto* label = dynamic_cast<EllipsisText*>(cell);
    if (!label && cell) label = cell->findChild<EllipsisText*>();
    if (!label) return false;
    label->setFullText(*text);
  }
  return true;
}

std::vector<QWidget*> ServiceTable::rowCells(const ServiceRow& row) {
  std::vector<QWidget*> cells;
  for (const Column column : columns_) {
    switch (column) {
      case Column::state: cells.push_back(serviceStateCell(row)); break;
      case Column::name: cells.push_back(ellipsisText(row.name)); break;
      case Column::image: cells.push_back(ellipsisText(row.image)); break;
      case Column::container: cells.push_back(ellipsisText(row.container)); break;
      case Column::started: cells.push_back(ellipsisText(row.started)); break;
      case Column::restartIn: cells.push_back(ellipsisText(row.restartIn)); break;
      case Column::restarts: cells.push_back(ellipsisText(row.restarts)); break;
      case Column::actions: {
        auto* actions = new QWidget;
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(0);
        std::function<void()> onRestart;
        if (row.canRestart) onRestart = [this, row] { restart(row); };
        if (row.restartInFlight) {
          auto* spinner = new studio::Spinner(16);
          spinner->setFixedSize(16, 16);
          buttons->addWidget(tableIconButtonChild(spinner, {}, tr("Restart")));
        } else {
          buttons->addWidget(tableIconButton(studio::icons::kRotateRestart, std::move(onRestart), tr("Restart")));
        }
        std::function<void()> onLogs;
        if (row.containerId) onLogs = [this, id = *row.containerId] { openLogs(id); };
        buttons->addWidget(tableIconButton(studio::icons::kFileText, std::move(onLogs), tr("Logs")));
        cells.push_back(actions);
        break;
      }
    }
  }
  return cells;
}

void ServiceTable::restart(ServiceRow row) {
  if (!row.serviceId || inFlight_.contains(*row.serviceId)) return;
  const std::string id = *row.serviceId;
  inFlight_.insert(id);
  rebuild();
  room_.services().restart(id).listen(
      [this, alive = std::weak_ptr<bool>(alive_), id, name = row.name](const async::Future<void>& done) {
        if (alive.expired()) return;
        if (done.hasError()) {
          developerToast(this, tr("Restart failed: %1").arg(serviceErrorText(done.error())), true);
        } else {
          developerToast(this, tr("Restart requested for %1").arg(name), false);
          resource_->refresh().ignore();
        }
        inFlight_.erase(id);
        rebuild();
      });
}

void ServiceTable::openLogs(const std::string& containerId) {
  logsDialog_ = openContainerLogsDialog(this, room_, containerId, std::nullopt, tr("Service logs"));
}

}  // namespace tandrel::devtools
