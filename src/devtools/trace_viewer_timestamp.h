#pragma once

// The one display text of an instant in the telemetry views: "Thursday,
// January 1, 1970 12:00:00.000 AM" (the date pattern "EEEE, MMMM d, y
// h:mm:ss.SSS a", in the default locale and time zone). The formatter is
// built on first use and kept, so the locale and zone are those of then.

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace tandrel::devtools {

// Nanoseconds since the epoch, truncated to whole microseconds.
[[nodiscard]] QString formatTraceViewerTimestampFromUnixNano(std::int64_t unixNano);
[[nodiscard]] QString formatTraceViewerTimestamp(const QDateTime& instant);

}  // namespace tandrel::devtools
