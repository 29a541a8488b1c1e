/*
 * Reads, checks and writes scheduled tasks and their queue target and metadata. Both fromJson and
 * copyWith fill a Fields value and pass it to the ScheduledTaskSpec constructor, the one place
 * that checks the targets. toJson relies on that check: it writes queue and container only when
 * set, so one of them appears.
 */
#include "tandrel/specs/scheduled_task_spec.h"

#include "core/errors.h"

namespace tandrel {

ScheduledTaskQueueSpec ScheduledTaskQueueSpec::fromJson(const Json& object) {
  RecordReader r(object);
  return {.name = r.text("name"),
          .payload = r.jsonObjectOr("payload"),
          .storageWritePath = r.optText("storage_write_path")};
}

Json ScheduledTaskQueueSpec::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("payload", payload)
      .whenSet("storage_write_path", storageWritePath)
      .take();
}

ScheduledTaskMetadata ScheduledTaskMetadata::fromJson(const Json& object) {
  RecordReader r(object);
  return {.annotations = r.textMap("annotations")};
}

Json ScheduledTaskMetadata::toJson() const { return RecordWriter().always("annotations", annotations).take(); }

ScheduledTaskSpec::ScheduledTaskSpec(Fields fields) : fields_(std::move(fields)) {
  // Equal answers mean both or neither are set, and both cases throw. The test reads fields_
  // because the parameter has already been moved from.
  if (fields_.queue.has_value() == fields_.container.has_value()) {
    throw ArgumentError("", "ScheduledTaskSpec requires exactly one of queue or container");
  }
}

ScheduledTaskSpec ScheduledTaskSpec::copyWith(bool active) const {
  Fields fields = fields_;
  fields.active = active;
  return ScheduledTaskSpec(std::move(fields));
}

ScheduledTaskSpec ScheduledTaskSpec::fromJson(const Json& object) {
  RecordReader r(object);
  // A null queue counts as missing, so {"queue": null} beside a container object passes the
  // constructor's check. The schedule is taken as plain text and not parsed here.
  return ScheduledTaskSpec({.metadata = r.optRecord<ScheduledTaskMetadata>("metadata").value_or(ScheduledTaskMetadata{}),
                            .schedule = r.text("schedule"),
                            .active = r.boolOr("active", true),
                            .once = r.boolOr("once", false),
                            .version = r.textOr("version", "v1"),
                            .kind = r.textOr("kind", "ScheduledTask"),
                            .queue = r.optRecord<ScheduledTaskQueueSpec>("queue"),
                            .container = r.optRecord<ContainerSpec>("container")});
}

Json ScheduledTaskSpec::toJson() const {
  return RecordWriter()
      .always("version", fields_.version)
      .always("kind", fields_.kind)
      .always("metadata", fields_.metadata)
      .always("schedule", fields_.schedule)
      .always("active", fields_.active)
      .always("once", fields_.once)
      .whenSet("queue", fields_.queue)
      .whenSet("container", fields_.container)
      .take();
}

}  // namespace tandrel
