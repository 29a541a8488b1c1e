#pragma once

// The raw side of a dataset-backed chat thread: where its table is (a
// "dataset://" path: percent-encoded namespace segments and the table name),
// the grid's row condition for one message type, and the watch that keeps
// the debug tab's rows live and collects the message types seen in the table.
//
// The watch (StudioDatasetThreadDebugTableState) watches the table only while
// it is active. A table that does not exist yet is no failure: the watch
// tries again 500 ms after each such answer, for as long as it stays active.
// Any other failure is kept as `error()` until the next change arrives. The
// types come first from one query ordered by the earliest row of each type,
// then from the rows that arrive live; a late answer of an older query never
// replaces a newer one.

#include "async/clock.h"
#include "async/frame_scheduler.h"
#include "async/future.h"
#include "async/lifetime.h"
#include "async/stream.h"
#include "tandrel/datasets/datasets_records.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

inline constexpr std::string_view kDatasetThreadPathPrefix = "dataset://";
// The path of a thread not started yet.
inline constexpr const char* kNewChatThreadPath = "tmp://new-chat-thread";
// The type query; the table is referenced under this alias.
inline constexpr const char* kThreadMessagesAlias = "thread_messages";
inline constexpr const char* kThreadTypesQuery =
    "select type from thread_messages where type is not null group by type order by min(sequence)";

struct StudioDatasetThreadRef final {
  std::optional<std::vector<std::string>> namespacePath;  // none without segments before the table
  std::string table;

  // Pieces between "/" trimmed, then percent-decoded (a piece that does not
  // decode is kept as written), empty ones dropped. An ArgumentError for
  // "url" carrying the path when it is not "dataset://", continues with "/"
  // or names no table.
  [[nodiscard]] static StudioDatasetThreadRef parse(std::string_view path);
  bool operator==(const StudioDatasetThreadRef&) const = default;
};

[[nodiscard]] bool isDatasetThreadPath(std::string_view path);

// "type = '<type>'" with every "'" doubled; none for no type or a blank one.
// Nothing else of the type reaches the condition.
[[nodiscard]] std::optional<std::string> datasetTypeFilter(const std::optional<std::string>& selectedType);

// The error's text (a room error's message, else its usual text), lower-cased,
// says "not found", "does not exist" or "unknown table".
[[nodiscard]] bool isStudioDatasetTableNotFoundError(const std::exception_ptr& error);

// The type without a leading "tandrel.".
[[nodiscard]] std::string shortDatasetTypeLabel(std::string_view type);

// The types as a list without repeats, each in its first place.
[[nodiscard]] std::vector<std::string> withoutRepeatedTypes(const std::vector<std::string>& types);

class StudioDatasetThreadDebugTableState final {
public:
  using TypesCallback = std::function<void(const std::vector<std::string>& types)>;
  static constexpr async::Duration kRetryDelay = std::chrono::milliseconds(500);

  struct Inputs {
    RoomClient* room = nullptr;  // compared by identity
    std::string path;
    bool active = false;
  };

  // Starts watching and loading the types when active. `onTypes` hears of
  // every change of the seen types, `onChanged` of every change of the error
  // or of the watch.
  StudioDatasetThreadDebugTableState(Inputs inputs, TypesCallback onTypes, std::function<void()> onChanged = {},
                                     async::FrameScheduler& frames = async::FrameScheduler::instance());
  // Cancels the retry and the watch and closes the live events.
  ~StudioDatasetThreadDebugTableState();
  StudioDatasetThreadDebugTableState(const StudioDatasetThreadDebugTableState&) = delete;
  StudioDatasetThreadDebugTableState& operator=(const StudioDatasetThreadDebugTableState&) = delete;

  // Another room or path starts over (no error, no types, the types callback
  // told); then, or when only the active flag changed, connects and loads
  // when active and disconnects otherwise.
  void update(Inputs inputs);
  void setTypesCallback(TypesCallback onTypes) { onTypes_ = std::move(onTypes); }

  [[nodiscard]] const Inputs& inputs() const { return inputs_; }
  // The thread path's table, none when it does not parse.
  [[nodiscard]] const std::optional<StudioDatasetThreadRef>& ref() const { return ref_; }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] const std::vector<std::string>& seenTypes() const { return seenTypes_; }
  // The watch's delta events, for the grid (broadcast).
  [[nodiscard]] async::Stream<DatasetTableWatchEvent> liveEvents() const { return liveEvents_.stream(); }
  [[nodiscard]] bool isWatching() const { return watching_; }
  [[nodiscard]] bool isRetryPending() const { return retry_.isActive(); }
  [[nodiscard]] std::uint64_t watchGeneration() const { return watchGeneration_; }
  [[nodiscard]] std::uint64_t typeLoadGeneration() const { return typeLoadGeneration_; }
  // Raised when a table that was missing has appeared under the watch: a
  // grid that failed to read it then reads it again.
  [[nodiscard]] std::int64_t tableAppearances() const { return tableAppearances_; }

private:
  void connectWatch();
  void connectWatchNow();
  void disconnectWatch();
  void handleWatchEvent(const DatasetTableWatchEvent& event);
  void handleWatchError(const std::exception_ptr& error);
  void noteWatchEventTypes(const DatasetTableWatchEvent& event);
  void setTypes(const std::vector<std::string>& types);
  async::Task<void> loadTypes();
  void setError(std::optional<std::string> error);
  void changed();

  Inputs inputs_;
  std::optional<StudioDatasetThreadRef> ref_;
  TypesCallback onTypes_;
  std::function<void()> onChanged_;
  async::FrameScheduler& frames_;
  async::StreamController<DatasetTableWatchEvent> liveEvents_ =
      async::StreamController<DatasetTableWatchEvent>::broadcast();
  async::StreamSubscription watch_;
  bool watching_ = false;
  async::Timer retry_;
  std::optional<std::string> error_;
  std::uint64_t watchGeneration_ = 0;
  std::uint64_t typeLoadGeneration_ = 0;
  std::vector<std::string> seenTypes_;
  bool awaitingTable_ = false;
  std::int64_t tableAppearances_ = 0;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
