#pragma once

// Feed messages as the feeds page reads them from text: the optional
// message schema, one message, and a JSONL file with its publishing plan.
//
// A JSONL file is held as its bytes and the spans of its message lines,
// each checked once as JSON; a batch's values are decoded only when it is
// sent, so a large file costs little more than its own size in memory.

#include "core/json.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::studio {

// "" for none, else the value as two-space indented JSON.
[[nodiscard]] std::string prettyJson(const std::optional<Json>& value);
// None when the text is blank, else any JSON value; FormatException with
// the JSON reader's message otherwise.
[[nodiscard]] std::optional<Json> parseOptionalJson(const std::string& text);
// Any JSON value; FormatException with the JSON reader's message otherwise.
[[nodiscard]] Json parseJsonMessage(const std::string& text);

// The messages of a JSONL text: lines end at LF, CR or CRLF; lines that are
// blank after trimming are skipped; every other line is one JSON value.
class JsonlMessages final {
public:
  [[nodiscard]] std::size_t size() const { return lines_.size(); }
  [[nodiscard]] bool empty() const { return lines_.empty(); }
  // The message lines `first` to `first + count` (clamped), decoded.
  [[nodiscard]] std::vector<Json> values(std::size_t first, std::size_t count) const;
  [[nodiscard]] std::string_view line(std::size_t index) const;

private:
  friend JsonlMessages parseJsonl(std::string text);
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset and length
};

// Throws FormatException: the JSON reader's message for the first line that
// is not JSON (its position is within that line).
[[nodiscard]] JsonlMessages parseJsonl(std::string text);

// The file's bytes as JSONL: strict UTF-8 first (FormatException naming the
// offset of the first malformed sequence), then parseJsonl; FormatException
// "The JSONL file is empty" when no message is left.
[[nodiscard]] JsonlMessages readJsonlFile(std::string bytes);

// The offset of the first malformed UTF-8 sequence; none when there is none.
[[nodiscard]] std::optional<std::size_t> firstMalformedUtf8(std::string_view bytes);

// Consecutive batches of at most `size` messages, in file order.
struct JsonlBatch {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const JsonlBatch&) const = default;
};
inline constexpr std::size_t kFeedBatchSize = 100;
[[nodiscard]] std::vector<JsonlBatch> jsonlBatchPlan(std::size_t messages, std::size_t size = kFeedBatchSize);

// Files above this ask before they are read into memory.
inline constexpr qint64 kLargeJsonlBytes = 50LL * 1000 * 1000;

}  // namespace tandrel::studio
