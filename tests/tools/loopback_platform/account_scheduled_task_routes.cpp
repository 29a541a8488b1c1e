// The scheduled tasks of the account server (account_routes.h) and their
// runs, kept per project from the first request. The first project starts
// with an hourly queue task in "lobby", a daily container task in
// "design-review" whose container has a secret variable, an extra token
// variable and a pull secret, a disabled task whose updates are refused
// (409 "task is locked by a running deployment"), and 60 nightly tasks over
// the two rooms for paging. Every task has runs: a completed one, one failed
// with each error the platform writes, a started one and a scheduled one.
// Listing takes "limit", "offset", "room_id" and "filter" (a text in the
// room, queue, image or schedule); a body without exactly one of "queue"
// and "container" is refused with 400.

#include "tools/loopback_platform/account_routes.h"

#include <QDateTime>
#include <QString>

namespace tandrel::loopback {

// Held by shared pointer and captured by the route handlers, so they all work on the same lists.
// The counter runs across projects: created tasks become "task-1", "task-2" and so on, which
// cannot clash with seeded ids such as "task-batch-1".
struct ScheduledTaskState {
  std::map<std::string, std::vector<Json>> projects;  // by project id, in listing order
  int nextId = 1;
};

namespace {

// Gives a UTC time in ISO form, in whole seconds. The minutes are negated because addSecs() moves
// forward: 119 becomes -7140 seconds.
std::string scheduledTaskTime(int minutesAgo) {
  return QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo).toString(Qt::ISODate).toStdString();
}

// Builds the stored and listed form of a task from its specification. Seeding, creating and
// updating all go through here, so the copied top-level fields cannot drift from "spec". The
// schedule must be a string if present, which scheduledTaskBodySpec() checks for request bodies.
Json scheduledTaskRecord(const std::string& id, const PlatformProject& project, const PlatformRoomRecord& room,
                         const Json& spec) {
  // Fields left out of the specification get defaults: active, repeating, and an empty annotations
  // object. The update route looks up a key in the annotations, so they have to be an object even
  // when the metadata is missing.
  Json task = {{"id", id},
               {"project_id", project.id},
               {"room_id", room.id},
               {"room_name", room.name},
               {"spec", spec},
               {"schedule", spec.value("schedule", "")},
               {"active", spec.value("active", true)},
               {"once", spec.value("once", false)},
               {"annotations", spec.contains("metadata") ? spec["metadata"].value("annotations", Json::object())
                                                         : Json::object()}};
  // Only queue tasks get "queue_name" and "payload", and only container tasks get "container". Run
  // generation and filtering later tell the two kinds apart by whether "container" is there.
  if (spec.contains("queue")) {
    task["queue_name"] = spec["queue"].value("name", "");
    task["payload"] = spec["queue"].value("payload", Json::object());
    // Copied only when given, so that its absence stays visible to the reader instead of turning
    // into an empty path.
    if (spec["queue"].contains("storage_write_path")) task["storage_write_path"] = spec["queue"]["storage_write_path"];
  }
  if (spec.contains("container")) task["container"] = spec["container"];
  return task;
}

// The target is an object with the single key "queue" or "container"; merging it puts that key at
// the top level of the specification, next to "schedule", where scheduledTaskRecord() looks for
// it.
Json scheduledTaskSpec(const std::string& schedule, bool active, Json target, Json annotations = Json::object()) {
  Json spec = {{"version", "v1"},      {"kind", "ScheduledTask"}, {"metadata", {{"annotations", std::move(annotations)}}},
               {"schedule", schedule}, {"active", active},        {"once", false}};
  spec.update(target);
  return spec;
}

std::vector<Json> scheduledTasksSeeded(PlatformProject& project, bool first) {
  // The seeds need two rooms to spread over. Any project but the first, or a first project with
  // fewer rooms, starts with an empty list.
  if (!first || project.rooms.size() < 2) return {};
  const PlatformRoomRecord& lobby = project.rooms[0];
  const PlatformRoomRecord& design = project.rooms[1];
  std::vector<Json> tasks;
  tasks.push_back(scheduledTaskRecord(
      "task-hourly-digest", project, lobby,
      scheduledTaskSpec("0 * * * *", true,
                        {{"queue", {{"name", "digests"}, {"payload", {{"type", "digest"}, {"args", {{"since", "1h"}}}}}}}},
                        {{"owner", "ops"}})));
  // The four variables cover the different forms: a plain value, a value from a secret, a token
  // for another identity, and the task's own token with an agent role. Null "secret" entries stand
  // beside some of them, so readers meet both null and absent fields.
  tasks.push_back(scheduledTaskRecord(
      "task-nightly-report", project, design,
      scheduledTaskSpec(
          "0 0 * * *", true,
          {{"container",
            {{"command", "python report.py"},
             {"working_dir", "/workspace"},
             {"image", "registry.loopback.test/reports:2"},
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
                          {"images", Json::array({{{"path", "/fonts"}, {"read_only", true}, {"image", "fonts:1"}}})}}}}}})));
  // The annotation is what the update route checks before it answers 409. Deleting does not look
  // at it, so this task can still be removed.
  tasks.push_back(scheduledTaskRecord(
      "task-locked-cleanup", project, lobby,
      scheduledTaskSpec("0 3 * * MON", false, {{"queue", {{"name", "cleanup"}, {"payload", Json::object()}}}},
                        {{"loopback.refuse_updates", "true"}})));
  // Odd numbers go to the lobby and even ones to the other room, 30 each. The minute is i % 60, so
  // task 60 runs at "0 2 * * *", and every seventh task is inactive: 7, 14, up to 56, eight in
  // all. With the three tasks above, the list holds 63.
  for (int i = 1; i <= 60; ++i) {
    const PlatformRoomRecord& room = i % 2 ? lobby : design;
    tasks.push_back(scheduledTaskRecord(
        "task-batch-" + std::to_string(i), project, room,
        scheduledTaskSpec(std::to_string(i % 60) + " 2 * * *", i % 7 != 0,
                          {{"queue", {{"name", "batch-" + std::to_string(i)}, {"payload", {{"n", i}}}}}})));
  }
  return tasks;
}

// Runs are not stored but made anew from the task on each request. Their ids stay the same between
// requests, while their times move along with the clock.
std::vector<Json> scheduledTaskRuns(const Json& task) {
  // Run number index was due index hours ago, so the list goes from newest to oldest. The target
  // is read from the task's kind.
  const auto run = [&task](int index, const char* status, Json extra) {
    Json record = {{"id", task["id"].get<std::string>() + "-run-" + std::to_string(index)},
                   {"task_id", task["id"]},
                   {"project_id", task["project_id"]},
                   {"room_id", task["room_id"]},
                   {"room_name", task["room_name"]},
                   {"target", task.contains("container") ? "container" : "queue"},
                   {"status", status},
                   {"attempt_count", 1},
                   {"scheduled_time", scheduledTaskTime(index * 60)}};
    // Merged last, so each run adds just the times and error that fit its status; a field not
    // given is absent, not null.
    record.update(extra);
    return record;
  };
  // The minutes follow from the due times. Run 3 was due 180 minutes ago, started at 179 and
  // completed at 178. Run 5 was due at 300 and ended at 240, the moment run 4 was due, which
  // matches its timeout message. Runs 4 and 6 never started, so they have no "started_at". The
  // last error keeps its surrounding blanks, as a text that needs trimming for display.
  return {run(1, "scheduled", Json::object()),
          run(2, "started", {{"started_at", scheduledTaskTime(119)}}),
          run(3, "completed", {{"started_at", scheduledTaskTime(179)}, {"completed_at", scheduledTaskTime(178)}}),
          run(4, "failed", {{"error", "scheduled task run exceeded retry limit"}, {"completed_at", scheduledTaskTime(238)}}),
          run(5, "failed", {{"error", "Scheduled task run timed out before the next scheduled run"},
                            {"started_at", scheduledTaskTime(299)}, {"completed_at", scheduledTaskTime(240)}}),
          run(6, "failed", {{"error", "scheduled task run was not claimed before its initial timeout"}}),
          run(7, "failed", {{"error", "  exit code 3: report.py: no such table: sales  "},
                            {"started_at", scheduledTaskTime(419)}, {"completed_at", scheduledTaskTime(418)}})};
}

// Matches when any one of the texts contains the filter, ignoring case: "REPORTS" finds the image
// "registry.loopback.test/reports:2". A filter that is empty or only blanks matches every task.
// The task id is not searched.
bool scheduledTaskMatches(const Json& task, const std::string& filter) {
  const QString needle = QString::fromStdString(filter).trimmed();
  if (needle.isEmpty()) return true;
  // Container tasks have no queue name and may lack an image; the empty text used instead cannot
  // match, because the needle is not empty here.
  std::vector<std::string> texts = {task["room_name"], task["schedule"], task.value("queue_name", "")};
  if (task.contains("container")) texts.push_back(task["container"].value("image", ""));
  for (const auto& text : texts) {
    if (QString::fromStdString(text).contains(needle, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Reads a paging number from the query. A missing, non-numeric, too large or negative value gives
// the fallback instead of an error, so "limit=-5" acts as if no limit was sent, while "limit=0" is
// taken as zero.
std::size_t scheduledTaskNumber(const RouteMatch& m, const char* key, std::size_t fallback) {
  bool ok = false;
  const qlonglong value = QString::fromStdString(m.queryValue(key).value_or("")).toLongLong(&ok);
  return ok && value >= 0 ? std::size_t(value) : fallback;
}

// The body's specification; none when it is no object with exactly one target.
std::optional<Json> scheduledTaskBodySpec(const HttpRequest& request) {
  // The last argument turns parse exceptions off: malformed text gives a discarded value, which is
  // no object and so falls into the next check.
  const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
  if (!body.is_object() || !body.contains("spec") || !body["spec"].is_object()) return std::nullopt;
  const Json& spec = body["spec"];
  // Equal answers mean that both targets are there or neither is, and either case is refused.
  if (spec.contains("queue") == spec.contains("container")) return std::nullopt;
  // A missing schedule becomes null here and fails the string test. The text itself is not checked
  // as a cron expression.
  if (!spec.value("schedule", Json()).is_string()) return std::nullopt;
  return spec;
}

}  // namespace

void AccountRoutes::addScheduledTaskRoutes(HttpRoutes& routes) {
  // The state is made before the handlers, which capture copies of the shared pointer and so keep
  // it alive themselves.
  scheduledTasks_ = std::make_shared<ScheduledTaskState>();
  auto state = scheduledTasks_;
  // Every route reaches the tasks through this function, so whichever request comes first seeds
  // the list. It returns a reference, since a copy would lose the changes made by creating,
  // updating and deleting.
  auto tasksOf = [this, state](PlatformProject& project) -> std::vector<Json>& {
    auto [it, made] = state->projects.try_emplace(project.id);
    // Seeding hangs on the map entry being new, not on the list being empty, so a project whose
    // tasks have all been deleted stays empty.
    if (made) it->second = scheduledTasksSeeded(project, !data_.projects.empty() && data_.projects.front().id == project.id);
    return it->second;
  };
  routes.add("GET", "/accounts/projects/{project}/scheduled-tasks",
             inProject([tasksOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               const auto room = m.queryValue("room_id");
               std::vector<Json> found;
               for (const auto& task : tasksOf(project)) {
                 // Compares with the room's id, not its name. Both filters run before paging, so
                 // the offset counts matching tasks only.
                 if (room && task["room_id"] != *room) continue;
                 if (scheduledTaskMatches(task, m.queryValue("filter").value_or(""))) found.push_back(task);
               }
               return jsonAnswer(page(found, "tasks", scheduledTaskNumber(m, "offset", 0),
                                      scheduledTaskNumber(m, "limit", 100)));
             }));
  routes.add("POST", "/accounts/projects/{project}/rooms/{room}/scheduled-tasks",
             inProject([tasksOf, state](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                        PlatformProject& project) {
               // The room is checked before the body, so an unknown room answers 404 even when the
               // body is wrong too.
               const PlatformRoomRecord* room = project.room(m["room"]);
               if (!room) return errorAnswer(404, "room not found");
               const auto spec = scheduledTaskBodySpec(request);
               if (!spec) return errorAnswer(400, "A scheduled task needs a schedule and exactly one of queue or container.");
               // The number is taken only after both checks, so refused requests use none up.
               const std::string id = "task-" + std::to_string(state->nextId++);
               // New tasks go to the front and are listed first. If this is the project's first
               // request, the seeds are made by the same statement and end up behind the new task.
               tasksOf(project).insert(tasksOf(project).begin(), scheduledTaskRecord(id, project, *room, *spec));
               return jsonAnswer({{"task_id", id}});
             }));
  // Replaces the whole specification and does not merge it: an update without "active" makes the
  // task active again. The id and the room stay as they were.
  routes.add("PUT", "/accounts/projects/{project}/scheduled-tasks/{task}",
             inProject([tasksOf](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                 PlatformProject& project) {
               const auto spec = scheduledTaskBodySpec(request);
               if (!spec) return errorAnswer(400, "A scheduled task needs a schedule and exactly one of queue or container.");
               for (auto& task : tasksOf(project)) {
                 if (task["id"] != m["task"]) continue;
                 // Looks at the stored annotations, not those in the request, so an update cannot
                 // lift its own refusal.
                 if (task["annotations"].value("loopback.refuse_updates", "") == "true") {
                   return HttpAnswer::text(409, "task is locked by a running deployment");
                 }
                 // The record needs the room itself, so it is looked up again by the stored name;
                 // if the room is gone, the update answers 404 and the task stays unchanged.
                 PlatformRoomRecord* room = project.room(task["room_name"].get<std::string>());
                 if (!room) return errorAnswer(404, "room not found");
                 // The new record is complete before it is assigned, so the id can be read from
                 // the entry being replaced. The task keeps its place in the list.
                 task = scheduledTaskRecord(task["id"], project, *room, *spec);
                 return jsonAnswer(Json::object());
               }
               return errorAnswer(404, "scheduled task not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/scheduled-tasks/{task}",
             inProject([tasksOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& tasks = tasksOf(project);
               // An unchanged size after erasing means that no task had this id, so deleting the
               // same task twice answers 404 the second time.
               const auto before = tasks.size();
               std::erase_if(tasks, [&](const Json& task) { return task["id"] == m["task"]; });
               return tasks.size() == before ? errorAnswer(404, "scheduled task not found") : jsonAnswer(Json::object());
             }));
  routes.add("GET", "/accounts/projects/{project}/scheduled-tasks/{task}/runs",
             inProject([tasksOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               for (const auto& task : tasksOf(project)) {
                 if (task["id"] != m["task"]) continue;
                 // The default limit of 50 takes in all seven runs; paging shows only when a
                 // smaller limit or an offset is asked for.
                 return jsonAnswer(page(scheduledTaskRuns(task), "runs", scheduledTaskNumber(m, "offset", 0),
                                        scheduledTaskNumber(m, "limit", 50)));
               }
               return errorAnswer(404, "scheduled task not found");
             }));
}

}  // namespace tandrel::loopback
