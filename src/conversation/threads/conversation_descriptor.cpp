/*
 * Works out how to converse with a participant and where its threads live, asking service
 * annotations first and the participant's own attributes second. Locations pass through the same
 * steps: read as text, trimmed, then checked by isAcceptedThreadLocation, so one that fails reads
 * as absent and the next source is tried. conversationDescriptorForParticipant picks the service
 * whose first agent bears the participant's name and falls back to
 * participantConversationDescriptor. chatDocumentPath and resolvedThreadListPath build concrete
 * paths from a dir or an agent name, and check these arguments themselves.
 */
#include "conversation/threads/conversation_descriptor.h"

#include "conversation/attachments/file_upload.h"
#include "tandrel/specs/service_spec.h"

#include <QString>

namespace tandrel::chat {

namespace {

constexpr std::string_view kDatasetScheme = "dataset://";
constexpr std::string_view kTmpScheme = "tmp://";

// Goes through QString so that Unicode spaces, such as the no-break space, are trimmed as well as
// ASCII ones.
std::string unicodeTrimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
}

bool isBlankAgentName(std::string_view text) { return unicodeTrimmed(text).empty(); }

// A value of another type is not converted: the number 5 gives none, not "5".
std::optional<std::string> attributeText(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> acceptedLocation(std::optional<std::string> location) {
  if (location && !isAcceptedThreadLocation(*location)) return std::nullopt;
  return location;
}

std::optional<std::string> normalizedAcceptedLocation(const std::optional<Json>& value) {
  return acceptedLocation(normalizedAnnotationString(value));
}

// The list beside a thread dir: "index" in a dataset, "index.threadl" else.
std::optional<std::string> listPathOfDir(const std::optional<std::string>& dir) {
  if (!dir) return std::nullopt;
  return *dir + (dir->starts_with(kDatasetScheme) ? "/index" : "/index.threadl");
}

const AgentSpec* firstServiceAgent(const ServiceSpec& service) {
  return service.agents.empty() ? nullptr : &service.agents.front();
}

// Returns a copy of the value, so the result does not depend on the service's lifetime.
std::optional<Json> firstAgentAnnotation(const ServiceSpec& service, const char* key) {
  const AgentSpec* agent = firstServiceAgent(service);
  if (!agent || !agent->annotations.is_object()) return std::nullopt;
  const auto it = agent->annotations.find(key);
  if (it == agent->annotations.end()) return std::nullopt;
  return *it;
}

// The remote participant carrying the first agent's name (untrimmed, exact).
const RemoteParticipant* participantOfFirstAgent(const ServiceSpec& service,
                                                 const RemoteParticipants& remoteParticipants) {
  const AgentSpec* agent = firstServiceAgent(service);
  // A blank agent name must match nobody; otherwise it would pair with a participant that
  // publishes the same blank name.
  if (!agent || isBlankAgentName(agent->name)) return nullptr;
  for (const auto& participant : remoteParticipants) {
    // An absent name never equals the agent's. The pointer returned is borrowed from the list and
    // must not outlive its entry there.
    if (attributeText(participant->getAttribute("name")) == agent->name) return participant.get();
  }
  return nullptr;
}

ChatAgentConversationDescriptor newChatDescriptor(ChatThreadDisplayMode mode, std::optional<std::string> dir,
                                                  std::optional<std::string> listPath,
                                                  std::optional<std::string> threadPath) {
  return {ChatAgentConversationKind::chat, mode, std::move(dir), std::move(listPath), std::move(threadPath)};
}

}  // namespace

std::string toString(ChatAgentConversationKind kind) {
  switch (kind) {
    case ChatAgentConversationKind::chat: return "ChatAgentConversationKind.chat";
    case ChatAgentConversationKind::voiceOnly: return "ChatAgentConversationKind.voiceOnly";
    case ChatAgentConversationKind::meeting: return "ChatAgentConversationKind.meeting";
  }
  // Reached only by a value outside the enumeration.
  return "ChatAgentConversationKind.chat";
}

// ---- Normalisation and checks

std::optional<std::string> normalizedAnnotationString(const std::optional<Json>& value) {
  const auto text = attributeText(value);
  if (!text) return std::nullopt;
  std::string clean = unicodeTrimmed(*text);
  if (clean.empty()) return std::nullopt;
  return clean;
}

std::optional<std::string> normalizedThreadDir(const std::optional<std::string>& dir) {
  if (!dir) return std::nullopt;
  std::string clean = unicodeTrimmed(*dir);
  if (clean.empty()) return std::nullopt;
  // Callers append "/main.thread" or the like, so "team/" has to become "team" to give
  // "team/main.thread" without a doubled slash.
  if (clean.ends_with('/')) clean.pop_back();
  return clean;
}

bool isAcceptedThreadLocation(std::string_view location) {
  for (const auto scheme : {kDatasetScheme, kTmpScheme}) {
    if (location.starts_with(scheme)) return !uploadPathError(location.substr(scheme.size()));
  }
  return !uploadPathError(location);
}

bool isPlainAgentNameSegment(std::string_view name) {
  const std::string clean = unicodeTrimmed(name);
  // The slash needs its own test, because "a/b" is a fine relative path but two segments.
  return clean.find('/') == std::string::npos && !uploadPathError(clean);
}

ChatThreadDisplayMode chatThreadDisplayModeFromAnnotation(const std::optional<Json>& value) {
  // The match is exact after trimming: " default-new " selects the composer, while "Default-New"
  // or an absent value means a single thread.
  return normalizedAnnotationString(value) == "default-new" ? ChatThreadDisplayMode::multiThreadComposer
                                                            : ChatThreadDisplayMode::singleThread;
}

// ---- Participant attributes

bool participantSupportsVoice(const Participant& participant) {
  const auto value = participant.getAttribute("supports_voice");
  return value && value->is_boolean() && value->get<bool>();
}

// Keeps three answers apart: true, false and not stated. participantConversationDescriptor needs
// the last one, which participantSupportsChat folds into true.
std::optional<bool> participantSupportsChatOverride(const Participant& participant) {
  const auto value = participant.getAttribute("supports_chat");
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

bool participantSupportsChat(const Participant& participant) {
  return participantSupportsChatOverride(participant).value_or(true);
}

std::optional<std::string> participantDisplayName(const Participant& participant) {
  return normalizedAnnotationString(participant.getAttribute("name"));
}

std::optional<std::string> participantThreadDir(const Participant& participant) {
  // Normalising comes before the check, so surrounding spaces or one trailing slash do not cost a
  // participant its dir.
  return acceptedLocation(normalizedThreadDir(attributeText(participant.getAttribute("tandrel.chatbot.thread-dir"))));
}

std::optional<std::string> participantThreadPath(const Participant& participant) {
  return normalizedAcceptedLocation(participant.getAttribute("tandrel.chatbot.thread-path"));
}

std::optional<std::string> participantThreadListPath(const Participant& participant) {
  if (auto list = normalizedAcceptedLocation(participant.getAttribute("tandrel.chatbot.thread-list"))) return list;
  return listPathOfDir(participantThreadDir(participant));
}

std::optional<ChatAgentConversationDescriptor> participantConversationDescriptor(const RemoteParticipant& participant) {
  const bool voice = participantSupportsVoice(participant);
  const auto chatOverride = participantSupportsChatOverride(participant);
  auto dir = participantThreadDir(participant);
  auto listPath = participantThreadListPath(participant);
  auto threadPath = participantThreadPath(participant);
  const auto threading = normalizedAnnotationString(participant.getAttribute("tandrel.chatbot.threading"));
  // Rejected locations are already none here and do not count as configuration. For threading,
  // non-blank text of whatever content counts, even if it then selects the single-thread mode.
  const bool chatConfiguration = dir || listPath || threadPath || threading;
  // An unset override does not equal false, so only an explicit refusal of chat enters this
  // branch; thread settings cannot undo it.
  if (chatOverride == false) {
    if (voice) return kVoiceOnlyConversationDescriptor;
    return std::nullopt;
  }
  // Voice alone is not enough for voice only: supports_chat set to true, or one chat setting,
  // makes it a chat. A participant that states nothing at all also ends up as a chat.
  if (voice && !chatOverride && !chatConfiguration) return kVoiceOnlyConversationDescriptor;
  return newChatDescriptor(chatThreadDisplayModeFromAnnotation(threading), std::move(dir), std::move(listPath),
                           std::move(threadPath));
}

// ---- Service annotations

std::optional<std::string> serviceThreadDir(const ServiceSpec& service) {
  // Unlike the thread path and the list path, the dir has no fallback to the participant's
  // attributes.
  return acceptedLocation(
      normalizedThreadDir(attributeText(firstAgentAnnotation(service, "tandrel.chatbot.thread-dir"))));
}

std::optional<std::string> serviceThreadPath(const ServiceSpec& service, const RemoteParticipants& remoteParticipants) {
  // The service's annotation wins; the participant is asked only when that is absent or rejected.
  if (auto path = normalizedAcceptedLocation(firstAgentAnnotation(service, "tandrel.chatbot.thread-path"))) return path;
  if (const auto* participant = participantOfFirstAgent(service, remoteParticipants)) {
    return participantThreadPath(*participant);
  }
  return std::nullopt;
}

std::optional<std::string> serviceThreadListPath(const ServiceSpec& service,
                                                 const RemoteParticipants& remoteParticipants) {
  if (auto list = normalizedAcceptedLocation(firstAgentAnnotation(service, "tandrel.chatbot.thread-list"))) return list;
  // A list derived from the service's dir comes before the participant's own attributes, so a
  // service with an accepted dir hides the list path its participant publishes.
  if (auto list = listPathOfDir(serviceThreadDir(service))) return list;
  if (const auto* participant = participantOfFirstAgent(service, remoteParticipants)) {
    return participantThreadListPath(*participant);
  }
  return std::nullopt;
}

std::optional<ChatAgentConversationDescriptor> serviceConversationDescriptor(
    const ServiceSpec& service, const RemoteParticipants& remoteParticipants) {
  // Compared untrimmed and case-sensitively: "ChatBot " is no known type and yields none, which
  // lets conversationDescriptorForParticipant turn to the participant's attributes.
  const auto type = attributeText(firstAgentAnnotation(service, "tandrel.agent.type"));
  if (type == "VoiceBot") return kVoiceOnlyConversationDescriptor;
  if (type == "MeetingTranscriber") return kMeetingConversationDescriptor;
  if (type != "ChatBot") return std::nullopt;
  return newChatDescriptor(
      chatThreadDisplayModeFromAnnotation(firstAgentAnnotation(service, "tandrel.chatbot.threading")),
      serviceThreadDir(service), serviceThreadListPath(service, remoteParticipants),
      serviceThreadPath(service, remoteParticipants));
}

std::optional<ChatAgentConversationDescriptor> conversationDescriptorForParticipant(
    const Participant& participant, const RemoteParticipants& remoteParticipants,
    const std::vector<ServiceSpec>& services) {
  // The cast gives null for a participant that is not remote, which therefore gets no descriptor.
  const auto* remote = dynamic_cast<const RemoteParticipant*>(&participant);
  if (!remote) return std::nullopt;
  if (const auto name = participantDisplayName(*remote)) {
    for (const auto& service : services) {
      const AgentSpec* agent = firstServiceAgent(service);
      if (!agent || agent->name != *name) continue;
      if (auto descriptor = serviceConversationDescriptor(service, remoteParticipants)) return descriptor;
      // Only the first service with this name is consulted. If it has no descriptor, later
      // services of the same name are not tried and the participant's attributes decide.
      break;
    }
  }
  return participantConversationDescriptor(*remote);
}

// ---- Paths

std::string chatDocumentPath(const std::optional<std::string>& agentName, const std::optional<std::string>& threadDir,
                             std::string_view fallbackPath) {
  const auto dir = acceptedLocation(normalizedThreadDir(threadDir));
  if (!dir) {
    const std::string name = agentName ? unicodeTrimmed(*agentName) : std::string();
    // The agent name "helper" gives ".threads/helper/main.thread". The name becomes a folder, so
    // one holding a slash is refused and the fallback path is returned as given.
    if (!name.empty() && isPlainAgentNameSegment(name)) return ".threads/" + name + "/main.thread";
    return std::string(fallbackPath);
  }
  if (dir->starts_with(kDatasetScheme) || dir->starts_with(kTmpScheme)) return *dir + "/main";
  return *dir + "/main.thread";
}

std::optional<std::string> resolvedThreadListPath(const std::optional<std::string>& threadListPath,
                                                  const std::optional<std::string>& agentName,
                                                  const std::optional<std::string>& threadDir) {
  if (threadListPath) {
    // Wrapped in Json because the shared normaliser reads annotation values. A list path that is
    // blank or rejected does not end the search; the dir is tried next.
    if (auto list = acceptedLocation(normalizedAnnotationString(Json(*threadListPath)))) return list;
  }
  auto dir = acceptedLocation(normalizedThreadDir(threadDir));
  // The name matters only without an accepted dir. It uses the same folder as chatDocumentPath, so
  // "helper" has its list at ".threads/helper/index.threadl", beside its main thread.
  if (!dir && agentName) {
    const std::string name = unicodeTrimmed(*agentName);
    if (!name.empty() && isPlainAgentNameSegment(name)) dir = ".threads/" + name;
  }
  if (!dir) return std::nullopt;
  return *dir + "/index.threadl";
}

}  // namespace tandrel::chat
