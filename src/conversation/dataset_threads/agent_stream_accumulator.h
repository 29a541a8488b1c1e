#pragma once

// What an agent has streamed so far of each item: text (message text and
// transcriptions, or reasoning) and file URLs arrive as started, delta and
// ended events keyed by item id. Each accumulator maps the trimmed item id to
// an immutable snapshot; every operation stores a new snapshot and hands it
// out, so a snapshot once handed out never changes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::chat {

struct AccumulatedTextStream final {
  std::string itemId;
  std::optional<std::string> turnId;
  std::string status;  // "in_progress" or "completed"
  std::string text;
  std::optional<std::string> senderName;
  std::optional<std::string> phase;
  bool operator==(const AccumulatedTextStream&) const = default;
};

struct AccumulatedFileStream final {
  std::string itemId;
  std::optional<std::string> turnId;
  std::string status;  // "in_progress" or "completed"
  // Trimmed, each once, in arrival order; shared by the snapshots that did
  // not change them.
  std::shared_ptr<const std::vector<std::string>> urls;
  std::optional<std::string> senderName;
};

// The text after one streamed delta. An empty delta changes nothing; a
// delta that begins with the whole text is a cumulative snapshot and
// replaces it; any other delta is appended, even one the text already ends
// with (a doubled letter or a second line break is a genuine piece: repeated
// deliveries are recognised by message id before they get here).
[[nodiscard]] std::string accumulateTextStreamDelta(std::string_view text, std::string_view delta);
// The preferred text trimmed when not blank, else the fallback.
[[nodiscard]] std::optional<std::string> coalesceText(const std::optional<std::string>& preferred,
                                                      const std::optional<std::string>& fallback);

// What both accumulators share: the snapshots by trimmed item id.
template <class Stream>
class StreamSnapshots {
public:
  using Snapshot = std::shared_ptr<const Stream>;

  // Marks the stream completed; none, and nothing stored, when there is no
  // stream for the item.
  Snapshot complete(std::string_view itemId);
  void remove(std::string_view itemId);
  [[nodiscard]] Snapshot find(std::string_view itemId) const;
  void clear() { streams_.clear(); }

protected:
  Snapshot store(std::shared_ptr<Stream> next);

private:
  std::unordered_map<std::string, Snapshot> streams_;
};

class TextStreamAccumulator final : public StreamSnapshots<AccumulatedTextStream> {
public:
  struct Details {
    std::optional<std::string> phase;
    std::optional<std::string> senderName;
  };
  // Starts or reopens the stream; blank values keep the earlier ones.
  Snapshot upsert(std::string_view itemId, const std::optional<std::string>& turnId, const Details& details = {});
  Snapshot appendDelta(std::string_view delta, std::string_view itemId, const std::optional<std::string>& senderName,
                       const std::optional<std::string>& turnId, const std::optional<std::string>& phase = {});
};

class FileStreamAccumulator final : public StreamSnapshots<AccumulatedFileStream> {
public:
  Snapshot upsert(std::string_view itemId, const std::optional<std::string>& turnId,
                  const std::optional<std::string>& senderName = {});
  // Refreshes the stream and adds the trimmed URL once (an empty URL only
  // refreshes).
  Snapshot appendUrl(std::string_view itemId, const std::optional<std::string>& senderName,
                     const std::optional<std::string>& turnId, std::string_view url);
};

extern template class StreamSnapshots<AccumulatedTextStream>;
extern template class StreamSnapshots<AccumulatedFileStream>;

}  // namespace tandrel::chat
