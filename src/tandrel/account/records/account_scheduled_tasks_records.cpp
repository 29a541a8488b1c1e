/*
 * Turns the account server's JSON for scheduled tasks and their runs into records, and tasks back
 * into JSON. Plain fields go through a RecordReader while optional times go through the account
 * helpers, both over the same object. The page readers apply the two record readers to their lists
 * and read the total from the enclosing object. Runs have no writer.
 */
#include "tandrel/account/records/account_scheduled_tasks_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/account/account_time.h"

namespace tandrel {

namespace {

// Keeps an unset time unset, so that whenSet in toJson leaves its key out.
std::optional<std::string> isoText(const std::optional<Timestamp>& time) {
  if (!time) return std::nullopt;
  return time->toIso8601();
}

}  // namespace

ScheduledTask ScheduledTask::fromJson(const Json& object) {
  RecordReader r(object);
  // A braced list is evaluated left to right, so keys are read in member order: an object lacking
  // both "id" and "schedule" fails on "id". A new field's designator must stand where the struct
  // declares it.
  ScheduledTask task{.id = r.text("id"),
                     .projectId = r.text("project_id"),
                     .roomId = r.text("room_id"),
                     .roomName = r.text("room_name"),
                     .spec = r.record<ScheduledTaskSpec>("spec"),
                     .queueName = r.optText("queue_name"),
                     .container = r.optRecord<ContainerSpec>("container"),
                     .payload = r.jsonObjectOr("payload"),
                     .schedule = r.text("schedule"),
                     .active = r.boolOr("active", true),
                     .once = r.boolOr("once", false),
                     .storageWritePath = r.optText("storage_write_path"),
                     .lastRunId = std::nullopt,
                     .lastStartTime = account::optTime(object, "last_start_time"),
                     .lastEndTime = account::optTime(object, "last_end_time"),
                     .lastStatus = r.optText("last_status"),
                     .lastReturnMessage = r.optText("last_return_message"),
                     .annotations = {}};
  // The presence test keeps a task that never reported a run (unset) apart from one whose run id
  // is 0. A value of 7.9 is kept as 7.
  if (r.has("last_run_id")) task.lastRunId = r.truncatedInt("last_run_id");
  (void)json::reqObject(object, "annotations");
  // The reqObject call above is made only for its check, its result being dropped; it is what
  // makes "annotations" a required object.
  task.annotations = r.textMap("annotations");
  return task;
}

Json ScheduledTask::toJson() const {
  // Each key that fromJson requires is written with always, whatever its value.
  return RecordWriter()
      .always("id", id)
      .always("project_id", projectId)
      .always("room_name", roomName)
      .always("spec", spec)
      .always("room_id", roomId)
      .whenSet("queue_name", queueName)
      .always("payload", payload)
      .whenSet("container", container)
      .always("schedule", schedule)
      .always("active", active)
      .always("once", once)
      .always("annotations", annotations)
      .whenSet("storage_write_path", storageWritePath)
      .whenSet("last_run_id", lastRunId)
      .whenSet("last_start_time", isoText(lastStartTime))
      .whenSet("last_end_time", isoText(lastEndTime))
      .whenSet("last_status", lastStatus)
      .whenSet("last_return_message", lastReturnMessage)
      .take();
}

ScheduledTaskRun ScheduledTaskRun::fromJson(const Json& object) {
  RecordReader r(object);
  ScheduledTaskRun run;
  run.id = r.text("id");
  run.taskId = r.text("task_id");
  run.projectId = r.text("project_id");
  run.roomId = r.text("room_id");
  run.roomName = r.text("room_name");
  run.queuedMessageId = r.optText("queued_message_id");
  run.target = r.text("target");
  run.status = r.text("status");
  auto attempts = r.field("attempt_count");
  // The value is dereferenced only once field() reports it present.
  run.attemptCount = attempts.isPresent() ? lenient::account::parseInt(*attempts.value) : 0;
  run.error = r.optText("error");
  run.containerId = r.optText("container_id");
  // The only required time: text() insists on the key before readTime parses it, while the times
  // below may stay unset.
  run.scheduledTime = account::readTime(r.text("scheduled_time"));
  run.timeoutAt = account::optTime(object, "timeout_at");
  run.startedAt = account::optTime(object, "started_at");
  run.leaseExpiresAt = account::optTime(object, "lease_expires_at");
  run.completedAt = account::optTime(object, "completed_at");
  return run;
}

ScheduledTasksPage ScheduledTasksPage::fromJson(const Json& object) {
  // The total is not counted from the items, so it can exceed tasks.size() when the list spans
  // several pages.
  return {lenient::account::readItems<ScheduledTask>(object, "tasks", ScheduledTask::fromJson), lenient::account::pageTotal(object)};
}

ScheduledTaskRunsPage ScheduledTaskRunsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<ScheduledTaskRun>(object, "runs", ScheduledTaskRun::fromJson),
          lenient::account::pageTotal(object)};
}

}  // namespace tandrel
