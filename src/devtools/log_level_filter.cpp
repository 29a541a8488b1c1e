/*
 * Maps between the viewer's level filters, their labels and the severities of log records.
 */
#include "devtools/log_level_filter.h"

namespace tandrel::devtools {

QString logLevelFilterLabel(LogLevelFilter filter) {
  switch (filter) {
    case LogLevelFilter::all: return QStringLiteral("All levels");
    case LogLevelFilter::trace: return QStringLiteral("Trace");
    case LogLevelFilter::debug: return QStringLiteral("Debug");
    case LogLevelFilter::info: return QStringLiteral("Info");
    case LogLevelFilter::warn: return QStringLiteral("Warn");
    case LogLevelFilter::error: return QStringLiteral("Error");
    case LogLevelFilter::fatal: return QStringLiteral("Fatal");
  }
  // Reached only by a value outside the enum.
  return {};
}

std::optional<LogLevelFilter> logLevelFilterForSeverity(Severity severity) {
  // Without this, 0 would come out of the formula below as trace, since (0 - 1) / 4 is 0. As an
  // example, warn2 is 14, and 13 / 4 + 1 gives 4, warn.
  if (severity == Severity::unspecified) return std::nullopt;
  // Bands of four from 1: trace 1-4, debug 5-8, … fatal 21-24.
  return LogLevelFilter((int(severity) - 1) / 4 + 1);
}

bool logLevelAccepts(LogLevelFilter filter, Severity severity) {
  // An empty optional equals no filter, so unspecified fails here.
  return filter == LogLevelFilter::all || logLevelFilterForSeverity(severity) == filter;
}

LogLevelFilter logLevelFilterOfLabel(const QString& label) {
  for (auto filter : kLogLevelFilters) {
    if (logLevelFilterLabel(filter) == label) return filter;
  }
  return LogLevelFilter::all;
}

}  // namespace tandrel::devtools
