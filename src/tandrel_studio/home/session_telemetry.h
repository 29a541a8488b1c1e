#pragma once

// A session's stored telemetry rows (as the account server lists them under
// "events", "spans" and "metrics") turned into the OpenTelemetry exports a
// room reports live, each carried as a room log event of its type, so the
// live viewers show stored and live telemetry alike. Rows that cannot be
// converted (no time, no identifiers, no numeric value, a severity outside 0
// to 24) are left out and counted.

#include "core/json.h"
#include "devtools/live_log_records.h"
#include "tandrel/room/room_events.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

enum class ProjectSessionView { logs, traces, metrics };

// Shared, so the viewers show them without copying each record.
using SessionEvents = std::vector<std::shared_ptr<const RoomLogEvent>>;

struct ConvertedTelemetry {
  SessionEvents events;
  std::size_t skipped = 0;
};

// "otel.log" events, one export per row.
[[nodiscard]] ConvertedTelemetry convertSessionLogs(const std::vector<Json>& rows);

// The same rows read straight into the log viewer's records, as they would
// be read from those exports (past the records' cap, the newest): what the
// logs view shows, without an export made and read back for every row.
struct SessionLogLines {
  devtools::LiveLogRecords records;
  std::size_t skipped = 0;
};
[[nodiscard]] SessionLogLines convertSessionLogLines(const std::vector<Json>& rows);
// "otel.trace" events: one span per row, kind internal, ending "duration"
// nanoseconds after its start.
[[nodiscard]] ConvertedTelemetry convertSessionSpans(const std::vector<Json>& rows);
// "otel.metric" events: one non-monotonic Sum per row with one point.
[[nodiscard]] ConvertedTelemetry convertSessionMetrics(const std::vector<Json>& rows);

// An ISO-8601 text's instant in Unix nanoseconds (its microseconds times
// 1000; a text without a zone is UTC); none for anything else.
[[nodiscard]] std::optional<std::int64_t> unixNanosOf(const Json& text);

// "tandrel-session-" + the id with each run of characters outside A-Z, a-z,
// 0-9, ".", "_" and "-" made one "-", then "-logs.json", "-spans.json" or
// "-metrics.json".
[[nodiscard]] QString sessionExportFileName(const QString& sessionId, ProjectSessionView view);
// The rows as a JSON array with two-space indentation.
[[nodiscard]] std::string sessionExportContent(const std::vector<Json>& rows);

}  // namespace tandrel::studio
