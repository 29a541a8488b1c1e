/*
 * Participant attributes and chat descriptors are turned into tab and thread paths by these
 * functions. A name is first trimmed to a label, then checked for path-like content, then
 * percent-encoded as one segment. A thread path that a descriptor states outright is used as given
 * apart from trimming.
 */
#include "tandrel_studio/rooms/messaging/chat_thread_paths.h"

#include <QUrl>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Percent-encoding turns "Ann Lee" into "Ann%20Lee" but leaves dots alone, so "." and ".." have to
// be caught by readsAsPath() beforehand.
std::string encodedSegment(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

bool readsAsPath(const std::string& label) {
  if (label.empty() || label == "." || label.find("..") != std::string::npos) return true;
  return std::any_of(label.begin(), label.end(), [](char c) {
    // Where char is signed, the bytes of a letter such as "é" are negative and would pass for
    // control characters. The cast keeps such names usable.
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

QString chatTabPath(const std::string& participantId) {
  return QStringLiteral(".studio-chat/") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(participantId))) +
         QStringLiteral(".chatbot");
}

std::string participantLabel(const Participant& participant) {
  const auto name = participant.getAttribute("name");
  if (name && name->is_string()) {
    auto trimmed = trimmedText(name->get<std::string>());
    if (!trimmed.empty()) return trimmed;
  }
  return participant.id();
}

std::optional<std::string> chatAgentName(const Participant& participant) {
  const auto* remote = dynamic_cast<const RemoteParticipant*>(&participant);
  if (!remote || remote->role() != "agent") return std::nullopt;
  const auto name = participant.getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  const auto text = name->get<std::string>();
  // Trimming serves just the blank test here. The name " helper " is returned with its spaces,
  // whereas participantLabel() gives "helper".
  if (trimmedText(text).empty()) return std::nullopt;
  return text;
}

std::string threadPathSegment(const std::string& label, const std::string& id) {
  return encodedSegment(readsAsPath(label) ? id : label);
}

// A participant labelled "Ann Lee" without a local participant gives
// ".threads/Ann%20Lee/local.thread".
std::string fallbackThreadPath(const Participant& participant, const Participant* local) {
  const std::string own = threadPathSegment(participantLabel(participant), participant.id());
  const std::string mine = local ? threadPathSegment(participantLabel(*local), local->id()) : std::string("local");
  return ".threads/" + own + "/" + mine + ".thread";
}

std::string singleChatThreadPath(const std::optional<chat::ChatAgentConversationDescriptor>& descriptor,
                                 const std::optional<std::string>& agentName, const std::string& fallback) {
  if (!descriptor || descriptor->kind != chat::ChatAgentConversationKind::chat) return fallback;
  if (descriptor->threadPath) {
    // A thread path of blanks counts as missing, and the choice moves on to the agent's document
    // path.
    auto trimmed = trimmedText(*descriptor->threadPath);
    if (!trimmed.empty()) return trimmed;
  }
  return chat::chatDocumentPath(agentName, descriptor->threadDir, fallback);
}

}  // namespace tandrel::studio
