// The scheduled-task screens against an in-process test account server:
// the three list editors on their own, the editor sheet for a new "Run a
// Command" task with API access, an existing queue task with a payload
// error, an existing container task whose secret and token variables and
// pull secret are kept, the runs sheet, the project and room lists, the
// delete question and a refused switch.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/menu_button.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/scheduled_task_editor_sheet.h"
#include "tandrel_studio/accounts/scheduled_task_runs_sheet.h"
#include "tandrel_studio/accounts/scheduled_tasks_list.h"
#include "tandrel_studio/accounts/services/environment_list_editor.h"
#include "tandrel_studio/accounts/services/map_editor.h"
#include "tandrel_studio/accounts/services/storage_mounts_editor.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Serves canned scheduled-task data from an in-process server and shows the real screens on top of
// it. Small builders make the task and run records, tasksGalleryServer registers them as answers,
// and TasksBackdrop owns that server with the login and config that point at it. A page places a
// ScheduledTasksList on a backdrop, then single-shot timers call the list and, where needed, look
// up the editor sheet it opened. Each later timer counts on the earlier one having had its effect,
// and the last duration given to addView is longer than the timers of its view.
const QByteArray kTasksProject = "/accounts/projects/p1";

// Times are counted back from the present, so the ages on the pages stay the same whenever the
// gallery runs. An argument of 119 gives the moment 7140 seconds ago, in UTC.
std::string tasksGalleryTime(int minutesAgo) {
  return QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo).toString(Qt::ISODate).toStdString();
}

// `target` is an object holding a "queue" or "container" key. It is merged at the top level of the
// spec, so a key it shares with the base fields would replace them.
Json tasksGallerySpec(const std::string& schedule, bool active, Json target) {
  Json spec = {{"version", "v1"},      {"kind", "ScheduledTask"}, {"metadata", {{"annotations", {{"owner", "ops"}}}}},
               {"schedule", schedule}, {"active", active},        {"once", false}};
  spec.update(target);
  return spec;
}

// Repeats parts of the spec at the top level of the record, so `spec` must already hold schedule,
// active and metadata.annotations. The room id is derived from the name: "lobby" gives "id-lobby",
// which has to agree with the ids in the room answers.
Json tasksGalleryTask(const std::string& id, const std::string& room, const Json& spec) {
  Json task = {{"id", id},          {"project_id", "p1"},           {"room_id", "id-" + room},
               {"room_name", room}, {"spec", spec},                 {"schedule", spec["schedule"]},
               {"active", spec["active"]}, {"once", false},         {"annotations", spec["metadata"]["annotations"]}};
  // A queue spec must carry both name and payload. A container task gets neither queue_name nor
  // payload.
  if (spec.contains("queue")) {
    task["queue_name"] = spec["queue"]["name"];
    task["payload"] = spec["queue"]["payload"];
  }
  if (spec.contains("container")) task["container"] = spec["container"];
  return task;
}

Json tasksGalleryQueueTask() {
  return tasksGalleryTask(
      "task-hourly-digest", "lobby",
      tasksGallerySpec("0 * * * *", true,
                       {{"queue", {{"name", "digests"}, {"payload", {{"type", "digest"}, {"args", {{"since", "1h"}}}}}}}}));
}

// The four variables differ in kind: a plain value, a secret reference and two tokens, of which
// only the second has a non-null api. The list, the kept-variables view and the runs sheet share
// this one record, so its id must match the runs path on the server.
Json tasksGalleryContainerTask() {
  return tasksGalleryTask(
      "task-nightly-report", "design-review",
      tasksGallerySpec(
          "0 0 * * *", true,
          {{"container",
            {{"command", "python report.py"},
             {"working_dir", "/workspace"},
             {"image", "registry.example.com/reports:2"},
             {"environment",
              Json::array({{{"name", "REPORT_FORMAT"}, {"value", "pdf"}, {"secret", nullptr}},
                           {{"name", "SMTP_PASSWORD"}, {"secret", {{"identity", "mailer"}, {"id", "smtp-secret"}}}},
                           {{"name", "HELPER_TOKEN"},
                            {"token", {{"identity", "report-helper"}, {"api", nullptr}, {"role", "user"}}},
                            {"secret", nullptr}},
                           {{"name", "TANDREL_TOKEN"},
                            {"token", {{"identity", "scheduled-task"}, {"api", {{"storage", Json::object()}}}, {"role", "agent"}}},
                            {"secret", nullptr}}})},
             {"secrets", {"smtp-secret"}},
             {"pull_secret", "registry-pull"},
             {"storage", {{"room", Json::array({{{"path", "/data"}, {"subpath", "reports"}}})},
                          {"images", Json::array({{{"path", "/fonts"}, {"read_only", true}, {"image", "fonts:1"}}})}}}}}}));
}

Json tasksGalleryRuns() {
  auto run = [](int index, const char* status, Json extra) {
    Json record = {{"id", "run-" + std::to_string(index)}, {"task_id", "task-nightly-report"}, {"project_id", "p1"},
                   {"room_id", "id-design-review"}, {"room_name", "design-review"}, {"target", "container"},
                   {"status", status}, {"attempt_count", 1}, {"scheduled_time", tasksGalleryTime(index * 60)}};
    // Merged last, so a run can add start, end and error fields or override a base field.
    record.update(extra);
    return record;
  };
  // Run n was due n hours ago, and the other times are set against that. Run 3 was due 180 minutes
  // ago, started at 179 and completed at 178. Run 5 was due 300 minutes ago and ended at 240, just
  // when run 4 was due, as its error text says. The error of run 6 has outer spaces and inner
  // colons.
  return Json::array(
      {run(1, "scheduled", Json::object()), run(2, "started", {{"started_at", tasksGalleryTime(119)}}),
       run(3, "completed", {{"started_at", tasksGalleryTime(179)}, {"completed_at", tasksGalleryTime(178)}}),
       run(4, "failed", {{"error", "scheduled task run exceeded retry limit"}, {"completed_at", tasksGalleryTime(238)}}),
       run(5, "failed", {{"error", "Scheduled task run timed out before the next scheduled run"},
                         {"completed_at", tasksGalleryTime(240)}}),
       run(6, "failed", {{"error", "  exit code 3: report.py: no such table: sales  "},
                         {"completed_at", tasksGalleryTime(358)}})});
}

// Registers the answers for all views at once. A new view that makes another request needs its
// answer added here.
void tasksGalleryServer(TestAccountServer& server) {
  Json tasks = Json::array({tasksGalleryQueueTask(), tasksGalleryContainerTask()});
  tasks.push_back(tasksGalleryTask(
      "task-locked-cleanup", "lobby",
      tasksGallerySpec("0 3 * * MON", false, {{"queue", {{"name", "cleanup"}, {"payload", Json::object()}}}})));
  // Odd numbers go to lobby and even ones to design-review, while every third task is inactive.
  // Batch 3 is therefore an inactive lobby task at "15 2 * * *". The minute is i * 5, so it would
  // leave the cron range from i = 12 on.
  for (int i = 1; i <= 9; ++i) {
    tasks.push_back(tasksGalleryTask(
        "task-batch-" + std::to_string(i), i % 2 ? "lobby" : "design-review",
        tasksGallerySpec(std::to_string(i * 5) + " 2 * * *", i % 3 != 0,
                         {{"queue", {{"name", "batch-" + std::to_string(i)}, {"payload", Json::object()}}}})));
  }
  // Twelve records are sent (three named ones and nine batches) with a total of 60, so the total
  // speaks of more tasks than this answer holds.
  server.answer("GET", kTasksProject + "/scheduled-tasks", HttpAnswer::json(200, {{"tasks", tasks}, {"total", 60}}));
  server.answer("GET", kTasksProject + "/rooms/lobby", HttpAnswer::json(200, {{"id", "id-lobby"}, {"name", "lobby"}}));
  server.answer("GET", kTasksProject + "/scheduled-tasks/task-nightly-report/runs",
                HttpAnswer::json(200, {{"runs", tasksGalleryRuns()}, {"total", 6}}));
  // The path must name the same id that the toggle-failed view looks for, or that view would not
  // get this refusal.
  server.answer("PUT", kTasksProject + "/scheduled-tasks/task-locked-cleanup",
                HttpAnswer::text(409, "task is locked by a running deployment"));
  server.answer("GET", kTasksProject + "/room-grants/by-user/me",
                HttpAnswer::json(200, {{"room_grants",
                                        {{{"room", {{"id", "id-lobby"}, {"name", "lobby"}}}, {"user_id", "u"},
                                          {"permissions", Json::object()}},
                                         {{"room", {{"id", "id-design-review"}, {"name", "design-review"}}},
                                          {"user_id", "u"}, {"permissions", Json::object()}}}},
                                       {"total", 2}}));
}

// Member order matters. The server comes before the config that reads its address, and the store
// and auth object come before the scope that refers to them. Destruction runs the other way, so
// the scope ends before the auth object goes.
class TasksBackdrop final : public QWidget {
public:
  TasksBackdrop()
      : config_(TandrelConfig::fromEnvironment()
                    .withApiUrlOverride(server_.baseUrl().toStdString())
                    .copyWith(server_.baseUrl().toStdString(), websocketUrlForApiUrl(server_.baseUrl().toStdString()),
                              {})),
        layout_(new QVBoxLayout(this)) {
    // The same token that client() hands out, so both ways to the server carry one login.
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    // Done in the constructor, before a caller can add a list, so the answers are in place for the
    // list's first request.
    tasksGalleryServer(server_);
  }
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  void add(QWidget* view, int stretch = 1) { layout_->addWidget(view, stretch); }

private:
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// The list, and after `delay` the editor it opens on `task` (none: a new one).
std::function<QWidget*(QWidget*)> tasksListPage(std::optional<QString> room = std::nullopt) {
  // `room` is captured by value because the returned function runs after tasksListPage has ended.
  // Without a room the list covers the whole project.
  return [room](QWidget*) -> QWidget* {
    auto* backdrop = new TasksBackdrop;
    backdrop->add(new ScheduledTasksList(backdrop->client(), "p1", room));
    return backdrop;
  };
}

void tasksLater(QWidget* view, std::chrono::milliseconds after, std::function<void(ScheduledTasksList*)> act) {
  // `view` is also the timer's context object, so Qt drops the call if the view is destroyed first
  // and the captured pointer is not used afterwards. The list is looked up when the timer fires.
  QTimer::singleShot(after, view, [view, act] {
    if (auto* list = findDescendant<ScheduledTasksList>(view)) act(list);
  });
}

ScheduledTask tasksRecord(const Json& task) { return ScheduledTask::fromJson(task); }

// Searches the whole window, since a dialog need not sit below the view. Returns null while no
// open dialog holds an editor, and callers then do nothing.
ScheduledTaskEditorSheet* tasksOpenEditor(QWidget* view) {
  for (auto* dialog : findDescendants<Dialog>(view->window())) {
    if (dialog->isOpen()) {
      if (auto* editor = findDescendant<ScheduledTaskEditorSheet>(dialog)) return editor;
    }
  }
  return nullptr;
}

// Climbs from the parent to the nearest scroll area and stops there, so outer scroll areas stay
// put. A null widget or one outside any scroll area is ignored.
void tasksScrollTo(QWidget* widget) {
  for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
      scroll->ensureWidgetVisible(widget, 0, 24);
      return;
    }
  }
}

QWidget* tasksEditors(QWidget*) {
  auto* backdrop = new TasksBackdrop;
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(24);
  layout->addWidget(new EnvironmentListEditor(
      {QStringLiteral("Environment Variables"),
       {EnvironmentVariable{"REPORT_FORMAT", std::string("pdf"), std::nullopt, std::nullopt},
        EnvironmentVariable{"LOG_LEVEL", std::string("info"), std::nullopt, std::nullopt}},
       {}}));
  ContainerMountSpec storage;
  storage.room = std::vector<RoomStorageMountSpec>{{"/data", std::string("reports"), true}};
  // Set to an empty vector, which differs from leaving the field unset.
  storage.project = std::vector<ProjectStorageMountSpec>{};
  layout->addWidget(new StorageMountsEditor({storage, {}}));
  // The second value has a line break, so the editor is shown with multi-line text beside a
  // one-line value.
  layout->addWidget(new MapEditor({QStringLiteral("Annotations"), TextMap{{"owner", "ops"}, {"notes", "first line\nsecond line"}}, {}}));
  layout->addWidget(new MapEditor({QStringLiteral("Headers"), TextMap{}, {}}));
  // Takes up the spare height, so the editors keep to the top.
  layout->addStretch();
  auto* scroll = new QScrollArea;
  // Lets the column follow the width of the scroll area instead of keeping its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(column);
  backdrop->add(scroll);
  return backdrop;
}

}  // namespace

STUDIO_GALLERY_PAGE("scheduled-tasks", [](GalleryPage& page) {
  page.addView("editors", tasksEditors);
  page.addView("list", tasksListPage(), {}, 300ms);
  page.addView("room", tasksListPage(QStringLiteral("lobby")), {}, 300ms);
  page.addView(
      "new-command-with-access", tasksListPage(),
      [](QWidget* view) {
        tasksLater(view, 150ms, [](ScheduledTasksList* list) { list->showEditor(std::nullopt); });
        // Fires 200 ms after the sheet was asked for. If no editor is open by then, the view stays
        // as it is.
        QTimer::singleShot(350ms, view, [view] {
          auto* editor = tasksOpenEditor(view);
          if (!editor) return;
          Form& form = editor->form()->form();
          // The cast gives null both for a missing field and for one of another type, so either
          // case skips the step.
          if (auto* image = dynamic_cast<TextFormField*>(form.field("container_image"))) image->setValue("alpine:latest");
          if (auto* command = dynamic_cast<TextFormField*>(form.field("container_command"))) {
            command->setValue("echo hello");
          }
          if (auto* token = dynamic_cast<CheckboxFormField*>(form.field("service_token"))) token->checkBox()->setChecked(true);
          // Looked up after the box is ticked, and skipped if the form has no such field at that
          // point.
          if (auto* name = form.field("service_token_identity")) tasksScrollTo(name);
        });
      },
      1200ms);
  page.addView(
      "queue-payload-error", tasksListPage(),
      [](QWidget* view) {
        tasksLater(view, 150ms, [](ScheduledTasksList* list) { list->showEditor(tasksRecord(tasksGalleryQueueTask())); });
        QTimer::singleShot(350ms, view, [view] {
          auto* editor = tasksOpenEditor(view);
          if (!editor) return;
          auto* payload = dynamic_cast<TextFormField*>(editor->form()->form().field("payload"));
          // Valid JSON, but an array where the sample payload is an object. The text goes in
          // before save(), so it is what gets checked.
          if (payload) payload->textEdit()->setPlainText(QStringLiteral("[1, 2, 3]"));
          editor->save();
          if (payload) tasksScrollTo(payload);
        });
      },
      700ms);
  page.addView(
      "container-kept", tasksListPage(),
      [](QWidget* view) {
        tasksLater(view, 150ms, [](ScheduledTasksList* list) { list->showEditor(tasksRecord(tasksGalleryContainerTask())); });
        QTimer::singleShot(350ms, view, [view] {
          // The sheet may have no kept variables to show, so the view is tested before scrolling
          // to it.
          if (auto* editor = tasksOpenEditor(view); editor && editor->keptVariablesView()) {
            tasksScrollTo(editor->keptVariablesView());
          }
        });
      },
      700ms);
  page.addView(
      "runs", tasksListPage(),
      [](QWidget* view) {
        tasksLater(view, 150ms, [](ScheduledTasksList* list) { list->showRuns(tasksRecord(tasksGalleryContainerTask())); });
      },
      600ms);
  page.addView(
      "delete-question", tasksListPage(),
      [](QWidget* view) {
        // Only the question is raised. Nothing here confirms it, and the server has no answer for
        // a DELETE.
        tasksLater(view, 150ms, [](ScheduledTasksList* list) { list->remove(tasksRecord(tasksGalleryQueueTask())); });
      },
      400ms);
  page.addView(
      "toggle-failed", tasksListPage(),
      [](QWidget* view) {
        tasksLater(view, 200ms, [](ScheduledTasksList* list) {
          // Uses the rows the list has loaded, so the task request must be answered within the 200
          // ms. With no rows yet the loop finds nothing and no switch is sent.
          const auto& items = list->page()->list()->items();
          for (const auto& task : items) {
            if (task.id == "task-locked-cleanup") list->toggleActive(task);
          }
        });
      },
      700ms);
});

}  // namespace tandrel::gallery
