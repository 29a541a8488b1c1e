/*
 * Polls the room's container list and turns each row's buttons into calls on the containers
 * service. A one-second timer refreshes resource_, whose change listener runs rebuild(); that
 * picks the spinner, the message or the table page and hands new rows to the table. Row buttons
 * hold a container id and look it up in the latest list when clicked. Stop and delete ask first,
 * then toast the outcome and refresh on success. Answers that arrive after the widget is gone are
 * dropped by checking alive_.
 */
#include "devtools/views/container_table.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "devtools/container_formats.h"
#include "devtools/views/container_logs.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

constexpr char32_t kContainerLockIcon = 57611;  // lock
constexpr char32_t kContainerStopIcon = 57475;  // circle-stop
// Positions in the column list of rebuild() and in the cells of tableRow(); moving a column means
// changing all three.
constexpr int kContainerRunColumn = 0;
constexpr int kContainerActionsColumn = 6;

QString containerErrorText(const std::exception_ptr& error) { return QString::fromStdString(failureTextForm(error)); }

}  // namespace

ContainerTable::ContainerTable(RoomClient& room, OnRun onRun, QWidget* parent)
    : QWidget(parent),
      room_(room),
      onRun_(std::move(onRun)),
      stack_(new QStackedLayout),
      loading_(new QWidget),
      message_(new QLabel),
      ready_(new QWidget),
      includeStoppedBox_(new QCheckBox(tr("include stopped containers"))),
      refreshing_(new QLabel(tr("Refreshing…"))),
      readyColumn_(new QVBoxLayout(ready_)) {
  setObjectName(QStringLiteral("ContainerTable"));
  auto* spin = new QVBoxLayout(loading_);
  spin->addStretch(1);
  spin->addWidget(new studio::Spinner(24), 0, Qt::AlignCenter);
  spin->addStretch(1);
  message_->setObjectName(QStringLiteral("ContainerTableMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  readyColumn_->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(8, 4, 8, 4);
  top->addWidget(includeStoppedBox_);
  top->addStretch(1);
  studio::setTextStyle(refreshing_, "muted");
  refreshing_->setObjectName(QStringLiteral("ContainerTableRefreshing"));
  top->addWidget(refreshing_);
  readyColumn_->addLayout(top);
  connect(includeStoppedBox_, &QCheckBox::toggled, this, [this](bool on) { setIncludeStopped(on); });
  stack_->addWidget(loading_);
  stack_->addWidget(message_);
  stack_->addWidget(ready_);
  setLayout(stack_);

  // includeStopped_ is looked up when a read starts, so a refresh after toggling asks for the new
  // set. Sorting is part of the read, so rebuild() and listed() work on the same sorted list.
  resource_ = std::make_unique<studio::Resource<Containers>>([this]() -> async::Future<Containers> {
    return room_.containers().list(includeStopped_).then([](Containers containers) {
      sortContainers(containers);
      return containers;
    });
  });
  resourceChanges_ = resource_->addListener([this] { rebuild(); });
  timer_ = async::Timer::periodic(async::seconds(1), [this] { onTick(); });
  rebuild();
}

// The timer and the listener are cancelled; dialogs and requests still under way find alive_
// expired.
ContainerTable::~ContainerTable() {
  alive_.reset();
  timer_.cancel();
  resourceChanges_.cancel();
}

bool ContainerTable::isRefreshing() const {
  // A first read has neither value nor error yet and shows the spinner instead.
  return resource_->isLoading() && (resource_->value() || resource_->error());
}

void ContainerTable::onTick() {
  if (resource_->isLoading()) return;
  resource_->refresh().ignore();
}

void ContainerTable::setIncludeStopped(bool include) {
  if (include == includeStopped_) return;
  includeStopped_ = include;
  // includeStopped_ is already set here, so the toggled signal that setChecked() sends comes back
  // to this method and returns at the first test. That leaves one refresh whether the change came
  // from the box or from code.
  if (includeStoppedBox_->isChecked() != include) includeStoppedBox_->setChecked(include);
  resource_->refresh().ignore();
}

// logsDialog_ is a QPointer and turns null when the dialog is deleted; the cast then gives null
// too.
studio::Dialog* ContainerTable::logsDialog() const { return dynamic_cast<studio::Dialog*>(logsDialog_.data()); }

void ContainerTable::rebuild() {
  refreshing_->setVisible(isRefreshing());
  // The error is tested first, so a failed read hides an earlier list as long as the error stands.
  if (const auto error = resource_->error()) {
    message_->setText(tr("Error: %1").arg(containerErrorText(error)));
    stack_->setCurrentWidget(message_);
    return;
  }
  if (!resource_->value()) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  stack_->setCurrentWidget(ready_);
  const Containers& containers = *resource_->value();
  if (containers.empty()) {
    // body_ without table_ means the empty label is already up. Before the first list both are
    // null, and with a table both point to it.
    if (body_ && !table_) return;
    if (body_) {
      body_->hide();
      // deleteLater() waits for the event loop, so the old body is hidden now to keep it from
      // sharing the column with the new one.
      body_->deleteLater();
    }
    table_ = nullptr;
    auto* empty = new QLabel(tr("No running containers"));
    empty->setObjectName(QStringLiteral("NoRunningContainers"));
    empty->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(empty, "muted");
    body_ = empty;
    readyColumn_->addWidget(body_, 1);
    return;
  }
  if (!table_) {
    if (body_) {
      body_->hide();
      body_->deleteLater();
    }
    table_ = new DeveloperDataTable({fixedTextColumn({}, 54), fixedTextColumn(tr("Status"), 120),
                                     fixedTextColumn(tr("Name"), 140), flexTextColumn(tr("Image")),
                                     fixedTextColumn(tr("Ports"), 200), fixedTextColumn(tr("Started by"), 100),
                                     DeveloperTableColumn{{}, -1, nullptr}});
    body_ = table_;
    readyColumn_->addWidget(body_, 1);
  }
  // Usage moves at every tick in a live room but shows only in the details
  // panel, and a tick mostly moves a few containers: the table repaints the
  // rows that changed, and a row in view keeps its buttons while its
  // container allows the same ones.
  std::vector<DeveloperTableRow> rows;
  rows.reserve(containers.size());
  for (const auto& container : containers) rows.push_back(tableRow(container));
  table_->setRows(std::move(rows));
}

// The pointer leads into the resource's current value and must not be kept across a refresh.
// That's why the actions copy the id before they wait for an answer.
const RoomContainer* ContainerTable::listed(const std::string& id) const {
  if (!resource_->value()) return nullptr;
  for (const auto& container : *resource_->value()) {
    if (container.id == id) return &container;
  }
  return nullptr;
}

DeveloperTableRow ContainerTable::tableRow(const RoomContainer& container) {
  const bool exited = container.state == "EXITED";
  const QString name = containerShownName(container);
  DeveloperTableRow row;
  row.key = container.id;
  row.cells = {controlCell(),
               textCell(formatContainerState(container)),
               container.private_ ? iconTextCell(kContainerLockIcon, 16, name) : textCell(name),
               textCell(QString::fromStdString(container.image)),
               textCell(formatContainerPorts(container)),
               textCell(QString::fromStdString(container.startedBy.name)),
               controlCell()};
  // Tells the table when a kept row needs new buttons: a running container that becomes EXITED
  // goes from 0 to 1, and its Stop button is made again without a handler.
  row.controlState = exited ? 1 : 0;
  // The handlers act on the container as last listed, which a kept row's
  // buttons may not have been made from.
  row.makeControls = [this, id = container.id, exited]() -> std::vector<DeveloperTableControl> {
    // Wraps an action for a click: if the container has left the list by then, the click does
    // nothing.
    auto act = [this, id](void (ContainerTable::*action)(const RoomContainer&)) {
      return [this, id, action] {
        if (const auto* container = listed(id)) (this->*action)(*container);
      };
    };
    auto* actions = new QWidget;
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // openLogs() also takes a title, so it doesn't fit the pointer type act() expects; the lambda
    // lets the default title apply.
    buttons->addWidget(tableIconButton(
        studio::icons::kFileText, [this, id] {
          if (const auto* container = listed(id)) openLogs(*container);
        },
        tr("Logs")));
    buttons->addWidget(
        tableIconButton(kContainerStopIcon, exited ? std::function<void()>() : act(&ContainerTable::stop), tr("Stop")));
    buttons->addWidget(tableIconButton(studio::icons::kTrash, act(&ContainerTable::deleteContainer), tr("Delete")));
    return {{kContainerRunColumn, tableIconButton(studio::icons::kPlay, act(&ContainerTable::runIn), tr("Run")), 0},
            {kContainerActionsColumn, actions, 0}};
  };
  return row;
}

void ContainerTable::toast(const QString& text, bool failed) {
  if (auto* host = studio::ToastHost::of(this)) {
    host->showToast({failed ? studio::ToastVariant::destructive : studio::ToastVariant::primary, text, {}});
  }
}

void ContainerTable::runIn(const RoomContainer& container) {
  promptForContainerTerminal(this).listen(
      [this, alive = std::weak_ptr<bool>(alive_), id = container.id](
          const async::Future<std::optional<TerminalLaunchOptions>>& chosen) {
        if (alive.expired() || chosen.hasError() || !chosen.get()) return;
        // Covers what exec() or onRun_ throws. The success toast says that the session was
        // requested; how it ends isn't reported here.
        try {
          auto session = room_.containers().exec(chosen.get()->command.toStdString(), id, true);
          if (onRun_) onRun_(session);
          toast(tr("Starting container"), false);
        } catch (...) {
          toast(tr("Unable to start container: %1").arg(containerErrorText(std::current_exception())), true);
        }
      });
}

// Only the newest dialog is remembered; opening another doesn't close the one before.
void ContainerTable::openLogs(const RoomContainer& container, const QString& title) {
  logsDialog_ = openContainerLogsDialog(this, room_, container.id, container, title);
}

// container can be a reference into the list, which may be replaced while the question is open, so
// the listener keeps just the id. alive_ is checked after the answer and again after the request,
// since the widget can go during either.
void ContainerTable::stop(const RoomContainer& container) {
  confirmDeveloperAction(this, tr("Stop container?"), tr("Container %1").arg(shortContainerId(container.id)), tr("Stop"))
      .listen([this, alive = std::weak_ptr<bool>(alive_), id = container.id](const async::Future<bool>& answer) {
        if (alive.expired() || answer.hasError() || !answer.get()) return;
        room_.containers().stop(id).listen([this, alive](const async::Future<void>& stopped) {
          if (alive.expired()) return;
          if (stopped.hasError()) {
            toast(tr("Stop failed: %1").arg(containerErrorText(stopped.error())), true);
            return;
          }
          toast(tr("Container stopped"), false);
          resource_->refresh().ignore();
        });
      });
}

// Works like stop(); after a failed request the list waits for the next tick.
void ContainerTable::deleteContainer(const RoomContainer& container) {
  confirmDeveloperAction(this, tr("Delete container?"), tr("Container %1").arg(shortContainerId(container.id)),
                         tr("Delete"))
      .listen([this, alive = std::weak_ptr<bool>(alive_), id = container.id](const async::Future<bool>& answer) {
        if (alive.expired() || answer.hasError() || !answer.get()) return;
        room_.containers().deleteContainer(id).listen([this, alive](const async::Future<void>& deleted) {
          if (alive.expired()) return;
          if (deleted.hasError()) {
            toast(tr("Delete failed: %1").arg(containerErrorText(deleted.error())), true);
            return;
          }
          toast(tr("Container deleted"), false);
          resource_->refresh().ignore();
        });
      });
}

}  // namespace tandrel::devtools
