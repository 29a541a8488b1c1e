#pragma once

// The 81 agent message kinds. Each class names its type text (`kType`) and
// reads its keys through typed accessors; the keys, their reading rules and
// their order live in the kind table (agent_message_table.cpp). Kinds the app
// builds itself have a typed `create`; any kind can also be built from its
// keys with `AgentMessage::build<Kind>(json)`.
//
// Several kinds derive from another kind and differ only in their type
// (`TurnStarted` is a `TurnInterruptAccepted`, `AgentToolCallStarted` an
// `AgentToolCallPending` ...), so `is<TurnInterruptAccepted>()` holds for all
// of them.

#include "tandrel_agents/messages/agent_capability_records.h"
#include "tandrel_agents/messages/agent_error.h"
#include "tandrel_agents/messages/agent_media_records.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_progress_records.h"
#include "tandrel_agents/messages/agent_thread_records.h"
#include "tandrel_agents/messages/agent_turn_records.h"

#include "tandrel/specs/agent_input_content.h"
#include "tandrel/wire/content.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

using AgentInputContentList = std::vector<AgentInputContent>;

// ---------------------------------------------------------------------------
// Threads

// Asks the agent for a new thread; answered by ThreadStarted or
// ThreadStartRejected with this message's id as source_message_id.
class StartThread final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.start";
  using AgentMessage::AgentMessage;

  struct Fields {
    std::optional<AgentInputContentList> content;
    std::optional<std::string> name;
    std::optional<std::string> realtimeProtocol;
    std::optional<std::string> backend;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> voice;
    std::optional<std::vector<std::string>> outputModalities;
    std::optional<std::string> instructions;
    std::optional<TurnMcpConfig> mcp;
    std::optional<std::vector<ClientToolkitDescription>> clientToolkits;
    std::optional<TurnToolkits> toolkits;
    std::optional<ToolChoice> toolChoice;
  };
  [[nodiscard]] static std::shared_ptr<const StartThread> create(const Fields& fields = {},
                                                                 const AgentMessageOptions& options = {});

  // Absent when the start carried none.
  [[nodiscard]] std::optional<AgentInputContentList> content() const;
  [[nodiscard]] std::optional<std::string> name() const { return optionalStringField("name"); }
  [[nodiscard]] std::optional<std::string> realtimeProtocol() const {
    return optionalStringField("realtime_protocol");
  }
  [[nodiscard]] std::optional<std::string> backend() const { return optionalStringField("backend"); }
  [[nodiscard]] std::optional<std::string> provider() const { return optionalStringField("provider"); }
  [[nodiscard]] std::optional<std::string> model() const { return optionalStringField("model"); }
  [[nodiscard]] std::optional<std::string> voice() const { return optionalStringField("voice"); }
  [[nodiscard]] std::optional<std::vector<std::string>> outputModalities() const {
    return optionalStringListField("output_modalities");
  }
  [[nodiscard]] std::optional<std::string> instructions() const { return optionalStringField("instructions"); }
  [[nodiscard]] std::optional<TurnMcpConfig> mcp() const { return optionalRecordField<TurnMcpConfig>("mcp"); }
  [[nodiscard]] std::optional<std::vector<ClientToolkitDescription>> clientToolkits() const;
  [[nodiscard]] std::optional<TurnToolkits> toolkits() const;
  [[nodiscard]] std::optional<ToolChoice> toolChoice() const {
    return optionalRecordField<ToolChoice>("tool_choice");
  }
};

// A thread request with nothing but the thread id.
#define TANDREL_AGENT_THREAD_REQUEST(Class, typeText)                                                 \
  class Class final : public AgentThreadMessage {                                                  \
  public:                                                                                          \
    static constexpr std::string_view kType = typeText;                                            \
    using AgentThreadMessage::AgentThreadMessage;                                                  \
    [[nodiscard]] static std::shared_ptr<const Class> create(std::string threadId,                 \
                                                             const AgentMessageOptions& options = {}); \
  }

TANDREL_AGENT_THREAD_REQUEST(ClearThread, "tandrel.agent.thread.clear");
TANDREL_AGENT_THREAD_REQUEST(CloseThread, "tandrel.agent.thread.close");
TANDREL_AGENT_THREAD_REQUEST(DeleteThread, "tandrel.agent.thread.delete");
TANDREL_AGENT_THREAD_REQUEST(CapabilitiesRequest, "tandrel.agent.capabilities_request");

#undef TANDREL_AGENT_THREAD_REQUEST

// Subscribes to an existing thread; with `load` the agent replays the thread
// (since the turn `sinceTurn` when given) and answers ThreadLoaded.
class OpenThread final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.open";
  using AgentThreadMessage::AgentThreadMessage;

  struct Fields {
    std::string threadId;
    std::optional<std::string> backend;
    std::optional<bool> load;
    std::optional<std::string> sinceTurn;
  };
  [[nodiscard]] static std::shared_ptr<const OpenThread> create(const Fields& fields,
                                                                const AgentMessageOptions& options = {});

  [[nodiscard]] std::optional<std::string> backend() const { return optionalStringField("backend"); }
  [[nodiscard]] std::optional<bool> load() const { return optionalBoolField("load"); }
  [[nodiscard]] std::optional<std::string> sinceTurn() const { return optionalStringField("since_turn"); }
};

class RenameThread final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.rename";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const RenameThread> create(std::string threadId, std::string name,
                                                                  const AgentMessageOptions& options = {});
  [[nodiscard]] const std::string& name() const { return stringField("name"); }
};

class ListThreads final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.list";
  using AgentMessage::AgentMessage;
  [[nodiscard]] static std::shared_ptr<const ListThreads> create(std::int64_t limit = 200,
                                                                 std::int64_t offset = 0,
                                                                 const AgentMessageOptions& options = {});
  [[nodiscard]] std::int64_t limit() const { return intField("limit"); }
  [[nodiscard]] std::int64_t offset() const { return intField("offset"); }
};

// Requests without keys of their own.
#define TANDREL_AGENT_PLAIN_REQUEST(Class, typeText)                                                     \
  class Class final : public AgentMessage {                                                           \
  public:                                                                                             \
    static constexpr std::string_view kType = typeText;                                               \
    using AgentMessage::AgentMessage;                                                                 \
    [[nodiscard]] static std::shared_ptr<const Class> create(const AgentMessageOptions& options = {}); \
  }

TANDREL_AGENT_PLAIN_REQUEST(WatchThreads, "tandrel.agent.thread.watch");
TANDREL_AGENT_PLAIN_REQUEST(UnwatchThreads, "tandrel.agent.thread.unwatch");
TANDREL_AGENT_PLAIN_REQUEST(ModelsRequest, "tandrel.agent.models.request");

#undef TANDREL_AGENT_PLAIN_REQUEST

// The answer to ListThreads.
class ThreadsListed final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.listed";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] std::vector<AgentThreadListEntry> threads() const {
    return recordListField<AgentThreadListEntry>("threads");
  }
  [[nodiscard]] std::int64_t total() const { return intField("total"); }
  [[nodiscard]] std::int64_t offset() const { return intField("offset"); }
  [[nodiscard]] std::int64_t limit() const { return intField("limit"); }
};

// A thread that appeared in (or changed in) the watched list.
class ThreadCreated final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.created";
  using AgentMessage::AgentMessage;
  [[nodiscard]] AgentThreadListEntry thread() const { return recordField<AgentThreadListEntry>("thread"); }
};

class ThreadUpdated final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.updated";
  using AgentMessage::AgentMessage;
  [[nodiscard]] AgentThreadListEntry thread() const { return recordField<AgentThreadListEntry>("thread"); }
};

class ThreadDeleted final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.deleted";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& path() const { return stringField("path"); }
};

class ThreadCleared final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.cleared";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
};

// The new thread of a StartThread. Not a thread message: the thread id is one
// of its own keys.
class ThreadStarted final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.started";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] const std::string& threadId() const { return stringField("thread_id"); }
  [[nodiscard]] std::optional<AgentRealtimeConnectionInfo> realtimeConnection() const {
    return optionalRecordField<AgentRealtimeConnectionInfo>("realtime_connection");
  }
};

class ThreadLoaded final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.loaded";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] std::optional<std::string> sourceMessageId() const {
    return optionalStringField("source_message_id");
  }
  [[nodiscard]] std::optional<std::string> sinceTurn() const { return optionalStringField("since_turn"); }
};

class ThreadStartRejected final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.start.rejected";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] AgentError error() const { return recordField<AgentError>("error"); }
};

// What the agent is doing in a thread; every key is optional.
class AgentThreadStatus final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.status";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] std::optional<std::string> status() const { return optionalStringField("status"); }
  [[nodiscard]] std::optional<std::string> mode() const { return optionalStringField("mode"); }
  // A time as text, not parsed.
  [[nodiscard]] std::optional<std::string> startedAt() const { return optionalStringField("started_at"); }
  [[nodiscard]] std::optional<std::string> turnId() const { return optionalStringField("turn_id"); }
  [[nodiscard]] std::optional<std::string> pendingItemId() const {
    return optionalStringField("pending_item_id");
  }
  [[nodiscard]] std::optional<std::int64_t> totalBytes() const { return optionalIntField("total_bytes"); }
  [[nodiscard]] std::optional<std::int64_t> linesAdded() const { return optionalIntField("lines_added"); }
  [[nodiscard]] std::optional<std::int64_t> linesRemoved() const { return optionalIntField("lines_removed"); }
};

// An event of the agent's backend, passed through whole.
class AgentThreadEvent final : public AgentLLMMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.thread.event";
  using AgentLLMMessage::AgentLLMMessage;
  [[nodiscard]] const Json& event() const { return objectField("event"); }
};

// ---------------------------------------------------------------------------
// Turns

class TurnStart final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.start";
  using AgentThreadMessage::AgentThreadMessage;

  struct Fields {
    std::string threadId;
    std::optional<std::string> turnId;
    AgentInputContentList content;
    std::optional<std::string> backend;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> voice;
    std::optional<std::vector<std::string>> outputModalities;
    std::optional<std::string> instructions;
    std::optional<TurnMcpConfig> mcp;
    std::optional<std::vector<ClientToolkitDescription>> clientToolkits;
    std::optional<TurnToolkits> toolkits;
    std::optional<ToolChoice> toolChoice;
  };
  [[nodiscard]] static std::shared_ptr<const TurnStart> create(const Fields& fields,
                                                               const AgentMessageOptions& options = {});

  [[nodiscard]] std::optional<std::string> turnId() const { return optionalStringField("turn_id"); }
  [[nodiscard]] AgentInputContentList content() const;
  [[nodiscard]] std::optional<std::string> backend() const { return optionalStringField("backend"); }
  [[nodiscard]] std::optional<std::string> provider() const { return optionalStringField("provider"); }
  [[nodiscard]] std::optional<std::string> model() const { return optionalStringField("model"); }
  [[nodiscard]] std::optional<std::string> voice() const { return optionalStringField("voice"); }
  [[nodiscard]] std::optional<std::vector<std::string>> outputModalities() const {
    return optionalStringListField("output_modalities");
  }
  [[nodiscard]] std::optional<std::string> instructions() const { return optionalStringField("instructions"); }
  [[nodiscard]] std::optional<TurnMcpConfig> mcp() const { return optionalRecordField<TurnMcpConfig>("mcp"); }
  [[nodiscard]] std::optional<std::vector<ClientToolkitDescription>> clientToolkits() const;
  [[nodiscard]] std::optional<TurnToolkits> toolkits() const;
  [[nodiscard]] std::optional<ToolChoice> toolChoice() const {
    return optionalRecordField<ToolChoice>("tool_choice");
  }
};

// Adds input to the running turn.
class TurnSteer final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.steer";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const TurnSteer> create(std::string threadId, std::string turnId,
                                                               const AgentInputContentList& content,
                                                               const AgentMessageOptions& options = {});
  [[nodiscard]] AgentInputContentList content() const;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
};

class TurnInterrupt final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.interrupt";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const TurnInterrupt> create(std::string threadId, std::string turnId,
                                                                   const AgentMessageOptions& options = {});
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
};

// The agent took a turn start (or, as TurnSteerAccepted, a steer).
class TurnStartAccepted : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.start.accepted";
  using AgentThreadMessage::AgentThreadMessage;
  // Always there for a TurnSteerAccepted.
  [[nodiscard]] std::optional<std::string> turnId() const { return optionalStringField("turn_id"); }
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  // The accepted input.
  [[nodiscard]] AgentInputContentList content() const;
};

class TurnSteerAccepted final : public TurnStartAccepted {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.steer.accepted";
  using TurnStartAccepted::TurnStartAccepted;
};

class TurnStartRejected final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.start.rejected";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] AgentError error() const { return recordField<AgentError>("error"); }
};

class TurnSteerRejected final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.steer.rejected";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] AgentError error() const { return recordField<AgentError>("error"); }
};

// A turn event naming the turn and the request it answers; the base of
// TurnStarted, TurnSteered and TurnInterrupted.
class TurnInterruptAccepted : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.interrupt.accepted";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
};

class TurnStarted final : public TurnInterruptAccepted {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.started";
  using TurnInterruptAccepted::TurnInterruptAccepted;
};

class TurnSteered final : public TurnInterruptAccepted {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.steered";
  using TurnInterruptAccepted::TurnInterruptAccepted;
};

class TurnInterrupted final : public TurnInterruptAccepted {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.interrupted";
  using TurnInterruptAccepted::TurnInterruptAccepted;
};

class TurnEnded final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.turn.ended";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  // Set when the turn ended with an error.
  [[nodiscard]] std::optional<AgentError> error() const { return optionalRecordField<AgentError>("error"); }
};

// ---------------------------------------------------------------------------
// Participants, capabilities, models, connection

class ParticipantConnect final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.participant.connect";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& participantId() const { return stringField("participant_id"); }
};

class ParticipantDisconnect final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.participant.disconnect";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& participantId() const { return stringField("participant_id"); }
};

class CapabilitiesResponse final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.capabilities_response";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] const std::string& version() const { return stringField("version"); }
  [[nodiscard]] std::vector<ToolkitCapabilities> toolkits() const {
    return recordListField<ToolkitCapabilities>("toolkits");
  }
};

class ModelsResponse final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.models.response";
  using AgentMessage::AgentMessage;
  [[nodiscard]] const std::string& sourceMessageId() const { return stringField("source_message_id"); }
  [[nodiscard]] std::vector<AgentProviderInfo> providers() const {
    return recordListField<AgentProviderInfo>("providers");
  }
};

class ChangeModel final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.model.change";
  using AgentThreadMessage::AgentThreadMessage;

  struct Fields {
    std::string threadId;
    std::optional<std::string> backend;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> voice;
  };
  [[nodiscard]] static std::shared_ptr<const ChangeModel> create(const Fields& fields,
                                                                 const AgentMessageOptions& options = {});

  [[nodiscard]] std::optional<std::string> backend() const { return optionalStringField("backend"); }
  [[nodiscard]] std::optional<std::string> provider() const { return optionalStringField("provider"); }
  [[nodiscard]] std::optional<std::string> model() const { return optionalStringField("model"); }
  [[nodiscard]] std::optional<std::string> voice() const { return optionalStringField("voice"); }
};

// The model now in force for a thread.
class AgentModelChanged final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.model.changed";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] std::optional<std::string> sourceMessageId() const {
    return optionalStringField("source_message_id");
  }
  [[nodiscard]] std::optional<std::string> backend() const { return optionalStringField("backend"); }
  [[nodiscard]] const std::string& provider() const { return stringField("provider"); }
  [[nodiscard]] const std::string& model() const { return stringField("model"); }
  [[nodiscard]] std::optional<std::string> voice() const { return optionalStringField("voice"); }
  [[nodiscard]] std::optional<AgentAudioFormat> inputFormat() const {
    return optionalRecordField<AgentAudioFormat>("input_format");
  }
  [[nodiscard]] std::optional<AgentAudioFormat> outputFormat() const {
    return optionalRecordField<AgentAudioFormat>("output_format");
  }
  [[nodiscard]] std::optional<std::string> turnDetection() const { return optionalStringField("turn_detection"); }
  [[nodiscard]] std::vector<std::string> outputModalities() const { return stringListField("output_modalities"); }
  [[nodiscard]] std::vector<std::string> realtimeProtocols() const {
    return stringListField("realtime_protocols");
  }
  [[nodiscard]] bool supportsAttachments() const { return boolField("supports_attachments"); }
  [[nodiscard]] std::vector<std::string> accepts() const { return stringListField("accepts"); }
};

// The state of the app's link to the agent, built by the chat clients for
// their own listeners ("connected", "reconnected", "disconnected",
// "reconnecting").
class AgentConnectionStatus final : public AgentMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.connection.status";
  using AgentMessage::AgentMessage;

  struct Fields {
    std::string status;
    std::optional<std::string> message;
    std::optional<std::string> reason;
    std::optional<double> retryInSeconds;
  };
  [[nodiscard]] static std::shared_ptr<const AgentConnectionStatus> create(
      const Fields& fields, const AgentMessageOptions& options = {});

  [[nodiscard]] const std::string& status() const { return stringField("status"); }
  [[nodiscard]] std::optional<std::string> message() const { return optionalStringField("message"); }
  [[nodiscard]] std::optional<std::string> reason() const { return optionalStringField("reason"); }
  [[nodiscard]] std::optional<double> retryInSeconds() const {
    return optionalDoubleField("retry_in_seconds");
  }
};

// ---------------------------------------------------------------------------
// Content parts

class AgentReasoningContentStarted final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.reasoning_content.started";
  using AgentContentPartMessage::AgentContentPartMessage;
};

class AgentReasoningContentDelta final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.reasoning_content.delta";
  using AgentContentPartMessage::AgentContentPartMessage;
  [[nodiscard]] const std::string& text() const { return stringField("text"); }
};

class AgentReasoningContentEnded final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.reasoning_content.ended";
  using AgentContentPartMessage::AgentContentPartMessage;
};

// An answer text item; "phase" is the agent's label of it ("commentary",
// "final_answer" ...).
class AgentTextContentStarted : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.text_content.started";
  using AgentContentPartMessage::AgentContentPartMessage;
  [[nodiscard]] std::optional<std::string> phase() const { return optionalStringField("phase"); }
};

class AgentTextContentDelta final : public AgentTextContentStarted {
public:
  static constexpr std::string_view kType = "tandrel.agent.text_content.delta";
  using AgentTextContentStarted::AgentTextContentStarted;
  [[nodiscard]] const std::string& text() const { return stringField("text"); }
};

class AgentTextContentEnded final : public AgentTextContentStarted {
public:
  static constexpr std::string_view kType = "tandrel.agent.text_content.ended";
  using AgentTextContentStarted::AgentTextContentStarted;
};

class AgentFileContentStarted final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.file_content.started";
  using AgentContentPartMessage::AgentContentPartMessage;
};

// Where the produced file can be fetched; a later delta replaces it.
class AgentFileContentDelta final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.file_content.delta";
  using AgentContentPartMessage::AgentContentPartMessage;
  [[nodiscard]] const std::string& url() const { return stringField("url"); }
};

class AgentFileContentEnded final : public AgentContentPartMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.file_content.ended";
  using AgentContentPartMessage::AgentContentPartMessage;
};

// ---------------------------------------------------------------------------
// Tool calls

class AgentToolCallPending : public AgentToolCallStateMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.pending";
  using AgentToolCallStateMessage::AgentToolCallStateMessage;
};

class AgentToolCallInProgress final : public AgentToolCallPending {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.in_progress";
  using AgentToolCallPending::AgentToolCallPending;
};

class AgentToolCallStarted final : public AgentToolCallPending {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.started";
  using AgentToolCallPending::AgentToolCallPending;
};

// Asks the client to approve or reject the call (ApproveAgentToolCall,
// RejectAgentToolCall with its turn and item). Carries no argument size.
class AgentToolCallApprovalRequested final : public AgentToolCallPending {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.approval_requested";
  using AgentToolCallPending::AgentToolCallPending;
};

// The keys every tool-call progress message names its call by.
class AgentToolCallProgressMessage : public AgentLLMMessage {
public:
  using AgentLLMMessage::AgentLLMMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& itemId() const { return stringField("item_id"); }
  [[nodiscard]] const std::string& namespaceName() const { return stringField("namespace"); }
  [[nodiscard]] std::optional<std::string> callId() const { return optionalStringField("call_id"); }
};

class AgentToolCallArgumentsDelta final : public AgentToolCallProgressMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.arguments_delta";
  using AgentToolCallProgressMessage::AgentToolCallProgressMessage;
  [[nodiscard]] const std::string& delta() const { return stringField("delta"); }
};

class AgentToolCallLogDelta final : public AgentToolCallProgressMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.log_delta";
  using AgentToolCallProgressMessage::AgentToolCallProgressMessage;
  [[nodiscard]] std::vector<AgentToolCallLogLine> lines() const {
    return recordListField<AgentToolCallLogLine>("lines");
  }
};

class AgentToolCallEnded final : public AgentToolCallProgressMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.ended";
  using AgentToolCallProgressMessage::AgentToolCallProgressMessage;
  [[nodiscard]] std::optional<std::string> toolkit() const { return optionalStringField("toolkit"); }
  [[nodiscard]] std::optional<std::string> tool() const { return optionalStringField("tool"); }
  // The tool's result (file and binary content without their bytes).
  [[nodiscard]] ContentPtr result() const;
  [[nodiscard]] std::optional<AgentError> error() const { return optionalRecordField<AgentError>("error"); }
};

// The client's decision on a call whose approval was requested.
class ApproveAgentToolCall : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.approve";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const ApproveAgentToolCall> create(
      std::string threadId, std::string turnId, std::string itemId, const AgentMessageOptions& options = {});
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& itemId() const { return stringField("item_id"); }
};

class RejectAgentToolCall final : public ApproveAgentToolCall {
public:
  static constexpr std::string_view kType = "tandrel.agent.tool_call.reject";
  using ApproveAgentToolCall::ApproveAgentToolCall;
  [[nodiscard]] static std::shared_ptr<const RejectAgentToolCall> create(
      std::string threadId, std::string turnId, std::string itemId, const AgentMessageOptions& options = {});
};

// A tool call the agent asks the client itself to run.
class AgentClientToolCallRequested final : public AgentLLMMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.client_tool_call.requested";
  using AgentLLMMessage::AgentLLMMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& requestId() const { return stringField("request_id"); }
  [[nodiscard]] const std::string& toolkit() const { return stringField("toolkit"); }
  [[nodiscard]] const std::string& tool() const { return stringField("tool"); }
  // Always an object (empty when the agent sent none).
  [[nodiscard]] const Json& arguments() const { return objectField("arguments"); }
};

class AgentClientToolCallCancelled final : public AgentLLMMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.client_tool_call.cancelled";
  using AgentLLMMessage::AgentLLMMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& requestId() const { return stringField("request_id"); }
  [[nodiscard]] const std::string& toolkit() const { return stringField("toolkit"); }
  [[nodiscard]] const std::string& tool() const { return stringField("tool"); }
  [[nodiscard]] std::optional<std::string> reason() const { return optionalStringField("reason"); }
};

// The client's answer to a client tool call: the content its tool returned.
// The content travels as its header only (file and binary bytes are not
// carried).
class AgentClientToolCallResponse final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.client_tool_call.response";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const AgentClientToolCallResponse> create(
      std::string threadId, std::string turnId, std::string requestId, const Content& response,
      const AgentMessageOptions& options = {});
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& requestId() const { return stringField("request_id"); }
  [[nodiscard]] ContentPtr response() const;
};

// ---------------------------------------------------------------------------
// Secrets

// The agent asks the user for a secret: a typed value, or with "oauth" an
// OAuth authorization (its settings are read by the secret handlers).
class AgentSecretRequested final : public AgentLLMMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.secret.requested";
  using AgentLLMMessage::AgentLLMMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& requestId() const { return stringField("request_id"); }
  [[nodiscard]] const std::string& secretName() const { return stringField("secret_name"); }
  [[nodiscard]] std::optional<std::string> prompt() const { return optionalStringField("prompt"); }
  // "client_id", "authorization_endpoint", "token_endpoint", "redirect_uri",
  // "scopes" ...; nullptr when the secret is a typed value.
  [[nodiscard]] const Json* oauth() const { return optionalObjectField("oauth"); }
  [[nodiscard]] std::optional<std::string> challenge() const { return optionalStringField("challenge"); }
};

// The answer to a secret request: normally one of a typed value, an OAuth
// authorization code with its redirect URI, or an error. The text form never
// shows the value or the code.
class AgentSecretResponse final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.secret.response";
  using AgentThreadMessage::AgentThreadMessage;

  struct Fields {
    std::string threadId;
    std::string turnId;
    std::string requestId;
    std::optional<std::string> value;
    std::optional<std::string> authorizationCode;
    std::optional<std::string> redirectUri;
    std::optional<std::string> error;
  };
  [[nodiscard]] static std::shared_ptr<const AgentSecretResponse> create(
      const Fields& fields, const AgentMessageOptions& options = {});

  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] const std::string& requestId() const { return stringField("request_id"); }
  [[nodiscard]] std::optional<std::string> value() const { return optionalStringField("value"); }
  [[nodiscard]] std::optional<std::string> authorizationCode() const {
    return optionalStringField("authorization_code");
  }
  [[nodiscard]] std::optional<std::string> redirectUri() const { return optionalStringField("redirect_uri"); }
  [[nodiscard]] std::optional<std::string> error() const { return optionalStringField("error"); }
};

// ---------------------------------------------------------------------------
// Image generation

class AgentImageGenerationStarted final : public AgentImageGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.image_generation.started";
  using AgentImageGenerationMessage::AgentImageGenerationMessage;
};

class AgentImageGenerationPartial final : public AgentImageGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.image_generation.partial";
  using AgentImageGenerationMessage::AgentImageGenerationMessage;
  [[nodiscard]] std::optional<AgentGeneratedImage> image() const {
    return optionalRecordField<AgentGeneratedImage>("image");
  }
  [[nodiscard]] std::optional<std::int64_t> partialIndex() const { return optionalIntField("partial_index"); }
};

class AgentImageGenerationCompleted final : public AgentImageGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.image_generation.completed";
  using AgentImageGenerationMessage::AgentImageGenerationMessage;
  [[nodiscard]] std::vector<AgentGeneratedImage> images() const {
    return recordListField<AgentGeneratedImage>("images");
  }
};

class AgentImageGenerationFailed final : public AgentImageGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.image_generation.failed";
  using AgentImageGenerationMessage::AgentImageGenerationMessage;
  [[nodiscard]] std::optional<AgentError> error() const { return optionalRecordField<AgentError>("error"); }
};

// ---------------------------------------------------------------------------
// Audio generation and transcription

class AgentAudioGenerationStarted final : public AgentAudioGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_generation.started";
  using AgentAudioGenerationMessage::AgentAudioGenerationMessage;
};

class AgentAudioGenerationDelta final : public AgentAudioGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_generation.delta";
  using AgentAudioGenerationMessage::AgentAudioGenerationMessage;
  // The next piece of the audio (empty when none).
  [[nodiscard]] QByteArray data() const { return bytesField("data"); }
  [[nodiscard]] std::optional<std::string> mimeType() const { return optionalStringField("mime_type"); }
  [[nodiscard]] std::optional<AgentAudioFormat> outputFormat() const {
    return optionalRecordField<AgentAudioFormat>("output_format");
  }
};

class AgentAudioGenerationCompleted final : public AgentAudioGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_generation.completed";
  using AgentAudioGenerationMessage::AgentAudioGenerationMessage;
  [[nodiscard]] std::optional<AgentGeneratedAudio> audio() const {
    return optionalRecordField<AgentGeneratedAudio>("audio");
  }
  [[nodiscard]] std::optional<AgentAudioFormat> outputFormat() const {
    return optionalRecordField<AgentAudioFormat>("output_format");
  }
};

class AgentAudioGenerationFailed final : public AgentAudioGenerationMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_generation.failed";
  using AgentAudioGenerationMessage::AgentAudioGenerationMessage;
  [[nodiscard]] std::optional<AgentError> error() const { return optionalRecordField<AgentError>("error"); }
};

class AgentAudioTranscriptionStarted final : public AgentAudioTranscriptionMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_transcription.started";
  using AgentAudioTranscriptionMessage::AgentAudioTranscriptionMessage;
};

class AgentAudioTranscriptionDelta final : public AgentAudioTranscriptionMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_transcription.delta";
  using AgentAudioTranscriptionMessage::AgentAudioTranscriptionMessage;
  [[nodiscard]] const std::string& text() const { return stringField("text"); }
};

class AgentAudioTranscriptionCompleted final : public AgentAudioTranscriptionMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_transcription.completed";
  using AgentAudioTranscriptionMessage::AgentAudioTranscriptionMessage;
  // The whole transcript.
  [[nodiscard]] std::optional<std::string> text() const { return optionalStringField("text"); }
};

class AgentAudioTranscriptionFailed final : public AgentAudioTranscriptionMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_transcription.failed";
  using AgentAudioTranscriptionMessage::AgentAudioTranscriptionMessage;
  [[nodiscard]] std::optional<AgentError> error() const { return optionalRecordField<AgentError>("error"); }
};

// ---------------------------------------------------------------------------
// Audio input and realtime audio

class AgentAudioInputSpeechStarted final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_input.speech_started";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] std::optional<std::string> itemId() const { return optionalStringField("item_id"); }
  [[nodiscard]] std::optional<std::int64_t> audioStartMs() const { return optionalIntField("audio_start_ms"); }
};

class AgentAudioInputSpeechEnded final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.audio_input.speech_ended";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& turnId() const { return stringField("turn_id"); }
  [[nodiscard]] std::optional<std::string> itemId() const { return optionalStringField("item_id"); }
  [[nodiscard]] std::optional<std::int64_t> audioEndMs() const { return optionalIntField("audio_end_ms"); }
};

// A piece of the user's voice input. The app sends the bytes as the carrying
// message's attachment and leaves `data` empty.
class AgentRealtimeAudioChunk final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.realtime_audio.chunk";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] static std::shared_ptr<const AgentRealtimeAudioChunk> create(
      std::string threadId, const AgentAudioFormat& format, const QByteArray& data = {},
      const AgentMessageOptions& options = {});
  [[nodiscard]] QByteArray data() const { return bytesField("data"); }
  // "audio/pcm" at 24 000 samples a second when the agent sent none.
  [[nodiscard]] AgentAudioFormat format() const { return recordField<AgentAudioFormat>("format"); }
};

// Closes the audio sent so far as the user's input for a turn.
class AgentRealtimeAudioCommit final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.realtime_audio.commit";
  using AgentThreadMessage::AgentThreadMessage;

  struct Fields {
    std::string threadId;
    std::optional<std::string> turnId;
    std::optional<std::string> text;
    std::optional<std::string> status;
    std::optional<std::string> transcriptionItemId;
  };
  [[nodiscard]] static std::shared_ptr<const AgentRealtimeAudioCommit> create(
      const Fields& fields, const AgentMessageOptions& options = {});

  [[nodiscard]] std::optional<std::string> turnId() const { return optionalStringField("turn_id"); }
  // The transcript of the committed speech (commits kept in a history).
  [[nodiscard]] std::optional<std::string> text() const { return optionalStringField("text"); }
  [[nodiscard]] std::optional<std::string> status() const { return optionalStringField("status"); }
  [[nodiscard]] std::optional<std::string> transcriptionItemId() const {
    return optionalStringField("transcription_item_id");
  }
};

// ---------------------------------------------------------------------------
// Compaction and usage

// A compaction checkpoint of the thread's history. Its own "created_at" (a
// text) replaces the envelope's time when written.
class AgentContextCompacted final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.context.compacted";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] const std::string& checkpointId() const { return stringField("checkpoint_id"); }
  [[nodiscard]] const std::string& path() const { return stringField("path"); }
  [[nodiscard]] std::int64_t throughSequence() const { return intField("through_sequence"); }
  [[nodiscard]] std::optional<std::string> checkpointCreatedAt() const {
    return optionalStringField("created_at");
  }
  // Message objects passed through unread (an array), else nullptr.
  [[nodiscard]] const Json* messages() const { return field("messages"); }
};

// Token counts of a turn and the state of the thread's context window.
class AgentUsageUpdated final : public AgentThreadMessage {
public:
  static constexpr std::string_view kType = "tandrel.agent.usage.updated";
  using AgentThreadMessage::AgentThreadMessage;
  [[nodiscard]] std::optional<std::string> turnId() const { return optionalStringField("turn_id"); }
  // Counter name -> count as a double ("input_tokens", "output_tokens" ...).
  [[nodiscard]] const Json& usage() const { return objectField("usage"); }
  [[nodiscard]] AgentContextWindowUsage contextWindow() const {
    return recordField<AgentContextWindowUsage>("context_window");
  }
};

}  // namespace tandrel
