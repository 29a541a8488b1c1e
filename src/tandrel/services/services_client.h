#pragma once

// ServicesClient: the room client's client of the room's "services"
// toolkit: the services running in the room with their runtime state, and
// their restart. Created by the room client's constructor
// (`RoomClient::services()`).

#include "async/future.h"
#include "core/json.h"
#include "tandrel/specs/service_spec.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// What the room knows of one running service.
struct ServiceRuntimeState {
  std::string serviceId;             // "service_id", required (TypeError)
  std::string state = "unknown";     // absent or null: "unknown"
  std::optional<std::string> containerId;  // "container_id"
  // Seconds since the Unix epoch, possibly fractional; none for anything
  // but a number.
  std::optional<double> restartScheduledAt;  // "restart_scheduled_at"
  std::optional<double> startedAt;           // "started_at"
  std::int64_t restartCount = 0;             // any number truncated, else 0
  std::optional<std::int64_t> lastExitCode;  // any number truncated, else none
  std::optional<double> lastExitAt;          // "last_exit_at"

  // The local time of "started_at" / "restart_scheduled_at": the seconds as
  // whole milliseconds (rounded half away from zero). None when absent, and
  // none for a time beyond 8.64e15 ms from the epoch, so that what a room
  // sends never throws out of a view.
  [[nodiscard]] std::optional<QDateTime> startedAtTime() const;
  [[nodiscard]] std::optional<QDateTime> restartScheduledAtTime() const;

  [[nodiscard]] static ServiceRuntimeState fromJson(const Json& object);
  bool operator==(const ServiceRuntimeState&) const = default;
};

struct ListServicesResult {
  std::vector<ServiceSpec> services;  // in the room's order
  // By service id; a later state for the same id replaces an earlier one.
  std::map<std::string, ServiceRuntimeState> states;
};

class ServicesClient final {
public:
  explicit ServicesClient(RoomConnection& room);
  ~ServicesClient();

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // "list": JSON content whose "services_json" is a list of JSON texts of
  // service documents and "service_states" a list of state objects;
  // anything else fails with RoomServerException "unexpected return type
  // from services.list". A text that is not JSON fails with FormatError; a
  // document that breaks the service spec's rules, or a state without its
  // id, with TypeError.
  [[nodiscard]] async::Task<ListServicesResult> listWithState();
  // The services of listWithState.
  [[nodiscard]] async::Task<std::vector<ServiceSpec>> list();
  // Accepts any answer.
  [[nodiscard]] async::Task<void> restart(std::string serviceId);

private:
  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
