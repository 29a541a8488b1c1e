/*
 * Polls a room's services once a second and shows them as a table with restart and log buttons, or
 * a spinner, an error or an empty notice. Each change of the polled resource leads to `rebuild`,
 * which turns the result and the ids in `inFlight_` into rows and touches the widgets only if
 * something differs. Buttons carry a row key rather than a row, and look up the current row in
 * `rows_` when clicked. A restart marks its id in `inFlight_`, rebuilds, and does both again in
 * reverse when the call ends.
 */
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

// The state's slot: a small spinner while the state is under way.
constexpr int kServiceStateSlot = 14;

// Who a row stands for: its service, or for one without an id its name and container.
std::string serviceRowKey(const ServiceRow& row) {
  // The prefixes keep the two kinds of key apart: id "7" gives "id:7", while a service "web"
  // without an id in container "c1" gives "name:web", a newline, then "c1". Without a container
  // the part after the newline is empty.
  if (row.serviceId) return "id:" + *row.serviceId;
  return "name:" + row.name.toStdString() + "\n" + row.containerId.value_or("");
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

// The timer and the resource listener capture `this`, so both are cancelled here. A restart still
// under way is not cancelled; its callback sees that `alive_` has expired and returns before
// touching the table.
ServiceTable::~ServiceTable() {
  alive_.reset();
  timer_.cancel();
  resourceChanges_.cancel();
}

bool ServiceTable::isRefreshing() const {
  // A load counts as a refresh only if an earlier one left a value or an error; the first load
  // does not.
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
  // A request slower than the one second period makes later ticks pass without effect, so polls
  // don't pile up.
  if (resource_->isLoading()) return;
  resource_->refresh().ignore();
}

void ServiceTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the new width calls for another set of columns, not on every pixel of a
  // drag.
  if (serviceColumnsFor(event->size().width()) != widthColumns_) rebuild();
}

void ServiceTable::rebuild() {
  // An error takes the place of the table even if an older value is held. `body_` and `rows_` stay
  // as they were, so a later success with equal rows only has to switch the page back.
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
  // The body can stay if it is already of the right kind: the notice for no rows, or a table with
  // the wanted columns. Going from 0 to 2 services finds `table_` null, so the notice is replaced;
  // going from 2 to 3 at the same width keeps the table.
  const bool sameShape = body_ && (rows.empty() ? table_ == nullptr : (table_ && wanted == widthColumns_));
  if (sameShape && rows == rows_) return;
  if (!sameShape) {
    if (body_) {
      body_->hide();
      // Deletion is deferred because a click on a button inside this body can lead here through
      // `restart`. Hiding it first keeps the old body from showing beside the new one until then.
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
    // `columns_` and `specs` must grow in the same order: `tableRow` emits its cells by
    // `columns_`, and `columnIndex` turns a position in it into the column a control is placed in.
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
  std::vector<DeveloperTableRow> tableRows;
  tableRows.reserve(rows.size());
  for (const auto& row : rows) tableRows.push_back(tableRow(row));
  rows_ = std::move(rows);
  table_->setRows(std::move(tableRows));
}

// The pointer leads into `rows_` and is good only until the next rebuild. Null means that the row
// has gone since its buttons were made.
const ServiceRow* ServiceTable::shownRow(const std::string& key) const {
  for (const auto& row : rows_) {
    if (serviceRowKey(row) == key) return &row;
  }
  return nullptr;
}

DeveloperTableRow ServiceTable::tableRow(const ServiceRow& row) {
  DeveloperTableRow out;
  out.key = serviceRowKey(row);
  for (const Column column : columns_) {
    switch (column) {
      // The slot is reserved whether or not the state is busy, so the text has the same room
      // beside it when the spinner comes or goes.
      case Column::state: out.cells.push_back(slotTextCell(kServiceStateSlot, row.state)); break;
      case Column::name: out.cells.push_back(textCell(row.name)); break;
      case Column::image: out.cells.push_back(textCell(row.image)); break;
      case Column::container: out.cells.push_back(textCell(row.container)); break;
      case Column::started: out.cells.push_back(textCell(row.started)); break;
      case Column::restartIn: out.cells.push_back(textCell(row.restartIn)); break;
      case Column::restarts: out.cells.push_back(textCell(row.restarts)); break;
      case Column::actions: out.cells.push_back(controlCell()); break;
    }
  }
  // One bit for each flag that `makeControls` captures, so any change in what the buttons depend
  // on changes the number. A restartable row with a container gives 2 + 8 = 10; once its restart
  // is in flight, bit 4 is set too. A new flag used by the controls needs a bit of its own.
  out.controlState = (row.stateBusy ? 1u : 0u) | (row.canRestart ? 2u : 0u) | (row.restartInFlight ? 4u : 0u) |
                     (row.containerId ? 8u : 0u);
  // The handlers act on the row as last shown, which a kept row's buttons
  // may not have been made from.
  out.makeControls = [this, key = out.key, busy = row.stateBusy, canRestart = row.canRestart,
                      inFlight = row.restartInFlight, logs = row.containerId.has_value()] {
    std::vector<DeveloperTableControl> controls;
    if (busy) {
      auto* spinner = new studio::Spinner(kServiceStateSlot);
      spinner->setObjectName(QStringLiteral("ServiceStateBusy"));
      spinner->setFixedSize(kServiceStateSlot, kServiceStateSlot);
      controls.push_back({columnIndex(Column::state), spinner, kServiceStateSlot});
    }
    auto* actions = new QWidget;
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    if (inFlight) {
      auto* spinner = new studio::Spinner(16);
      spinner->setFixedSize(16, 16);
      buttons->addWidget(tableIconButtonChild(spinner, {}, tr("Restart")));
    } else {
      // Stays empty for a row that can't be restarted; the button is made all the same, so the
      // logs button keeps its place.
      std::function<void()> onRestart;
      if (canRestart) {
        onRestart = [this, key] {
          if (const auto* shown = shownRow(key)) restart(*shown);
        };
      }
      buttons->addWidget(tableIconButton(studio::icons::kRotateRestart, std::move(onRestart), tr("Restart")));
    }
    std::function<void()> onLogs;
    if (logs) {
      onLogs = [this, key] {
        // The container is checked again on click, as it may have gone since the button was made.
        const auto* shown = shownRow(key);
        if (shown && shown->containerId) openLogs(*shown->containerId);
      };
    }
    buttons->addWidget(tableIconButton(studio::icons::kFileText, std::move(onLogs), tr("Logs")));
    controls.push_back({columnIndex(Column::actions), actions, 0});
    return controls;
  };
  return out;
}

// Takes the row by value: the caller passes an element of `rows_`, which the rebuild below may
// replace. A row without an id, or one whose restart is still under way, is ignored.
void ServiceTable::restart(ServiceRow row) {
  if (!row.serviceId || inFlight_.contains(*row.serviceId)) return;
  const std::string id = *row.serviceId;
  // Must come before the rebuild, which reads `inFlight_` to show the row as restarting.
  inFlight_.insert(id);
  rebuild();
  room_.services().restart(id).listen(
      [this, alive = std::weak_ptr<bool>(alive_), id, name = row.name](const async::Future<void>& done) {
        if (alive.expired()) return;
        if (done.hasError()) {
          developerToast(this, tr("Restart failed: %1").arg(serviceErrorText(done.error())), true);
        } else {
          developerToast(this, tr("Restart requested for %1").arg(name), false);
          // Asks for the new state at once instead of waiting for the next tick.
          resource_->refresh().ignore();
        }
        // Done after failure as well as success; an id left behind would block every later restart
        // of that service.
        inFlight_.erase(id);
        rebuild();
      });
}

void ServiceTable::openLogs(const std::string& containerId) {
  logsDialog_ = openContainerLogsDialog(this, room_, containerId, std::nullopt, tr("Service logs"));
}

}  // namespace tandrel::devtools
