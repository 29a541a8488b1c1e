// The one list of agent message kinds: every class, its type text, its base
// and its keys with their reading rules. The kind classes, the kind table,
// the kind ids and the factory that makes a message of a kind are all
// expanded from it, so a kind cannot be in one of them and not the others.
//
// Included several times, each time with these macros defined (and undefined
// after by the includer):
//   TANDREL_AGENT_BASE(Class, Base)            an abstract class of keys shared
//                                              by several kinds (no type text)
//   TANDREL_AGENT_KIND(Class, "type", Base, final|open)
//                                              a concrete kind; `open` when other
//                                              kinds derive from it
//   TANDREL_AGENT_FIELD(rule, accessor, "key"[, rule's argument])
//                                              a key read by `rule`, with the typed
//                                              accessor `accessor`; a class's keys
//                                              are its base's followed by its own,
//                                              and one the base already has is
//                                              replaced in place (a stricter rule)
//   TANDREL_AGENT_KEY(rule, "key"[, argument]) a key without an accessor of its own
//                                              (the base's accessor serves)
//   TANDREL_AGENT_DROP("key")                  a base's key this kind does not have
//   TANDREL_AGENT_READ("key", first|last)      a key read before (after) the others,
//                                              which decides the error reported
//                                              when several required keys are
//                                              missing
//   TANDREL_AGENT_REDACT("key", value|headerValues)
//                                              how the text form hides a secret
//   TANDREL_AGENT_END(Class)
// A rule names both how a key is read (agent_message_table.cpp) and the shape
// of its accessor (agent_message_kinds.h); the typed `create`s write each key
// from the value named like its accessor (agent_message_kinds.cpp).
//
// No include guard: every inclusion is an expansion (agent_kind_list_begin.h
// and agent_kind_list_end.h around it).

// The settings a thread start and a turn start share, after the keys that
// only one of them has.
#define TANDREL_AGENT_TURN_SETTINGS                                                     \
  TANDREL_AGENT_FIELD(opt, backend, "backend")                                          \
  TANDREL_AGENT_FIELD(opt, provider, "provider")                                        \
  TANDREL_AGENT_FIELD(opt, model, "model")                                              \
  TANDREL_AGENT_FIELD(opt, voice, "voice")                                              \
  TANDREL_AGENT_FIELD(stringListOpt, outputModalities, "output_modalities")             \
  TANDREL_AGENT_FIELD(opt, instructions, "instructions")                                \
  TANDREL_AGENT_FIELD(recordOpt, mcp, "mcp", TurnMcpConfig)                             \
  TANDREL_AGENT_FIELD(recordListOpt, clientToolkits, "client_toolkits", ClientToolkitDescription) \
  TANDREL_AGENT_FIELD(toolkitsOpt, toolkits, "toolkits")                                \
  TANDREL_AGENT_FIELD(recordOpt, toolChoice, "tool_choice", ToolChoice)

// ---------------------------------------------------------------------------
// Shared bases

// Messages that belong to one thread: "thread_id", required when decoding.
TANDREL_AGENT_BASE(AgentThreadMessage, AgentMessage)
TANDREL_AGENT_FIELD(req, threadId, "thread_id")
TANDREL_AGENT_END(AgentThreadMessage)

// Thread messages that report model output: optional "provider" and "model".
TANDREL_AGENT_BASE(AgentLLMMessage, AgentThreadMessage)
TANDREL_AGENT_FIELD(opt, provider, "provider")
TANDREL_AGENT_FIELD(opt, model, "model")
TANDREL_AGENT_END(AgentLLMMessage)

// One output item's parts (reasoning, text, files, audio): "turn_id" and
// "item_id", both required.
TANDREL_AGENT_BASE(AgentContentPartMessage, AgentLLMMessage)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, itemId, "item_id")
TANDREL_AGENT_END(AgentContentPartMessage)

// The keys every tool call message names its call by; "namespace" is
// "tandrel" when the agent sent none.
TANDREL_AGENT_BASE(AgentToolCallMessage, AgentLLMMessage)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, itemId, "item_id")
TANDREL_AGENT_FIELD(textOr, namespaceName, "namespace", "tandrel")
TANDREL_AGENT_FIELD(opt, callId, "call_id")
TANDREL_AGENT_END(AgentToolCallMessage)

// The state of one tool call the agent makes. The arguments are an object
// once known; the approval request carries no argument size.
TANDREL_AGENT_BASE(AgentToolCallStateMessage, AgentToolCallMessage)
TANDREL_AGENT_FIELD(req, toolkit, "toolkit")
TANDREL_AGENT_FIELD(req, tool, "tool")
TANDREL_AGENT_FIELD(mapOpt, arguments, "arguments")
TANDREL_AGENT_FIELD(intOptDroppable, argumentBytes, "argument_bytes")
TANDREL_AGENT_END(AgentToolCallStateMessage)

// The progress of a tool call: argument text, log lines, its end.
TANDREL_AGENT_BASE(AgentToolCallProgressMessage, AgentToolCallMessage)
TANDREL_AGENT_END(AgentToolCallProgressMessage)

// A tool call the agent asks the client itself to run, or withdraws.
TANDREL_AGENT_BASE(AgentClientToolCallMessage, AgentLLMMessage)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, requestId, "request_id")
TANDREL_AGENT_FIELD(req, toolkit, "toolkit")
TANDREL_AGENT_FIELD(req, tool, "tool")
TANDREL_AGENT_END(AgentClientToolCallMessage)

// One image tool call: started, partial previews, completed or failed. The
// toolkit and tool are both "image_generation" when the agent sent none.
TANDREL_AGENT_BASE(AgentImageGenerationMessage, AgentLLMMessage)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, itemId, "item_id")
TANDREL_AGENT_FIELD(opt, callId, "call_id")
TANDREL_AGENT_FIELD(textOr, toolkit, "toolkit", "image_generation")
TANDREL_AGENT_FIELD(textOr, tool, "tool", "image_generation")
TANDREL_AGENT_FIELD(mapOpt, arguments, "arguments")
TANDREL_AGENT_END(AgentImageGenerationMessage)

// Audio output of the model, by response and content index.
TANDREL_AGENT_BASE(AgentAudioGenerationMessage, AgentContentPartMessage)
TANDREL_AGENT_FIELD(opt, responseId, "response_id")
TANDREL_AGENT_FIELD(intOpt, contentIndex, "content_index")
TANDREL_AGENT_END(AgentAudioGenerationMessage)

// The transcript of spoken audio; role "user" marks the user's own speech.
TANDREL_AGENT_BASE(AgentAudioTranscriptionMessage, AgentAudioGenerationMessage)
TANDREL_AGENT_FIELD(opt, role, "role")
TANDREL_AGENT_END(AgentAudioTranscriptionMessage)

// ---------------------------------------------------------------------------
// Threads

// Asks the agent for a new thread; answered by ThreadStarted or
// ThreadStartRejected with this message's id as source_message_id. The
// content is absent when the start carried none.
TANDREL_AGENT_KIND(StartThread, "tandrel.agent.thread.start", AgentMessage, final)
TANDREL_AGENT_FIELD(inputContentOpt, content, "content")
TANDREL_AGENT_FIELD(opt, name, "name")
TANDREL_AGENT_FIELD(opt, realtimeProtocol, "realtime_protocol")
TANDREL_AGENT_TURN_SETTINGS
TANDREL_AGENT_END(StartThread)

// Thread requests with nothing but the thread id.
TANDREL_AGENT_KIND(ClearThread, "tandrel.agent.thread.clear", AgentThreadMessage, final)
TANDREL_AGENT_END(ClearThread)
TANDREL_AGENT_KIND(CloseThread, "tandrel.agent.thread.close", AgentThreadMessage, final)
TANDREL_AGENT_END(CloseThread)
TANDREL_AGENT_KIND(DeleteThread, "tandrel.agent.thread.delete", AgentThreadMessage, final)
TANDREL_AGENT_END(DeleteThread)
TANDREL_AGENT_KIND(CapabilitiesRequest, "tandrel.agent.capabilities_request", AgentThreadMessage, final)
TANDREL_AGENT_END(CapabilitiesRequest)

// Subscribes to an existing thread; with `load` the agent replays the thread
// (since the turn `sinceTurn` when given) and answers ThreadLoaded.
TANDREL_AGENT_KIND(OpenThread, "tandrel.agent.thread.open", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, backend, "backend")
TANDREL_AGENT_FIELD(boolOpt, load, "load")
TANDREL_AGENT_FIELD(opt, sinceTurn, "since_turn")
TANDREL_AGENT_END(OpenThread)

TANDREL_AGENT_KIND(RenameThread, "tandrel.agent.thread.rename", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, name, "name")
TANDREL_AGENT_END(RenameThread)

TANDREL_AGENT_KIND(ListThreads, "tandrel.agent.thread.list", AgentMessage, final)
TANDREL_AGENT_FIELD(intOr, limit, "limit", 200)
TANDREL_AGENT_FIELD(intOr, offset, "offset", 0)
TANDREL_AGENT_END(ListThreads)

// Requests without keys of their own.
TANDREL_AGENT_KIND(WatchThreads, "tandrel.agent.thread.watch", AgentMessage, final)
TANDREL_AGENT_END(WatchThreads)
TANDREL_AGENT_KIND(UnwatchThreads, "tandrel.agent.thread.unwatch", AgentMessage, final)
TANDREL_AGENT_END(UnwatchThreads)
TANDREL_AGENT_KIND(ModelsRequest, "tandrel.agent.models.request", AgentMessage, final)
TANDREL_AGENT_END(ModelsRequest)

// The answer to ListThreads. The total and the limit default to the number
// of entries, so the entries are read first.
TANDREL_AGENT_KIND(ThreadsListed, "tandrel.agent.thread.listed", AgentMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(threadEntries, threads, "threads")
TANDREL_AGENT_READ("threads", first)
TANDREL_AGENT_FIELD(intOrCountOf, total, "total", "threads")
TANDREL_AGENT_FIELD(intOr, offset, "offset", 0)
TANDREL_AGENT_FIELD(intOrCountOf, limit, "limit", "threads")
TANDREL_AGENT_END(ThreadsListed)

// A thread that appeared in (or changed in) the watched list.
TANDREL_AGENT_KIND(ThreadCreated, "tandrel.agent.thread.created", AgentMessage, final)
TANDREL_AGENT_FIELD(recordReq, thread, "thread", AgentThreadListEntry)
TANDREL_AGENT_END(ThreadCreated)

TANDREL_AGENT_KIND(ThreadUpdated, "tandrel.agent.thread.updated", AgentMessage, final)
TANDREL_AGENT_FIELD(recordReq, thread, "thread", AgentThreadListEntry)
TANDREL_AGENT_END(ThreadUpdated)

TANDREL_AGENT_KIND(ThreadDeleted, "tandrel.agent.thread.deleted", AgentMessage, final)
TANDREL_AGENT_FIELD(req, path, "path")
TANDREL_AGENT_END(ThreadDeleted)

TANDREL_AGENT_KIND(ThreadCleared, "tandrel.agent.thread.cleared", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_END(ThreadCleared)

// The new thread of a StartThread. Not a thread message: the thread id is one
// of its own keys. The text form hides the realtime connection's header
// values.
TANDREL_AGENT_KIND(ThreadStarted, "tandrel.agent.thread.started", AgentMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(req, threadId, "thread_id")
TANDREL_AGENT_FIELD(recordOpt, realtimeConnection, "realtime_connection", AgentRealtimeConnectionInfo)
TANDREL_AGENT_REDACT("realtime_connection", headerValues)
TANDREL_AGENT_END(ThreadStarted)

TANDREL_AGENT_KIND(ThreadLoaded, "tandrel.agent.thread.loaded", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(opt, sinceTurn, "since_turn")
TANDREL_AGENT_END(ThreadLoaded)

TANDREL_AGENT_KIND(ThreadStartRejected, "tandrel.agent.thread.start.rejected", AgentMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(recordReq, error, "error", AgentError)
TANDREL_AGENT_END(ThreadStartRejected)

// What the agent is doing in a thread; every key is optional. "started_at"
// is a time as text, not parsed.
TANDREL_AGENT_KIND(AgentThreadStatus, "tandrel.agent.thread.status", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, status, "status")
TANDREL_AGENT_FIELD(opt, mode, "mode")
TANDREL_AGENT_FIELD(opt, startedAt, "started_at")
TANDREL_AGENT_FIELD(opt, turnId, "turn_id")
TANDREL_AGENT_FIELD(opt, pendingItemId, "pending_item_id")
TANDREL_AGENT_FIELD(intOpt, totalBytes, "total_bytes")
TANDREL_AGENT_FIELD(intOpt, linesAdded, "lines_added")
TANDREL_AGENT_FIELD(intOpt, linesRemoved, "lines_removed")
TANDREL_AGENT_END(AgentThreadStatus)

// An event of the agent's backend, passed through whole.
TANDREL_AGENT_KIND(AgentThreadEvent, "tandrel.agent.thread.event", AgentLLMMessage, final)
TANDREL_AGENT_FIELD(reqMap, event, "event")
TANDREL_AGENT_END(AgentThreadEvent)

// ---------------------------------------------------------------------------
// Turns

TANDREL_AGENT_KIND(TurnStart, "tandrel.agent.turn.start", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, turnId, "turn_id")
TANDREL_AGENT_FIELD(inputContent, content, "content")
TANDREL_AGENT_TURN_SETTINGS
TANDREL_AGENT_END(TurnStart)

// Adds input to the running turn. The content is written first but read
// after the turn id.
TANDREL_AGENT_KIND(TurnSteer, "tandrel.agent.turn.steer", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(inputContent, content, "content")
TANDREL_AGENT_READ("content", last)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_END(TurnSteer)

TANDREL_AGENT_KIND(TurnInterrupt, "tandrel.agent.turn.interrupt", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_END(TurnInterrupt)

// The agent took a turn start (or, as TurnSteerAccepted, a steer) with the
// accepted input. The turn id is always there for a TurnSteerAccepted.
TANDREL_AGENT_KIND(TurnStartAccepted, "tandrel.agent.turn.start.accepted", AgentThreadMessage, open)
TANDREL_AGENT_FIELD(opt, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(inputContent, content, "content")
TANDREL_AGENT_END(TurnStartAccepted)

TANDREL_AGENT_KIND(TurnSteerAccepted, "tandrel.agent.turn.steer.accepted", TurnStartAccepted, final)
TANDREL_AGENT_KEY(req, "turn_id")
TANDREL_AGENT_END(TurnSteerAccepted)

TANDREL_AGENT_KIND(TurnStartRejected, "tandrel.agent.turn.start.rejected", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(recordReq, error, "error", AgentError)
TANDREL_AGENT_END(TurnStartRejected)

TANDREL_AGENT_KIND(TurnSteerRejected, "tandrel.agent.turn.steer.rejected", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(recordReq, error, "error", AgentError)
TANDREL_AGENT_END(TurnSteerRejected)

// A turn event naming the turn and the request it answers; the base of
// TurnStarted, TurnSteered and TurnInterrupted.
TANDREL_AGENT_KIND(TurnInterruptAccepted, "tandrel.agent.turn.interrupt.accepted", AgentThreadMessage, open)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_END(TurnInterruptAccepted)

TANDREL_AGENT_KIND(TurnStarted, "tandrel.agent.turn.started", TurnInterruptAccepted, final)
TANDREL_AGENT_END(TurnStarted)
TANDREL_AGENT_KIND(TurnSteered, "tandrel.agent.turn.steered", TurnInterruptAccepted, final)
TANDREL_AGENT_END(TurnSteered)
TANDREL_AGENT_KIND(TurnInterrupted, "tandrel.agent.turn.interrupted", TurnInterruptAccepted, final)
TANDREL_AGENT_END(TurnInterrupted)

// The error is set when the turn ended with one.
TANDREL_AGENT_KIND(TurnEnded, "tandrel.agent.turn.ended", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(recordOpt, error, "error", AgentError)
TANDREL_AGENT_END(TurnEnded)

// ---------------------------------------------------------------------------
// Participants, capabilities, models, connection

TANDREL_AGENT_KIND(ParticipantConnect, "tandrel.agent.participant.connect", AgentMessage, final)
TANDREL_AGENT_FIELD(req, participantId, "participant_id")
TANDREL_AGENT_END(ParticipantConnect)

TANDREL_AGENT_KIND(ParticipantDisconnect, "tandrel.agent.participant.disconnect", AgentMessage, final)
TANDREL_AGENT_FIELD(req, participantId, "participant_id")
TANDREL_AGENT_END(ParticipantDisconnect)

TANDREL_AGENT_KIND(CapabilitiesResponse, "tandrel.agent.capabilities_response", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(req, version, "version")
TANDREL_AGENT_FIELD(recordListOr, toolkits, "toolkits", ToolkitCapabilities)
TANDREL_AGENT_END(CapabilitiesResponse)

TANDREL_AGENT_KIND(ModelsResponse, "tandrel.agent.models.response", AgentMessage, final)
TANDREL_AGENT_FIELD(req, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(recordListOr, providers, "providers", AgentProviderInfo)
TANDREL_AGENT_END(ModelsResponse)

TANDREL_AGENT_KIND(ChangeModel, "tandrel.agent.model.change", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, backend, "backend")
TANDREL_AGENT_FIELD(opt, provider, "provider")
TANDREL_AGENT_FIELD(opt, model, "model")
TANDREL_AGENT_FIELD(opt, voice, "voice")
TANDREL_AGENT_END(ChangeModel)

// The model now in force for a thread.
TANDREL_AGENT_KIND(AgentModelChanged, "tandrel.agent.model.changed", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, sourceMessageId, "source_message_id")
TANDREL_AGENT_FIELD(opt, backend, "backend")
TANDREL_AGENT_FIELD(req, provider, "provider")
TANDREL_AGENT_FIELD(req, model, "model")
TANDREL_AGENT_FIELD(opt, voice, "voice")
TANDREL_AGENT_FIELD(recordOpt, inputFormat, "input_format", AgentAudioFormat)
TANDREL_AGENT_FIELD(recordOpt, outputFormat, "output_format", AgentAudioFormat)
TANDREL_AGENT_FIELD(opt, turnDetection, "turn_detection")
TANDREL_AGENT_FIELD(stringListOr, outputModalities, "output_modalities", {"text"})
TANDREL_AGENT_FIELD(stringListOr, realtimeProtocols, "realtime_protocols")
TANDREL_AGENT_FIELD(flag, supportsAttachments, "supports_attachments")
TANDREL_AGENT_FIELD(stringListOr, accepts, "accepts")
TANDREL_AGENT_END(AgentModelChanged)

// The state of the app's link to the agent, built by the chat clients for
// their own listeners ("connected", "reconnected", "disconnected",
// "reconnecting").
TANDREL_AGENT_KIND(AgentConnectionStatus, "tandrel.agent.connection.status", AgentMessage, final)
TANDREL_AGENT_FIELD(req, status, "status")
TANDREL_AGENT_FIELD(opt, message, "message")
TANDREL_AGENT_FIELD(opt, reason, "reason")
TANDREL_AGENT_FIELD(doubleOpt, retryInSeconds, "retry_in_seconds")
TANDREL_AGENT_END(AgentConnectionStatus)

// ---------------------------------------------------------------------------
// Content parts

TANDREL_AGENT_KIND(AgentReasoningContentStarted, "tandrel.agent.reasoning_content.started", AgentContentPartMessage,
                   final)
TANDREL_AGENT_END(AgentReasoningContentStarted)

TANDREL_AGENT_KIND(AgentReasoningContentDelta, "tandrel.agent.reasoning_content.delta", AgentContentPartMessage,
                   final)
TANDREL_AGENT_FIELD(req, text, "text")
TANDREL_AGENT_END(AgentReasoningContentDelta)

TANDREL_AGENT_KIND(AgentReasoningContentEnded, "tandrel.agent.reasoning_content.ended", AgentContentPartMessage,
                   final)
TANDREL_AGENT_END(AgentReasoningContentEnded)

// An answer text item; "phase" is the agent's label of it ("commentary",
// "final_answer" ...).
TANDREL_AGENT_KIND(AgentTextContentStarted, "tandrel.agent.text_content.started", AgentContentPartMessage, open)
TANDREL_AGENT_FIELD(opt, phase, "phase")
TANDREL_AGENT_END(AgentTextContentStarted)

TANDREL_AGENT_KIND(AgentTextContentDelta, "tandrel.agent.text_content.delta", AgentTextContentStarted, final)
TANDREL_AGENT_FIELD(req, text, "text")
TANDREL_AGENT_END(AgentTextContentDelta)

TANDREL_AGENT_KIND(AgentTextContentEnded, "tandrel.agent.text_content.ended", AgentTextContentStarted, final)
TANDREL_AGENT_END(AgentTextContentEnded)

TANDREL_AGENT_KIND(AgentFileContentStarted, "tandrel.agent.file_content.started", AgentContentPartMessage, final)
TANDREL_AGENT_END(AgentFileContentStarted)

// Where the produced file can be fetched; a later delta replaces it.
TANDREL_AGENT_KIND(AgentFileContentDelta, "tandrel.agent.file_content.delta", AgentContentPartMessage, final)
TANDREL_AGENT_FIELD(req, url, "url")
TANDREL_AGENT_END(AgentFileContentDelta)

TANDREL_AGENT_KIND(AgentFileContentEnded, "tandrel.agent.file_content.ended", AgentContentPartMessage, final)
TANDREL_AGENT_END(AgentFileContentEnded)

// ---------------------------------------------------------------------------
// Tool calls

TANDREL_AGENT_KIND(AgentToolCallPending, "tandrel.agent.tool_call.pending", AgentToolCallStateMessage, open)
TANDREL_AGENT_END(AgentToolCallPending)

TANDREL_AGENT_KIND(AgentToolCallInProgress, "tandrel.agent.tool_call.in_progress", AgentToolCallPending, final)
TANDREL_AGENT_END(AgentToolCallInProgress)

TANDREL_AGENT_KIND(AgentToolCallStarted, "tandrel.agent.tool_call.started", AgentToolCallPending, final)
TANDREL_AGENT_END(AgentToolCallStarted)

// Asks the client to approve or reject the call (ApproveAgentToolCall,
// RejectAgentToolCall with its turn and item). Carries no argument size.
TANDREL_AGENT_KIND(AgentToolCallApprovalRequested, "tandrel.agent.tool_call.approval_requested",
                   AgentToolCallPending, final)
TANDREL_AGENT_DROP("argument_bytes")
TANDREL_AGENT_END(AgentToolCallApprovalRequested)

TANDREL_AGENT_KIND(AgentToolCallArgumentsDelta, "tandrel.agent.tool_call.arguments_delta",
                   AgentToolCallProgressMessage, final)
TANDREL_AGENT_FIELD(req, delta, "delta")
TANDREL_AGENT_END(AgentToolCallArgumentsDelta)

TANDREL_AGENT_KIND(AgentToolCallLogDelta, "tandrel.agent.tool_call.log_delta", AgentToolCallProgressMessage, final)
TANDREL_AGENT_FIELD(recordListOr, lines, "lines", AgentToolCallLogLine)
TANDREL_AGENT_END(AgentToolCallLogDelta)

// The tool's result (file and binary content without their bytes).
TANDREL_AGENT_KIND(AgentToolCallEnded, "tandrel.agent.tool_call.ended", AgentToolCallProgressMessage, final)
TANDREL_AGENT_FIELD(opt, toolkit, "toolkit")
TANDREL_AGENT_FIELD(opt, tool, "tool")
TANDREL_AGENT_FIELD(contentOpt, result, "result")
TANDREL_AGENT_FIELD(recordOpt, error, "error", AgentError)
TANDREL_AGENT_END(AgentToolCallEnded)

// The client's decision on a call whose approval was requested.
TANDREL_AGENT_KIND(ApproveAgentToolCall, "tandrel.agent.tool_call.approve", AgentThreadMessage, open)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, itemId, "item_id")
TANDREL_AGENT_END(ApproveAgentToolCall)

TANDREL_AGENT_KIND(RejectAgentToolCall, "tandrel.agent.tool_call.reject", ApproveAgentToolCall, final)
TANDREL_AGENT_END(RejectAgentToolCall)

// The arguments are always an object (empty when the agent sent none).
TANDREL_AGENT_KIND(AgentClientToolCallRequested, "tandrel.agent.client_tool_call.requested",
                   AgentClientToolCallMessage, final)
TANDREL_AGENT_FIELD(mapOrEmpty, arguments, "arguments")
TANDREL_AGENT_END(AgentClientToolCallRequested)

TANDREL_AGENT_KIND(AgentClientToolCallCancelled, "tandrel.agent.client_tool_call.cancelled",
                   AgentClientToolCallMessage, final)
TANDREL_AGENT_FIELD(opt, reason, "reason")
TANDREL_AGENT_END(AgentClientToolCallCancelled)

// The client's answer to a client tool call: the content its tool returned,
// as its header only (file and binary bytes are not carried). The response
// is read before everything else, the thread id included.
TANDREL_AGENT_KIND(AgentClientToolCallResponse, "tandrel.agent.client_tool_call.response", AgentThreadMessage,
                   final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, requestId, "request_id")
TANDREL_AGENT_FIELD(contentReq, response, "response")
TANDREL_AGENT_READ("response", first)
TANDREL_AGENT_END(AgentClientToolCallResponse)

// ---------------------------------------------------------------------------
// Secrets

// The agent asks the user for a secret: a typed value, or with "oauth" an
// OAuth authorization whose settings ("client_id", "authorization_endpoint",
// "token_endpoint", "redirect_uri", "scopes" ...) the secret handlers read.
TANDREL_AGENT_KIND(AgentSecretRequested, "tandrel.agent.secret.requested", AgentLLMMessage, final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, requestId, "request_id")
TANDREL_AGENT_FIELD(req, secretName, "secret_name")
TANDREL_AGENT_FIELD(opt, prompt, "prompt")
TANDREL_AGENT_FIELD(mapOpt, oauth, "oauth")
TANDREL_AGENT_FIELD(opt, challenge, "challenge")
TANDREL_AGENT_END(AgentSecretRequested)

// The answer to a secret request: normally one of a typed value, an OAuth
// authorization code with its redirect URI, or an error. The text form never
// shows the value or the code.
TANDREL_AGENT_KIND(AgentSecretResponse, "tandrel.agent.secret.response", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(req, requestId, "request_id")
TANDREL_AGENT_FIELD(opt, value, "value")
TANDREL_AGENT_REDACT("value", value)
TANDREL_AGENT_FIELD(opt, authorizationCode, "authorization_code")
TANDREL_AGENT_REDACT("authorization_code", value)
TANDREL_AGENT_FIELD(opt, redirectUri, "redirect_uri")
TANDREL_AGENT_FIELD(opt, error, "error")
TANDREL_AGENT_END(AgentSecretResponse)

// ---------------------------------------------------------------------------
// Image generation

TANDREL_AGENT_KIND(AgentImageGenerationStarted, "tandrel.agent.image_generation.started",
                   AgentImageGenerationMessage, final)
TANDREL_AGENT_END(AgentImageGenerationStarted)

TANDREL_AGENT_KIND(AgentImageGenerationPartial, "tandrel.agent.image_generation.partial",
                   AgentImageGenerationMessage, final)
TANDREL_AGENT_FIELD(recordOpt, image, "image", AgentGeneratedImage)
TANDREL_AGENT_FIELD(intOpt, partialIndex, "partial_index")
TANDREL_AGENT_END(AgentImageGenerationPartial)

TANDREL_AGENT_KIND(AgentImageGenerationCompleted, "tandrel.agent.image_generation.completed",
                   AgentImageGenerationMessage, final)
TANDREL_AGENT_FIELD(recordListOr, images, "images", AgentGeneratedImage)
TANDREL_AGENT_END(AgentImageGenerationCompleted)

TANDREL_AGENT_KIND(AgentImageGenerationFailed, "tandrel.agent.image_generation.failed",
                   AgentImageGenerationMessage, final)
TANDREL_AGENT_FIELD(recordOpt, error, "error", AgentError)
TANDREL_AGENT_END(AgentImageGenerationFailed)

// ---------------------------------------------------------------------------
// Audio generation and transcription

TANDREL_AGENT_KIND(AgentAudioGenerationStarted, "tandrel.agent.audio_generation.started",
                   AgentAudioGenerationMessage, final)
TANDREL_AGENT_END(AgentAudioGenerationStarted)

// The next piece of the audio (empty when none).
TANDREL_AGENT_KIND(AgentAudioGenerationDelta, "tandrel.agent.audio_generation.delta", AgentAudioGenerationMessage,
                   final)
TANDREL_AGENT_FIELD(bytes, data, "data")
TANDREL_AGENT_FIELD(opt, mimeType, "mime_type")
TANDREL_AGENT_FIELD(recordOpt, outputFormat, "output_format", AgentAudioFormat)
TANDREL_AGENT_END(AgentAudioGenerationDelta)

TANDREL_AGENT_KIND(AgentAudioGenerationCompleted, "tandrel.agent.audio_generation.completed",
                   AgentAudioGenerationMessage, final)
TANDREL_AGENT_FIELD(recordOpt, audio, "audio", AgentGeneratedAudio)
TANDREL_AGENT_FIELD(recordOpt, outputFormat, "output_format", AgentAudioFormat)
TANDREL_AGENT_END(AgentAudioGenerationCompleted)

TANDREL_AGENT_KIND(AgentAudioGenerationFailed, "tandrel.agent.audio_generation.failed",
                   AgentAudioGenerationMessage, final)
TANDREL_AGENT_FIELD(recordOpt, error, "error", AgentError)
TANDREL_AGENT_END(AgentAudioGenerationFailed)

TANDREL_AGENT_KIND(AgentAudioTranscriptionStarted, "tandrel.agent.audio_transcription.started",
                   AgentAudioTranscriptionMessage, final)
TANDREL_AGENT_END(AgentAudioTranscriptionStarted)

TANDREL_AGENT_KIND(AgentAudioTranscriptionDelta, "tandrel.agent.audio_transcription.delta",
                   AgentAudioTranscriptionMessage, final)
TANDREL_AGENT_FIELD(req, text, "text")
TANDREL_AGENT_END(AgentAudioTranscriptionDelta)

// The whole transcript.
TANDREL_AGENT_KIND(AgentAudioTranscriptionCompleted, "tandrel.agent.audio_transcription.completed",
                   AgentAudioTranscriptionMessage, final)
TANDREL_AGENT_FIELD(opt, text, "text")
TANDREL_AGENT_END(AgentAudioTranscriptionCompleted)

TANDREL_AGENT_KIND(AgentAudioTranscriptionFailed, "tandrel.agent.audio_transcription.failed",
                   AgentAudioTranscriptionMessage, final)
TANDREL_AGENT_FIELD(recordOpt, error, "error", AgentError)
TANDREL_AGENT_END(AgentAudioTranscriptionFailed)

// ---------------------------------------------------------------------------
// Audio input and realtime audio

TANDREL_AGENT_KIND(AgentAudioInputSpeechStarted, "tandrel.agent.audio_input.speech_started", AgentThreadMessage,
                   final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(opt, itemId, "item_id")
TANDREL_AGENT_FIELD(intOpt, audioStartMs, "audio_start_ms")
TANDREL_AGENT_END(AgentAudioInputSpeechStarted)

TANDREL_AGENT_KIND(AgentAudioInputSpeechEnded, "tandrel.agent.audio_input.speech_ended", AgentThreadMessage,
                   final)
TANDREL_AGENT_FIELD(req, turnId, "turn_id")
TANDREL_AGENT_FIELD(opt, itemId, "item_id")
TANDREL_AGENT_FIELD(intOpt, audioEndMs, "audio_end_ms")
TANDREL_AGENT_END(AgentAudioInputSpeechEnded)

// A piece of the user's voice input. The app sends the bytes as the carrying
// message's attachment and leaves `data` empty. The format is "audio/pcm" at
// 24 000 samples a second when the agent sent none.
TANDREL_AGENT_KIND(AgentRealtimeAudioChunk, "tandrel.agent.realtime_audio.chunk", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(bytes, data, "data")
TANDREL_AGENT_FIELD(audioFormatOrDefault, format, "format")
TANDREL_AGENT_END(AgentRealtimeAudioChunk)

// Closes the audio sent so far as the user's input for a turn; the text is
// the transcript of the committed speech (commits kept in a history).
TANDREL_AGENT_KIND(AgentRealtimeAudioCommit, "tandrel.agent.realtime_audio.commit", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, turnId, "turn_id")
TANDREL_AGENT_FIELD(opt, text, "text")
TANDREL_AGENT_FIELD(opt, status, "status")
TANDREL_AGENT_FIELD(opt, transcriptionItemId, "transcription_item_id")
TANDREL_AGENT_END(AgentRealtimeAudioCommit)

// ---------------------------------------------------------------------------
// Compaction and usage

// A compaction checkpoint of the thread's history. Its own "created_at" (a
// text) replaces the envelope's time when written. The messages are objects
// passed through unread (an array), else absent.
TANDREL_AGENT_KIND(AgentContextCompacted, "tandrel.agent.context.compacted", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(req, checkpointId, "checkpoint_id")
TANDREL_AGENT_FIELD(req, path, "path")
TANDREL_AGENT_FIELD(reqInt, throughSequence, "through_sequence")
TANDREL_AGENT_FIELD(opt, checkpointCreatedAt, "created_at")
TANDREL_AGENT_FIELD(mapListOpt, messages, "messages")
TANDREL_AGENT_END(AgentContextCompacted)

// Token counts of a turn ("input_tokens", "output_tokens" ... as doubles) and
// the state of the thread's context window.
TANDREL_AGENT_KIND(AgentUsageUpdated, "tandrel.agent.usage.updated", AgentThreadMessage, final)
TANDREL_AGENT_FIELD(opt, turnId, "turn_id")
TANDREL_AGENT_FIELD(doubleMap, usage, "usage")
TANDREL_AGENT_FIELD(recordReq, contextWindow, "context_window", AgentContextWindowUsage)
TANDREL_AGENT_END(AgentUsageUpdated)

#undef TANDREL_AGENT_TURN_SETTINGS
