/*
 * Shows scheduled tasks as a paged, filterable table and carries out the row actions on them. The
 * page calls loadScheduledTasks for each slice, with a room id when the list belongs to one room,
 * and columns() turns the returned tasks into cells and menus. Opening the editor, opening the
 * runs, switching a task and deleting it all start from the task copy held by the row. Nothing is
 * patched in place: after a save, a switch or a deletion the list calls reload(), so what it shows
 * comes from the server.
 */
#include "tandrel_studio/accounts/scheduled_tasks_list.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/scheduled_task_editor_sheet.h"
#include "tandrel_studio/accounts/scheduled_task_runs_sheet.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

constexpr double kTasksRoomWidth = 220;
constexpr double kTasksTargetWidth = 120;
constexpr double kTasksDetailWidth = 220;
constexpr double kTasksFlagWidth = 100;
constexpr double kTasksMenuWidth = 80;

// Ignores the constraints it is given, so the column keeps its width however narrow the list
// becomes.
StudioListWidthRule tasksFixedWidth(double width) {
  return [width](const StudioListConstraints&) -> std::optional<StudioListExtent> { return StudioListExtent::fixed(width); };
}

// The text function moves into the cell builder and runs each time a cell is built, so it must
// depend on nothing but the task passed to it.
StudioListColumn<ScheduledTask> tasksTextColumn(const QString& header, std::function<QString(const ScheduledTask&)> text,
                                                StudioListWidthRule width) {
  StudioListColumn<ScheduledTask> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const ScheduledTask& task) { return new ElidedLabel(text(task)); };
  column.width = std::move(width);
  return column;
}

// A stretch after the badge keeps it at its natural width on the left; centring adds a second
// stretch before it, so the free space is split evenly on both sides.
StudioListColumn<ScheduledTask> tasksBadgeColumn(const QString& header, std::function<QString(const ScheduledTask&)> text,
                                                 double width, bool centred) {
  StudioListColumn<ScheduledTask> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text), centred](QWidget*, const ScheduledTask& task) -> QWidget* {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    if (centred) row->addStretch();
    row->addWidget(new Badge(text(task), "secondary"));
    row->addStretch();
    return cell;
  };
  column.width = tasksFixedWidth(width);
  if (centred) column.alignment = Qt::AlignCenter;
  return column;
}

QString tasksYesNo(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }

// A room-scoped page's room id: the one given, else the named room's; none project-wide.
async::Task<ScheduledTasksPage> loadScheduledTasks(Tandrel client, std::string project, std::optional<QString> roomName,
                                                   std::optional<QString> roomId, long long offset, int count,
                                                   std::string filter) {
  // Left unset, this lists the tasks of the whole project. A known id spares a request, while a
  // name alone is looked up again on each load, and a failed lookup fails the load.
  std::optional<std::string> room;
  if (roomId) {
    room = roomId->toStdString();
  } else if (roomName) {
    const Room found = co_await client.getRoom(project, roomName->toStdString());
    room = found.id;
  }
  // The client takes the count before the offset, the reverse of the order in which the page
  // passes them to the loader. Both are integers, so swapping them would still compile.
  co_return co_await client.listScheduledTasksPage(project, count, offset, room, filter);
}

}  // namespace

ScheduledTasksList::ScheduledTasksList(Tandrel client, QString projectId, std::optional<QString> roomName,
                                       std::optional<QString> roomId, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      roomName_(std::move(roomName)),
      roomId_(std::move(roomId)) {
  setObjectName(QStringLiteral("ScheduledTasksList"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Task"), this);
  setButtonVariant(new_, "secondary");
  connect(new_, &QPushButton::clicked, this, [this] { showEditor(std::nullopt); });
  Page::Spec spec;
  // The loader captures copies of the client, project and room instead of the widget, so a load
  // under way never reads the list's members.
  spec.load = [client = client_, project = projectId_.toStdString(), name = roomName_, id = roomId_](
                  long long offset, int count, const QString& filter) {
    return loadScheduledTasks(client, project, name, id, offset, count, filter.toStdString());
  };
  spec.rows = [](const ScheduledTasksPage& page) { return page.tasks; };
  spec.total = [](const ScheduledTasksPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No scheduled tasks found");
  spec.filterPlaceholder = QStringLiteral("Filter tasks");
  // The button goes into the page's action area, so it has to exist before the spec is handed
  // over.
  spec.actions = {new_};
  // Columns are asked for through the widget, because the row menus they build call back into it.
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const ScheduledTask& task) { showRuns(task); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

void ScheduledTasksList::reload() { page_->reload(); }

std::vector<StudioListColumn<ScheduledTask>> ScheduledTasksList::columns() {
  std::vector<StudioListColumn<ScheduledTask>> columns;
  // Sum of every column but Schedule, which takes what is left: 120 + 220 + 2 * 100 + 80 = 620 for
  // a room's list, and 840 once the Room column is added. A new column must be counted here too,
  // or Schedule will claim its space.
  double fixed = kTasksTargetWidth + kTasksDetailWidth + 2 * kTasksFlagWidth + kTasksMenuWidth;
  // Within one room the column would repeat the same name in every row, so it is left out.
  if (!roomName_) {
    fixed += kTasksRoomWidth;
    columns.push_back(tasksTextColumn(
        QStringLiteral("Room"), [](const ScheduledTask& task) { return QString::fromStdString(task.roomName); },
        tasksFixedWidth(kTasksRoomWidth)));
  }
  columns.push_back(tasksBadgeColumn(
      QStringLiteral("Target"),
      [](const ScheduledTask& task) { return task.container ? QStringLiteral("Container") : QStringLiteral("Queue"); },
      kTasksTargetWidth, false));
  columns.push_back(tasksTextColumn(
      QStringLiteral("Target Detail"),
      [](const ScheduledTask& task) {
        // A queue name goes before the container's image; a task with neither shows a dash.
        if (task.queueName) return QString::fromStdString(*task.queueName);
        if (task.container) return QString::fromStdString(task.container->image);
        return QStringLiteral("—");
      },
      tasksFixedWidth(kTasksDetailWidth)));
  columns.push_back(tasksTextColumn(
      QStringLiteral("Schedule"),
      [](const ScheduledTask& task) {
        // A schedule of nothing but spaces counts as empty and shows the dash.
        const QString schedule = QString::fromStdString(task.schedule).trimmed();
        return schedule.isEmpty() ? QStringLiteral("—") : schedule;
      },
      [fixed](const StudioListConstraints& limits) -> std::optional<StudioListExtent> {
        // In a project-wide list 1200 wide, Schedule gets 1200 - 840 = 360. At 1000 the remainder
        // of 160 is raised to 220, so the columns are then wider than the list. An unbounded width
        // gives the upper limit.
        const double available = std::isfinite(limits.maxWidth) ? limits.maxWidth - fixed : 99999;
        return StudioListExtent::fixed(std::clamp(available, 220.0, 99999.0));
      }));
  columns.push_back(tasksBadgeColumn(
      QStringLiteral("Active"), [](const ScheduledTask& task) { return tasksYesNo(task.active); }, kTasksFlagWidth, true));
  columns.push_back(tasksBadgeColumn(
      QStringLiteral("Once"), [](const ScheduledTask& task) { return tasksYesNo(task.once); }, kTasksFlagWidth, true));
  // Each action captures the task by value, so it still has its data if a reload replaces the rows
  // while the menu is open. The price is that it acts on the state the row had when the menu was
  // built.
  columns.push_back(rowMenuColumn<ScheduledTask>([this](QWidget*, const ScheduledTask& task) -> QWidget* {
    const std::string id = task.id;
    return adminRowMenu(
        {MenuItem::action(QStringLiteral("View / Edit"), icons::kPencil, [this, task] { showEditor(task); }),
         MenuItem::action(QStringLiteral("Runs"), icons::kFileText, [this, task] { showRuns(task); }),
         MenuItem::action(task.active ? QStringLiteral("Disable") : QStringLiteral("Enable"), icons::kRotateRestart,
                          [this, task] { toggleActive(task); }),
         MenuItem::action(QStringLiteral("Copy Task ID"), icons::kCopy,
                          [id] { QGuiApplication::clipboard()->setText(QString::fromStdString(id)); }),
         removalMenuItem(QStringLiteral("Delete"), [this, task] { remove(task); })});
  }, kTasksMenuWidth));
  return columns;
}

// Opens the editor only while the list is visible. An empty task means a new one, and both the
// title and the room rule follow from that.
void ScheduledTasksList::showEditor(const std::optional<ScheduledTask>& task) {
  if (!isVisible()) return;
  ScheduledTaskEditorParams params{.client = client_};
  params.title = task ? QStringLiteral("Scheduled Task") : QStringLiteral("New Scheduled Task");
  params.projectId = projectId_;
  params.task = task;
  params.fixedRoomName = roomName_;
  // An existing task stays in its own room even when opened from the project-wide list. Only a new
  // task there leaves the room open to choose; in a room's list it is fixed by roomName_.
  if (!params.fixedRoomName && task) params.fixedRoomName = QString::fromStdString(task->roomName);
  // The editor may report a save after this list is gone, so the callback holds a guarded pointer
  // and does nothing once it is null.
  QPointer<ScheduledTasksList> self(this);
  params.onSaved = [self] {
    if (!self) return;
    self->reload();
    // The callback has no handle on the sheet that saved, so it looks through the window for
    // dialogs with the editor's object name and finishes those still open.
    for (auto* sheet : self->window()->findChildren<Dialog*>(QStringLiteral("ScheduledTaskEditor"))) {
      if (sheet->isOpen()) sheet->finish(true);
    }
  };
  // The future can be ignored because the list learns of a save through onSaved.
  showScheduledTaskEditor(this, std::move(params)).ignore();
}

// Serves both a tap on a row and the menu's "Runs", with the same visibility check as the editor.
void ScheduledTasksList::showRuns(const ScheduledTask& task) {
  if (!isVisible()) return;
  showScheduledTaskRuns(this, client_, projectId_, task).ignore();
}

// Sends the task's spec with the flag reversed from what the row showed: a row reading "Yes" asks
// for inactive. The row itself changes only through the reload after success, so a failure needs
// no undoing.
void ScheduledTasksList::toggleActive(const ScheduledTask& task) {
  const ScheduledTaskSpec spec = task.spec.copyWith(!task.active);
  QPointer<ScheduledTasksList> self(this);
  client_.updateScheduledTask(projectId_.toStdString(), task.id, spec)
      .then(
          this, [self] { self->reload(); },
          [self](const std::exception_ptr& failure) {
            showFailureToast(self, QStringLiteral("Unable to update scheduled task"),
                             QString::fromStdString(friendlyApiError(failure)));
          });
}

void ScheduledTasksList::remove(const ScheduledTask& task) {
  const QString id = QString::fromStdString(task.id);
  DeleteQuestion question{QStringLiteral("Delete Scheduled Task"),
                          QStringLiteral("Delete task “") + id + QStringLiteral("”? This cannot be undone.")};
  // The deletion closure owns copies of the client, project and task id, so it can run more than
  // once from the same confirmation.
  confirmAndDeleteInPlace(
      this, question,
      [client = client_, project = projectId_.toStdString(), taskId = task.id] {
        return client.deleteScheduledTask(project, taskId);
      },
      {QStringLiteral("Unable to delete scheduled task: "), QStringLiteral("Delete scheduled task error: ")})
      .then(this, [this](bool removed) {
        // False means nothing was deleted, so the page is left as it is.
        if (removed) reload();
      });
}

}  // namespace tandrel::studio
