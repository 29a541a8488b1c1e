#pragma once

// What agents report about their work on each thread, folded into a status
// a thread view can show at any moment: the status text and since when, the
// mode (busy or steerable), the running turn, the user turns the agent knows
// of but has not applied yet, and live counts of the bytes and changed lines
// of the tool call being prepared.
//
// `apply` takes every agent message of a room (or of a dataset thread's
// session) and says whether anything changed, so that callers rebuild only
// then: repeated status messages and deltas that change nothing report
// false. Nothing raises on odd input: messages of other kinds, blank ids and
// unusable numbers are ignored field by field.
//
// A room client has one store (agent_thread_status_room.h); dataset-backed
// threads make their own. Thread paths are the trimmed thread ids.

#include "conversation/elements/pending_agent_message.h"
#include "conversation/tool_calls/tool_call_status_accumulator.h"
#include "core/timestamp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class AgentMessage;
class AgentThreadStatus;
class AgentThreadMessage;
class TurnStartAccepted;
class AgentToolCallStateMessage;
class AgentToolCallArgumentsDelta;
class AgentToolCallEnded;
}  // namespace tandrel

namespace tandrel::chat {

// The stored status of one thread.
struct AgentThreadMessageStatus final {
  // Trimmed, never blank.
  std::optional<std::string> status;
  std::optional<Timestamp> startedAt;
  // "busy" or "steerable".
  std::optional<std::string> mode;
  std::optional<std::string> turnId;
  // The tool call the status is about.
  std::optional<std::string> pendingItemId;
  std::optional<std::int64_t> totalBytes;
  // The byte count came from the status message itself.
  bool bytesFromStatus = false;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;

  // Equal fields, the start time to the millisecond.
  [[nodiscard]] bool sameAs(const AgentThreadMessageStatus& other) const;
};

// The status of one thread as views read it.
struct ChatThreadStatusState final {
  std::optional<std::string> status;
  std::optional<Timestamp> startedAt;
  std::optional<std::string> mode;
  std::optional<std::string> turnId;
  // In the order the agent reported them.
  std::vector<PendingAgentMessage> pendingAgentMessages;
  std::optional<std::string> pendingItemId;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;
  bool supportsAgentMessages = false;

  // A status text that is not blank.
  [[nodiscard]] bool hasStatus() const;
  bool operator==(const ChatThreadStatusState&) const = default;
};

class AgentThreadMessageStatusStore final {
public:
  // Whether the store changed.
  bool apply(const AgentMessage& message);

  // Without a status or pending turn: nothing but the given flag. Otherwise
  // the status (a status text without a start time started now, without a
  // mode is "busy") and the pending turns, and the thread speaks agent
  // messages.
  [[nodiscard]] ChatThreadStatusState state(std::string_view path, bool supportsAgentMessages = false) const;
  // A handled agent message of this thread has arrived since it was last
  // cleared; turn ends keep the mark.
  [[nodiscard]] bool hasThread(std::string_view path) const;
  // Forgets everything of the thread, the mark included.
  void clearThread(std::string_view path);

  // The thread's stored status, for readers that want it raw.
  [[nodiscard]] const AgentThreadMessageStatus* status(std::string_view path) const;
  // The thread's running tool calls, nullptr when none was ever seen since
  // the last turn end.
  [[nodiscard]] const LiveToolCallAccumulator* liveToolCalls(std::string_view path) const;

private:
  using PendingTurns = std::vector<PendingAgentMessage>;

  bool applyStatus(const std::string& path, const AgentThreadStatus& message);
  bool applyTurnInput(const std::string& path, const AgentThreadMessage& message);
  bool applyAccepted(const std::string& path, const TurnStartAccepted& message);
  bool markPendingApplied(const std::string& path, std::string_view sourceId, std::optional<std::string_view> turnId);
  bool removePending(const std::string& path, std::string_view sourceId);
  bool applyToolCallLifecycle(const std::string& path, const AgentToolCallStateMessage& message);
  bool applyToolCallArgumentsDelta(const std::string& path, const AgentToolCallArgumentsDelta& message);
  bool clearToolCallBytes(const std::string& path, const AgentToolCallEnded& message);
  bool endTurn(const std::string& path);

  bool upsertPending(const std::string& path, PendingAgentMessage record);
  // Folds a tool call's snapshot into a status that has a status text.
  void storeToolCallStatus(const std::string& path, const AgentThreadMessageStatus& old,
                           const ToolCallStatusSnapshot& snapshot, std::string itemId,
                           std::optional<std::int64_t> bytes);
  [[nodiscard]] std::optional<std::int64_t> toolArgumentBytes(const std::string& path,
                                                              const std::optional<std::string>& itemId) const;

  std::set<std::string, std::less<>> knownThreads_;
  std::map<std::string, AgentThreadMessageStatus, std::less<>> statuses_;
  std::map<std::string, PendingTurns, std::less<>> pending_;
  std::map<std::string, LiveToolCallAccumulator, std::less<>> liveToolCalls_;
};

// The thread's status as the store knows it; the thread speaks agent
// messages when the caller says so or the store knows the thread. A status
// without mode is "busy", without start time started now.
[[nodiscard]] ChatThreadStatusState resolveChatThreadStatusFromStore(std::string_view path,
                                                                     const AgentThreadMessageStatusStore& store,
                                                                     bool supportsAgentMessages = true);

}  // namespace tandrel::chat
