/*
 * Joins each service of a listing with its runtime state by service id and formats the pair into
 * one table row. Services are sorted first through pointers into the listing, then turned into
 * rows in that order. A service with no id or no matching state still gets a row, with placeholder
 * texts and a restart count of 0. The current time is passed in, so all rows of one call count
 * down from the same moment.
 */
#include "devtools/service_rows.h"

#include "devtools/container_formats.h"

#include <algorithm>
#include <cstdio>

namespace tandrel::devtools {

QString formatServiceTimestamp(const std::optional<QDateTime>& time) {
  if (!time || !time->isValid()) return QStringLiteral("—");
  const QDate date = time->date();
  const QTime clock = time->time();
  // Every row formats one at every tick: one pass, not a chain of args
  // each copying the whole text again.
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(),
                                   date.day(), clock.hour(), clock.minute(), clock.second());
  // snprintf returns the length it wanted to write, or a negative number on failure, so the length
  // is clamped to what the buffer can hold.
  return QString::fromLatin1(text, std::clamp(length, 0, int(sizeof text) - 1));
}

QString formatRemaining(std::chrono::milliseconds duration) {
  // The cast cuts toward zero, so 999 ms and -500 ms both become 0 and read "now". For 3725 s the
  // parts are 1, 2 and 5; for 3605 s the zero minutes stay, as "1h 0m 5s".
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (s < 1) return QStringLiteral("now");
  const auto h = s / 3600;
  const auto m = (s % 3600) / 60;
  const auto r = s % 60;
  if (h < 1) return m < 1 ? QStringLiteral("%1s").arg(r) : QStringLiteral("%1m %2s").arg(m).arg(r);
  return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(r);
}

QString formatRestartIn(const std::optional<QDateTime>& time, const Timestamp& now) {
  if (!time || !time->isValid()) return QStringLiteral("—");
  return formatRemaining(std::chrono::milliseconds(time->toMSecsSinceEpoch() - now.millis()));
}

// Between 820 and 940 only the container column is added.
ServiceColumns serviceColumnsFor(double width) { return {width >= 820, width >= 940}; }

std::vector<ServiceRow> serviceRows(const ListServicesResult& result, const std::set<std::string>& restartsInFlight,
                                    const Timestamp& now) {
  // The lower-cased name is made once per service and not in each comparison. The pointers are
  // good only while the listing lives, so the rows copy what they need.
  std::vector<std::pair<QString, const ServiceSpec*>> services;
  services.reserve(result.services.size());
  for (const auto& service : result.services) {
    services.emplace_back(QString::fromStdString(service.metadata.name).toLower(), &service);
  }
  std::stable_sort(services.begin(), services.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ServiceRow> rows;
  rows.reserve(services.size());
  for (const auto& [key, service] : services) {
    const ServiceRuntimeState* state = nullptr;
    if (service->id) {
      const auto found = result.states.find(*service->id);
      if (found != result.states.end()) state = &found->second;
    }
    ServiceRow row;
    row.serviceId = service->id;
    row.name = QString::fromStdString(service->metadata.name);
    row.state = state ? QString::fromStdString(state->state) : QStringLiteral("unknown");
    row.stateBusy = row.state == QStringLiteral("restarting") || row.state == QStringLiteral("scheduled");
    row.image = service->container ? QString::fromStdString(service->container->image) : QStringLiteral("—");
    // The full id is kept beside the shortened text, since the log is opened by the full one.
    if (state && state->containerId) row.containerId = state->containerId;
    row.container = row.containerId ? shortContainerId(*row.containerId) : QStringLiteral("—");
    row.started = formatServiceTimestamp(state ? state->startedAtTime() : std::nullopt);
    row.restartIn = formatRestartIn(state ? state->restartScheduledAtTime() : std::nullopt, now);
    row.restarts = QString::number(state ? state->restartCount : 0);
    row.restartInFlight = service->id && restartsInFlight.contains(*service->id);
    // A service in state "unknown" can still be restarted if the other conditions hold. The
    // in-flight set blocks a second request before the listing itself reports "restarting".
    row.canRestart = service->id && service->container && !service->container->onDemand.value_or(false) &&
                     row.state != QStringLiteral("restarting") && !row.restartInFlight;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tandrel::devtools
