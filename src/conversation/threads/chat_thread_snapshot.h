#pragma once

// Everything a thread screen shows of one open chat thread at one build:
// its message elements, who is present, offline and listening, the agent's
// status, what the agent supports and the context-window usage. Immutable
// once made; the thread builder makes a new one on every rebuild, and other
// screens (a thread still loading, a thread that is not created yet) fill the
// same fields for themselves.

#include "conversation/elements/pending_agent_message.h"
#include "conversation/status/agent_usage_snapshot.h"
#include "core/timestamp.h"
#include "tandrel/documents/document_node.h"
#include "tandrel/room/participant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

// The thread's message elements in document order. Shared between
// snapshots: a rebuild that did not re-read the document hands the same
// list on, and nothing copies it element by element.
using ThreadMessageElements = std::shared_ptr<const std::vector<VornElementPtr>>;

struct ChatThreadSnapshot final {
  // The thread's agent is among the room's remote participants.
  bool agentOnline = false;
  // The children of the root's first "messages" element, every tag kept;
  // never null.
  ThreadMessageElements messages = std::make_shared<const std::vector<VornElementPtr>>();
  // Thread members that are present, each once.
  std::vector<ParticipantPtr> onlineParticipants;
  // Names of thread members that are not present, each once.
  std::vector<std::string> offlineParticipants;
  // Participant ids whose latest "listening" for this thread said true.
  std::vector<std::string> listeningParticipants;
  std::optional<std::string> statusText;
  std::optional<Timestamp> statusStartedAt;
  // "busy" or "steerable".
  std::optional<std::string> statusMode;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;
  bool supportsAgentMessages = false;
  // The agent offers the "mcp" toolkit, or advertises "supports_mcp".
  bool supportsMcp = false;
  std::optional<std::string> turnId;
  std::vector<PendingAgentMessage> pendingAgentMessages;
  std::optional<std::string> pendingItemId;
  std::optional<AgentUsageSnapshot> usage;
};

using ChatThreadSnapshotPtr = std::shared_ptr<const ChatThreadSnapshot>;

}  // namespace tandrel::chat
