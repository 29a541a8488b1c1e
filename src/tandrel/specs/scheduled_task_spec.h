#pragma once

// A scheduled task: on a cron schedule (evaluated in GMT) the platform either
// places a JSON message on one of a room's queues or runs a container, and
// the specification says which, when, and whether the task is active.
//
// Reading follows record_reader.h. Version and kind are plain texts, written
// back as read.

#include "tandrel/common/record_reader.h"
#include "tandrel/specs/container_spec.h"

#include <optional>
#include <string>

namespace tandrel {

// The queue target. Written: "name", "payload" (always), "storage_write_path" when set.
struct ScheduledTaskQueueSpec {
  std::string name;                // required: the room queue
  Json payload = Json::object();   // the message placed on the queue: any object
  std::optional<std::string> storageWritePath;  // key "storage_write_path"

  [[nodiscard]] static ScheduledTaskQueueSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ScheduledTaskQueueSpec&) const = default;
};

// Written: {"annotations": {...}} (always, {} when empty).
struct ScheduledTaskMetadata {
  TextMap annotations;

  [[nodiscard]] static ScheduledTaskMetadata fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ScheduledTaskMetadata&) const = default;
};

// Exactly one of queue and container is set: every construction (reading and
// copyWith included) fails otherwise with ArgumentError "ScheduledTaskSpec
// requires exactly one of queue or container".
class ScheduledTaskSpec final {
public:
  struct Fields {
    ScheduledTaskMetadata metadata;
    std::string schedule;  // a cron expression
    bool active = true;
    bool once = false;     // runs a single time
    std::string version = "v1";
    std::string kind = "ScheduledTask";
    std::optional<ScheduledTaskQueueSpec> queue;
    std::optional<ContainerSpec> container;

    bool operator==(const Fields&) const = default;
  };

  explicit ScheduledTaskSpec(Fields fields);

  [[nodiscard]] const std::string& version() const { return fields_.version; }
  [[nodiscard]] const std::string& kind() const { return fields_.kind; }
  [[nodiscard]] const ScheduledTaskMetadata& metadata() const { return fields_.metadata; }
  [[nodiscard]] const std::string& schedule() const { return fields_.schedule; }
  [[nodiscard]] bool active() const { return fields_.active; }
  [[nodiscard]] bool once() const { return fields_.once; }
  [[nodiscard]] const std::optional<ScheduledTaskQueueSpec>& queue() const { return fields_.queue; }
  [[nodiscard]] const std::optional<ContainerSpec>& container() const { return fields_.container; }
  [[nodiscard]] const Fields& fields() const { return fields_; }

  // The same task with the given active flag.
  [[nodiscard]] ScheduledTaskSpec copyWith(bool active) const;

  // Missing metadata reads as metadata without annotations; "schedule" is required.
  [[nodiscard]] static ScheduledTaskSpec fromJson(const Json& object);
  // "version", "kind", "metadata", "schedule", "active", "once" (always),
  // then "queue" or "container".
  [[nodiscard]] Json toJson() const;

  bool operator==(const ScheduledTaskSpec&) const = default;

private:
  Fields fields_;
};

}  // namespace tandrel
