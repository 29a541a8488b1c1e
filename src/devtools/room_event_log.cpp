/*
 * Appending numbers an event, stores its estimated size beside it, then evicts from the front
 * until the caps hold, so the running byte total stays the sum of the stored sizes. Clearing can
 * take entries out of the middle, so sequences stay ascending but may have gaps, and a reader's
 * place is found by binary search.
 */
#include "devtools/room_event_log.h"

#include <algorithm>

namespace tandrel::devtools {
namespace {

std::size_t jsonBytes(const Json& value) {
  // The string "abc" counts 16 + 3 = 19, and the array ["abc", 1] counts 16 + 19 + 16 = 51.
  constexpr std::size_t kNode = 16;
  switch (value.type()) {
    case Json::value_t::string: return kNode + value.get_ref<const std::string&>().size();
    // The containers themselves are walked: the JSON iterators' checks at
    // every step cost more than the sizes added up.
    case Json::value_t::array: {
      std::size_t bytes = kNode;
      for (const auto& item : value.get_ref<const Json::array_t&>()) bytes += jsonBytes(item);
      return bytes;
    }
    case Json::value_t::object: {
      std::size_t bytes = kNode;
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) bytes += kNode + key.size() + jsonBytes(item);
      return bytes;
    }
    default: return kNode;
  }
}

}  // namespace

std::size_t RoomEventLog::estimatedBytes(const RoomEvent& event) {
  if (const auto* log = dynamic_cast<const RoomLogEvent*>(&event)) return 64 + log->type().size() + jsonBytes(log->data());
  return 64;
}

void RoomEventLog::append(RoomEventPtr event) {
  if (!event) return;
  const std::size_t bytes = estimatedBytes(*event);
  entries_.push_back({nextSequence_++, std::move(event), bytes});
  // The byte cap spares the last entry, so one event larger than the whole cap is still kept until
  // the next one arrives.
  bytes_ += bytes;
  while (entries_.size() > limits_.maxEvents || (bytes_ > limits_.maxBytes && entries_.size() > 1)) dropOldest();
  notifyListeners();
}

void RoomEventLog::dropOldest() {
  bytes_ -= entries_.front().bytes;
  entries_.pop_front();
  firstKept_ = entries_.empty() ? nextSequence_ : entries_.front().sequence;
}

void RoomEventLog::clearLogs() {
  std::erase_if(entries_, [this](const Entry& entry) {
    const auto* log = dynamic_cast<const RoomLogEvent*>(entry.event.get());
    if (!log || log->type() != "otel.log") return false;
    bytes_ -= entry.bytes;
    return true;
  });
  // Counted even when no entry matched.
  ++clearCount_;
  notifyListeners();
}

std::size_t RoomEventLog::indexFrom(std::uint64_t sequence) const {
  // With sequences 2, 5 and 6 held, asking for 3 gives position 1, and asking for 7 gives the
  // size.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), sequence,
                                   [](const Entry& entry, std::uint64_t s) { return entry.sequence < s; });
  return std::size_t(it - entries_.begin());
}

void RoomEventLog::setStreamEnded(std::optional<QString> error) {
  if (streamEnded_ == error) return;
  streamEnded_ = std::move(error);
  notifyListeners();
}

}  // namespace tandrel::devtools
