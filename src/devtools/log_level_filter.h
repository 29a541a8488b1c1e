#pragma once

// The level select of the log viewer: every record, or those of one level
// (a level and its 2 to 4 variants).

#include "devtools/otlp_records.h"

#include <QString>

#include <array>
#include <optional>

namespace tandrel::devtools {

enum class LogLevelFilter { all, trace, debug, info, warn, error, fatal };

inline constexpr std::array<LogLevelFilter, 7> kLogLevelFilters = {
    LogLevelFilter::all,  LogLevelFilter::trace, LogLevelFilter::debug, LogLevelFilter::info,
    LogLevelFilter::warn, LogLevelFilter::error, LogLevelFilter::fatal};

// "All levels", "Trace", "Debug", "Info", "Warn", "Error", "Fatal".
[[nodiscard]] QString logLevelFilterLabel(LogLevelFilter filter);
// The filter of a label; `all` for any other text.
[[nodiscard]] LogLevelFilter logLevelFilterOfLabel(const QString& label);
// The level of a severity (warn for warn to warn4); none for unspecified.
[[nodiscard]] std::optional<LogLevelFilter> logLevelFilterForSeverity(Severity severity);
// Whether a record of `severity` passes: `all` passes everything, a level
// only its own severities; unspecified passes only `all`.
[[nodiscard]] bool logLevelAccepts(LogLevelFilter filter, Severity severity);

}  // namespace tandrel::devtools
