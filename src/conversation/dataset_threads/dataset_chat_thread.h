#pragma once

// The rows of a dataset-backed chat thread and what the feed shows of them.
//
// Agents write a thread's history into a room dataset table, one row per
// item event; the client builds live rows of the same shape from agent
// messages while a turn runs, so stored and live history merge, order and
// reconcile as one list. A row's "data" is either a record named by "kind"
// or the JSON form of the agent message itself (named by "type").
// Conversions are pure and linear in the size of one row; a row that cannot
// be read gives nothing and never an error, so one bad row hides no other.

#include "arrow/values.h"
#include "conversation/tool_calls/diff_preview_blocks.h"
#include "conversation/tool_calls/tool_call_summary_entry.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class ArrowRow;
}

namespace tandrel::chat {

// One row: the five columns, each as the table (or the live-row builder)
// gave it; a missing column is null.
struct DatasetThreadRow final {
  ArrowValue itemId;
  ArrowValue sequence;
  ArrowValue timestamp;
  ArrowValue turnId;
  ArrowValue data;

  // The columns of one table row (other columns are ignored).
  [[nodiscard]] static DatasetThreadRow fromArrowRow(const ArrowRow& row);
  // Columns and data compared element by element.
  [[nodiscard]] bool operator==(const DatasetThreadRow&) const = default;
};

// The row's key: "sequence:N" for a sequenced row, "agent:…" for an agent
// message without a sequence, else the item id; none for a blank item id.
[[nodiscard]] std::optional<std::string> datasetThreadRowKey(const DatasetThreadRow& row);
// The same for a row whose data map is read already (`data`: rowData(row)).
[[nodiscard]] std::optional<std::string> datasetThreadRowKeyWithData(const DatasetThreadRow& row,
                                                                     const std::optional<ArrowValue>& data);
// Row order: sequence, then row time, then item id as text. Both times must
// be read once per row by the caller (`rowTimestamp` falls back to now).
struct DatasetThreadRowOrderKey final {
  std::int64_t sequence = 0;
  Timestamp time;
  std::string itemId;
  [[nodiscard]] static DatasetThreadRowOrderKey of(const DatasetThreadRow& row);
  auto operator<=>(const DatasetThreadRowOrderKey&) const = default;
};

// "data" as a map, JSON text decoded.
[[nodiscard]] std::optional<ArrowValue> rowData(const DatasetThreadRow& row);
// The row's time: its "timestamp", else data's "created_at" / "timestamp",
// else those of data's "message"; else the current time of the clock.
[[nodiscard]] Timestamp rowTimestamp(const DatasetThreadRow& row);

struct DatasetThreadAttachment final {
  std::string url;
  std::optional<std::string> name;

  // {"url"} and the trimmed name when not blank.
  [[nodiscard]] Json toJson() const;
  // The name, else a label for inline data, else the last path segment.
  [[nodiscard]] std::string displayName() const;
  [[nodiscard]] DatasetThreadAttachment copyWith(std::string newUrl) const { return {std::move(newUrl), name}; }
  bool operator==(const DatasetThreadAttachment&) const = default;
};

struct DatasetThreadImage final {
  std::optional<std::string> uri;
  std::optional<std::string> imageId;
  std::optional<std::string> mimeType;
  std::optional<std::string> status;
  std::optional<std::string> statusDetail;
  std::optional<double> width;   // positive pixels
  std::optional<double> height;  // positive pixels
  bool operator==(const DatasetThreadImage&) const = default;
};

// What the feed shows of one row.
struct DatasetThreadMessage final {
  std::string itemId;
  std::string kind;  // "message", "reasoning", "tool_call", "compaction", "error"
  std::string role;  // "agent", "user", or a role a stored row names
  std::string text;  // never trimmed
  std::vector<DatasetThreadAttachment> attachments;
  Timestamp createdAt;
  std::optional<DatasetThreadImage> image;
  std::optional<ToolCallEntryDisplay> toolCallEntry;        // at most 4 detail lines
  std::optional<ToolCallEntryDisplay> toolCallDetailEntry;  // every detail line; none when blank
  std::vector<DatasetDiffPreviewBlock> diffBlocks;
  std::optional<std::string> senderName;
  std::optional<std::string> phase;
  std::optional<std::string> turnId;
  bool operator==(const DatasetThreadMessage&) const = default;
};

// Messages are shared by the message list, the feed items and their caches;
// one never changes once made.
using DatasetThreadMessagePtr = std::shared_ptr<const DatasetThreadMessage>;

// A streamed tool call as the feed builder folds its rows.
struct DatasetToolCallState final {
  std::string itemId;
  std::string toolkit;
  std::string tool;
  std::optional<ArrowValue> arguments;
  std::vector<std::string> logLines;
  std::int64_t argumentByteCount = 0;
  std::string argumentText;
  std::optional<std::string> senderName;

  // A call opened by a pending, in-progress or started row (`data` is its
  // map).
  [[nodiscard]] static DatasetToolCallState fromPayload(const ArrowValue& data, const DatasetThreadRow& row);
  // Appends streamed argument text and rebuilds the arguments from all of
  // it, with the result of rebuilding them at every delta: the text is
  // decoded only when its brackets close (a JSON object can only end
  // there); a patch is copied into the arguments once, by `settleArguments`
  // (or by the first delta after it that is no patch).
  void appendArgumentDelta(std::string_view delta);
  // Arguments a later row of the call gives in place of the earlier ones.
  void replaceArguments(ArrowValue next);
  // The arguments as the text received so far makes them.
  void settleArguments();

private:
  void scanArgumentText();

  bool patchPending_ = false;
  std::size_t patchLength_ = 0;  // of the text at the last delta that made it a patch
  bool patchMarked_ = false;
  std::size_t patchScanned_ = 0;  // the text before this holds no patch marker
  // The brackets of the text outside its strings, read up to `scanned_`.
  std::size_t scanned_ = 0;
  std::int64_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool unbalanced_ = false;  // a bracket closed that never opened: no JSON ever
};

[[nodiscard]] std::optional<DatasetThreadMessage> messageForRow(const DatasetThreadRow& row);
// The same for a row whose data map is read already (`data`: rowData(row)).
[[nodiscard]] std::optional<DatasetThreadMessage> messageForRowWithData(const DatasetThreadRow& row,
                                                                        const std::optional<ArrowValue>& data);
// A row whose data is an agent message (`data` is its map).
[[nodiscard]] std::optional<DatasetThreadMessage> messageForAgentPayload(const DatasetThreadRow& row,
                                                                        const ArrowValue& data);
// A finished tool call, from its ended payload (null when there is none),
// its row and the folded state of its earlier rows.
[[nodiscard]] DatasetThreadMessage messageForToolCallEndRow(const ArrowValue& payload, const DatasetThreadRow& row,
                                                            const DatasetToolCallState* state);

// The text, reasoning and transcription content types.
[[nodiscard]] bool isAgentStreamContentType(std::string_view type);
[[nodiscard]] std::string datasetThreadContentItemId(const ArrowValue& data, const DatasetThreadRow& row,
                                                     std::string_view type);
[[nodiscard]] std::vector<DatasetThreadAttachment> datasetThreadAttachments(const ArrowValue& value);

// Text parts (untrimmed, joined with "\n") and file parts of agent input.
struct AgentInputContentParts final {
  std::vector<DatasetThreadAttachment> attachments;
  std::string text;
};
[[nodiscard]] AgentInputContentParts agentInputContentParts(const ArrowValue& content);

[[nodiscard]] std::optional<ArrowValue> firstGeneratedImage(const ArrowValue& message);
[[nodiscard]] std::optional<std::string> imageIdFromDatasetUri(const std::optional<std::string>& uri);
struct ImageDimensions final {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const ImageDimensions&) const = default;
};
[[nodiscard]] ImageDimensions imageGenerationDimensions(const ArrowValue& data, const ArrowValue& image,
                                                        const ArrowValue& message);
// "1024x768", with white space around and between; zero allowed.
[[nodiscard]] ImageDimensions parseImageSize(const ArrowValue& size);

// The URL without a leading "room:///".
[[nodiscard]] std::string_view previewPath(std::string_view url);

struct DecodedDataUrl final {
  QByteArray bytes;
  std::string mimeType;
};
// The bytes and type of a "data:" URL; none for malformed Base64 or a
// malformed or truncated percent escape.
[[nodiscard]] std::optional<DecodedDataUrl> decodeDataUrl(std::string_view url);

}  // namespace tandrel::chat
