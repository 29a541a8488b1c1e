#pragma once

// The service table's rows: each service with its runtime state as the
// table shows it (texts, the busy mark of a state that is under way, whether
// it can be restarted, the container whose log it opens), sorted by name,
// and the columns the table's width leaves room for. Times are the local
// date-time; "Restart In" counts from the given now.

#include "core/timestamp.h"
#include "tandrel/services/services_client.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::devtools {

// "2026-03-07 09:05:02" (the year unpadded); "—" when absent.
[[nodiscard]] QString formatServiceTimestamp(const std::optional<QDateTime>& time);
// "45s", "2m 5s", "1h 2m 5s"; "now" below one whole second, also when negative.
[[nodiscard]] QString formatRemaining(std::chrono::milliseconds duration);
// formatRemaining of `time` minus `now`; "—" when absent.
[[nodiscard]] QString formatRestartIn(const std::optional<QDateTime>& time, const Timestamp& now);

struct ServiceColumns {
  bool showContainer = false;  // from 820 px
  bool showStarted = false;    // from 940 px
  bool operator==(const ServiceColumns&) const = default;
};
[[nodiscard]] ServiceColumns serviceColumnsFor(double width);

struct ServiceRow {
  std::optional<std::string> serviceId;
  QString name;
  QString state;       // "unknown" without a runtime state
  bool stateBusy = false;  // "restarting" or "scheduled"
  QString image;       // "—" without a container
  QString container;   // "—", the id, or its first 12 characters
  QString started;
  QString restartIn;
  QString restarts;
  std::optional<std::string> containerId;  // the log to open
  bool restartInFlight = false;
  // Has an id and a container that is not on demand, is not "restarting",
  // and no restart of it is in flight.
  bool canRestart = false;
  bool operator==(const ServiceRow&) const = default;
};

// In the order of the lower-cased names (by code units), the room's order
// among equal ones.
[[nodiscard]] std::vector<ServiceRow> serviceRows(const ListServicesResult& result,
                                                  const std::set<std::string>& restartsInFlight, const Timestamp& now);

}  // namespace tandrel::devtools
