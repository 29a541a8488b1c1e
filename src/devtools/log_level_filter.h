#pragma once

// The level select of the log viewer: every record, or those of one level
// band (a level and its 2 to 4 variants) and above.

#include "devtools/otlp_records.h"

#include <QString>

#include <array>

namespace tandrel::devtools {

enum class LogLevelFilter { all, trace, debug, info, warn, error, fatal };

inline constexpr std::array<LogLevelFilter, 7> kLogLevelFilters = {
    LogLevelFilter::all,  LogLevelFilter::trace, LogLevelFilter::debug, LogLevelFilter::info,
    LogLevelFilter::warn, LogLevelFilter::error, LogLevelFilter::fatal};

// "All levels", "Trace", "Debug", "Info", "Warn", "Error", "Fatal".
[[nodiscard]] QString logLevelFilterLabel(LogLevelFilter filter);
// Whether a record of `severity` passes: `all` passes everything, a level
// passes its own band and the ones above; unspecified passes only `all`.
[[nodiscard]] bool logLevelAccepts(LogLevelFilter filter, Severity severity);

}  // namespace tandrel::devtools
