#pragma once

// Scheduled tasks as the account server reports them, and their runs.

#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/specs/container_spec.h"
#include "tandrel/specs/scheduled_task_spec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// The record repeats values its specification holds too; both are kept as
// the server sends them.
struct ScheduledTask {
  std::string id;
  std::string projectId;
  std::string roomId;
  std::string roomName;
  ScheduledTaskSpec spec;
  std::optional<std::string> queueName;
  std::optional<ContainerSpec> container;
  Json payload = Json::object();
  std::string schedule;
  bool active = true;
  bool once = false;
  std::optional<std::string> storageWritePath;
  std::optional<std::int64_t> lastRunId;
  std::optional<Timestamp> lastStartTime;
  std::optional<Timestamp> lastEndTime;
  std::optional<std::string> lastStatus;
  std::optional<std::string> lastReturnMessage;
  TextMap annotations;

  // "id", "project_id", "room_id", "room_name", "spec", "schedule" and
  // "annotations" required; "active" missing gives true, "once" false;
  // "last_run_id" any number, truncated.
  [[nodiscard]] static ScheduledTask fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

// One run of a scheduled task; only read.
struct ScheduledTaskRun {
  std::string id;
  std::string taskId;
  std::string projectId;
  std::string roomId;
  std::string roomName;
  std::optional<std::string> queuedMessageId;
  std::string target;
  std::string status;
  std::int64_t attemptCount = 0;
  std::optional<std::string> error;
  std::optional<std::string> containerId;
  Timestamp scheduledTime;
  std::optional<Timestamp> timeoutAt;
  std::optional<Timestamp> startedAt;
  std::optional<Timestamp> leaseExpiresAt;
  std::optional<Timestamp> completedAt;

  // Every field is read and checked; "attempt_count" never fails (0 when
  // missing).
  [[nodiscard]] static ScheduledTaskRun fromJson(const Json& object);
};

struct ScheduledTasksPage {
  std::vector<ScheduledTask> tasks;
  std::int64_t total = 0;

  [[nodiscard]] static ScheduledTasksPage fromJson(const Json& object);
};

struct ScheduledTaskRunsPage {
  std::vector<ScheduledTaskRun> runs;
  std::int64_t total = 0;

  [[nodiscard]] static ScheduledTaskRunsPage fromJson(const Json& object);
};

}  // namespace tandrel
