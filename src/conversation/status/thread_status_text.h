#pragma once

// The one-line texts of a running turn's status: the status with its live
// figure (seconds since it began, bytes written, or lines added and removed).

#include "async/clock.h"
#include "core/timestamp.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tandrel::chat {

// Digits of n with "," between groups of three ("1,234,567").
[[nodiscard]] QString formatGroupedStatusByteDigits(std::int64_t n);
// "1 second", "5 seconds" (digits not grouped).
[[nodiscard]] QString formatStatusSecondCount(std::int64_t n);
// "1,234 bytes".
[[nodiscard]] QString formatStatusByteCount(std::int64_t n);
// Whole seconds, truncated toward zero, never below 0.
[[nodiscard]] std::int64_t clampedElapsedSeconds(async::Duration elapsed);
// Seconds from `start` to the clock's now; 0 without a start (or one ahead).
[[nodiscard]] std::int64_t elapsedStatusSeconds(const std::optional<Timestamp>& start);
// "cancelling" or "canceling", trimmed and in any case.
[[nodiscard]] bool isCancellingThreadStatusText(const QString& text);
// Bytes are the figure only above 100.
[[nodiscard]] inline bool statusShowsBytes(const std::optional<std::int64_t>& bytes) { return bytes && *bytes > 100; }

[[nodiscard]] QString formatChatThreadStatusText(const QString& text, std::optional<std::int64_t> linesAdded,
                                                 std::optional<std::int64_t> linesRemoved,
                                                 std::optional<Timestamp> start,
                                                 std::optional<std::int64_t> totalBytes);

}  // namespace tandrel::chat
