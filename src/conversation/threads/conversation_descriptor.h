#pragma once

// How the user converses with a room participant, usually an agent: a text
// chat (one thread, or many threads with a new-thread composer), voice only,
// a meeting transcriber, or not at all; and where a chat's thread documents
// and its thread list live. Read from the attributes a participant publishes
// and from the room's service specifications (their first agent's
// annotations). Pure functions: nothing is cached, nothing raises; values of
// an unexpected type count as absent.
//
// Thread locations come from other participants, so they are checked before
// use: a thread dir, thread path or list path must be a relative storage
// path of plain segments (no "." or ".." segments, no leading "/", no
// backslash or control character) or a "dataset://" or "tmp://" address
// whose rest is such a path; an agent name used as a path segment must be
// one plain segment. Anything else counts as absent, and the fallback
// applies. (A thread named by a participant is opened and written to.)
//
// A thread's name from its path is defaultThreadDisplayNameFromPath
// (tandrel_agents/thread_lists/thread_list_entry.h), shared with the thread
// lists.

#include "conversation/threads/chat_thread_display_mode.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/room/participant.h"

namespace tandrel {
struct ServiceSpec;
}

namespace tandrel::chat {

enum class ChatAgentConversationKind { chat, voiceOnly, meeting };

// "ChatAgentConversationKind." and the value's name.
[[nodiscard]] std::string toString(ChatAgentConversationKind kind);

struct ChatAgentConversationDescriptor final {
  ChatAgentConversationKind kind = ChatAgentConversationKind::chat;
  ChatThreadDisplayMode displayMode = ChatThreadDisplayMode::singleThread;
  // The folder (or "dataset://" address) that holds the threads.
  std::optional<std::string> threadDir;
  std::optional<std::string> threadListPath;
  // The single thread document.
  std::optional<std::string> threadPath;

  [[nodiscard]] bool isMultiThreadChat() const {
    return kind == ChatAgentConversationKind::chat && displayMode == ChatThreadDisplayMode::multiThreadComposer;
  }
  bool operator==(const ChatAgentConversationDescriptor&) const = default;
};

inline const ChatAgentConversationDescriptor kVoiceOnlyConversationDescriptor{ChatAgentConversationKind::voiceOnly,
                                                                              ChatThreadDisplayMode::singleThread,
                                                                              std::nullopt, std::nullopt, std::nullopt};
inline const ChatAgentConversationDescriptor kMeetingConversationDescriptor{
    ChatAgentConversationKind::meeting, ChatThreadDisplayMode::singleThread, std::nullopt, std::nullopt, std::nullopt};

using RemoteParticipants = std::vector<RemoteParticipantPtr>;

// The local participant gets none. A participant whose display name is the
// first agent's name of a service (the first such service) gets that
// service's descriptor when it has one; otherwise its own attributes decide.
[[nodiscard]] std::optional<ChatAgentConversationDescriptor> conversationDescriptorForParticipant(
    const Participant& participant, const RemoteParticipants& remoteParticipants,
    const std::vector<ServiceSpec>& services);
[[nodiscard]] std::optional<ChatAgentConversationDescriptor> participantConversationDescriptor(
    const RemoteParticipant& participant);
// By the first agent's "tandrel.agent.type": "VoiceBot", "MeetingTranscriber"
// or "ChatBot"; none for anything else.
[[nodiscard]] std::optional<ChatAgentConversationDescriptor> serviceConversationDescriptor(
    const ServiceSpec& service, const RemoteParticipants& remoteParticipants);

[[nodiscard]] ChatThreadDisplayMode chatThreadDisplayModeFromAnnotation(const std::optional<Json>& value);
// Trimmed text that is not empty, else none.
[[nodiscard]] std::optional<std::string> normalizedAnnotationString(const std::optional<Json>& value);

[[nodiscard]] bool participantSupportsVoice(const Participant& participant);
[[nodiscard]] std::optional<bool> participantSupportsChatOverride(const Participant& participant);
[[nodiscard]] bool participantSupportsChat(const Participant& participant);
[[nodiscard]] std::optional<std::string> participantDisplayName(const Participant& participant);
[[nodiscard]] std::optional<std::string> participantThreadDir(const Participant& participant);
[[nodiscard]] std::optional<std::string> participantThreadListPath(const Participant& participant);
[[nodiscard]] std::optional<std::string> participantThreadPath(const Participant& participant);

[[nodiscard]] std::optional<std::string> serviceThreadDir(const ServiceSpec& service);
[[nodiscard]] std::optional<std::string> serviceThreadListPath(const ServiceSpec& service,
                                                               const RemoteParticipants& remoteParticipants);
[[nodiscard]] std::optional<std::string> serviceThreadPath(const ServiceSpec& service,
                                                           const RemoteParticipants& remoteParticipants);

// Trimmed; blank gives none; one trailing "/" is dropped ("/" gives the
// empty text, which no path check accepts).
[[nodiscard]] std::optional<std::string> normalizedThreadDir(const std::optional<std::string>& dir);

// A relative storage path of plain segments, or a "dataset://" or "tmp://"
// address whose rest is one.
[[nodiscard]] bool isAcceptedThreadLocation(std::string_view location);
// Trimmed, one path segment that is not "." or "..", without "/",
// backslash or control characters.
[[nodiscard]] bool isPlainAgentNameSegment(std::string_view name);

inline constexpr std::string_view kDefaultChatDocumentPath = ".threads/main.thread";

// The thread dir's "main" ("dataset://" and "tmp://" dirs) or "main.thread";
// without an accepted dir ".threads/<agent name>/main.thread"; without an
// accepted agent name `fallbackPath`.
[[nodiscard]] std::string chatDocumentPath(const std::optional<std::string>& agentName,
                                           const std::optional<std::string>& threadDir,
                                           std::string_view fallbackPath = kDefaultChatDocumentPath);
// The accepted list path itself, else the thread dir's (or
// ".threads/<agent name>"'s) "index.threadl"; none without any.
[[nodiscard]] std::optional<std::string> resolvedThreadListPath(const std::optional<std::string>& threadListPath,
                                                                const std::optional<std::string>& agentName,
                                                                const std::optional<std::string>& threadDir);

}  // namespace tandrel::chat
