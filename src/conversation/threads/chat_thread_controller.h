#pragma once

// ChatThreadController: the state behind one chat thread view, and the way
// a user's turn reaches the agents of a room. It owns the composer's text and
// attachments, the thread's scroll position, the delivery record, the
// pending turns and the sends that wait for recipients, the client toolkits
// a turn offers to agents, the "mcp" toolkit switch with the chosen MCP
// connectors, and the flag that someone listens. Every change of its state
// notifies its listeners; nothing notifies after `dispose`.
//
// Sending (`send`): a turn goes either as "agent-message" room messages
// carrying a TurnStart or TurnSteer (threads that speak agent messages; the
// turn is also kept as pending until the agent's lifecycle messages, fed to
// `handleAgentMessage`, move it on), or as the older "chat" / "steer"
// messages with path, text, attachments and store. Recipients:
// - agent messages go to the thread's online members that are agents: role
//   "agent" and "supports_agent_messages" true, named like the agent when
//   the view has one;
// - the older messages go to the thread's online members, only those named
//   like the agent when there is one;
// - when an agent name is given and several distinct participants carry it,
//   the send fails ("More than one participant is named ...") and nothing is
//   sent to any of them;
// - with no recipient online the send waits, without a time limit, until
//   messaging reports one (only messaging changes re-check, not the
//   document's members), or until `cancelPendingSend` / `cancel` / `dispose`
//   cancels the wait (ChatSendCancelledException "send cancelled"); the
//   older protocol without an agent name fails at once instead ("no matching
//   recipients are available for '<path>'").
// All recipients are sent to concurrently and the send completes when every
// send has; the delivery record keeps the outcome for each recipient. When
// some failed, the send fails with ChatPartialDeliveryException naming them
// (or, when all failed, with the first failure unchanged, so a messaging
// client that is not started or has stopped speaks with its own text). A
// message written into the thread document before a send that fails or is
// cancelled is removed from it again.
//
// Operations that need a room raise StateError "<action> requires a room."
// without one; the action texts are those of `requireRoom` below.

#include "async/frame_scheduler.h"
#include "async/future.h"
#include "async/stream.h"
#include "conversation/attachments/file_attachment.h"
#include "conversation/elements/chat_message.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/status/outbound_message_status_queue.h"
#include "conversation/threads/pending_send_wait.h"
#include "conversation/threads/text_editing_controller.h"
#include "conversation/threads/thread_scroll_controller.h"
#include "core/change_emitter.h"
#include "tandrel/documents/document.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/toolkit.h"
#include "tandrel/services/connectors.h"
#include "tandrel/wire/content.h"
#include "tandrel_agents/messages/agent_turn_records.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {
class AgentClientToolCallRequested;
class AgentMessage;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

// A send that reached some recipients and not others.
class ChatPartialDeliveryException final : public Error {
public:
  ChatPartialDeliveryException(const std::string& message, std::vector<OutboundRecipient> undelivered)
      : Error(message), undelivered_(std::move(undelivered)) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ChatPartialDeliveryException"; }
  [[nodiscard]] const std::vector<OutboundRecipient>& undelivered() const { return undelivered_; }

private:
  std::vector<OutboundRecipient> undelivered_;
};

class ChatThreadController final : public ChangeEmitter {
public:
  static constexpr async::Duration kScrollDuration = std::chrono::milliseconds(180);
  static constexpr std::string_view kMcpToolkit = "mcp";

  // What `send` is given; the thread view fills it.
  struct SendArguments {
    ChatMessage message;
    // "chat" for a new turn, "steer" to steer the running one.
    std::string messageType = "chat";
    std::string threadPath;
    // The open thread document; its members decide who is online.
    VornDocumentPtr document;
    std::optional<std::string> agentName;
    // Write the message into the document before sending.
    bool insertLocally = false;
    std::optional<std::string> turnId;
    bool speaksAgentMessages = false;
    // Offered with a turn start (left out of a steer and when empty).
    std::optional<std::vector<ClientToolkitDescription>> clientToolkits;
    std::optional<TurnMcpConfig> mcp;
  };

  // `room` may be null: a controller that cannot send or upload. The frame
  // scheduler runs the scroll requests.
  explicit ChatThreadController(RoomClient* room,
                                async::FrameScheduler& frames = async::FrameScheduler::instance());
  ~ChatThreadController() override;
  ChatThreadController(const ChatThreadController&) = delete;
  ChatThreadController& operator=(const ChatThreadController&) = delete;

  [[nodiscard]] RoomClient* room() const { return room_; }
  // The room, or StateError "<action> requires a room.".
  [[nodiscard]] RoomClient& requireRoom(std::string_view action) const;

  // ---- Composer and scrolling

  // The composer's text (UTF-8).
  [[nodiscard]] std::string text() const { return composerText_.text().toStdString(); }
  [[nodiscard]] TextEditingController& composerText() { return composerText_; }
  [[nodiscard]] ThreadScrollController& threadScroll() { return threadScroll_; }
  // After the next frame: the newest end of the thread (the attached
  // position's minimum extent), over 180 ms easing out, or by a jump.
  void scrollThreadToBottom(bool animated = true);
  // Jumps there at once.
  void resetThreadScrollPosition();

  // ---- Sending

  [[nodiscard]] async::Task<void> send(SendArguments arguments);
  // One room message to one recipient (the store flag of the older form).
  [[nodiscard]] async::Task<void> sendMessageToParticipant(SendArguments arguments, ParticipantPtr recipient,
                                                           bool store);
  [[nodiscard]] bool hasPendingSendWait(std::string_view threadPath) const;
  void cancelPendingSend(std::string_view threadPath);
  // Cancels a send that waits for its recipients; otherwise asks the
  // thread's agents to stop the running turn (a turn interrupt, only with a
  // turn id, or the older "cancel").
  [[nodiscard]] async::Task<void> cancel(std::string threadPath, VornDocumentPtr document,
                                         std::optional<std::string> agentName, std::optional<std::string> turnId,
                                         bool speaksAgentMessages);
  // Asks the thread's agents to clear it: "tandrel.agent.thread.clear", or
  // the older "clear" to the online members that are agents.
  [[nodiscard]] async::Task<void> clearThread(std::string threadPath, VornDocumentPtr document,
                                              std::optional<std::string> agentName, bool speaksAgentMessages);
  // Writes the message into the document's "messages" as the local user's,
  // with one "file" child per attachment; the new element.
  VornElementPtr insertMessage(const ChatMessage& message, VornDocument& document);
  [[nodiscard]] const OutboundMessageStatusQueue& deliveryRecord() const { return delivery_; }
  // For views that send through a thread session rather than `send`.
  [[nodiscard]] OutboundMessageStatusQueue& deliveryRecord() { return delivery_; }

  // ---- Pending turns

  // Folds the turn lifecycle into the pending turns and the delivery record;
  // other messages change nothing.
  void handleAgentMessage(const AgentMessage& message);
  // Stores it under its id (replacing any entry) when it has visible content.
  void markPendingAgentMessage(PendingAgentMessage message);
  [[nodiscard]] std::vector<PendingAgentMessage> pendingAgentMessagesForPath(std::string_view threadPath) const;
  [[nodiscard]] const PendingAgentMessage* pendingAgentMessage(std::string_view id) const;
  void clearPendingAgentMessagesForThread(std::string_view threadPath);
  void clearPendingAgentMessage(std::string_view id);

  // ---- Participants of a thread (by the document's members)

  // The distinct non-empty "name"s of the members, in first-seen order.
  [[nodiscard]] std::vector<std::string> getParticipantNames(VornDocument& document) const;
  // The local participant and the remote participants named like a member,
  // each once.
  [[nodiscard]] std::vector<ParticipantPtr> getOnlineParticipants(VornDocument& document) const;
  // The member names no remote participant carries, except the local one's.
  [[nodiscard]] std::vector<std::string> getOfflineParticipants(VornDocument& document) const;
  // The online remote members with role "agent" and "supports_agent_messages"
  // true, named like the agent when one is given.
  [[nodiscard]] std::vector<RemoteParticipantPtr> getAgentParticipants(
      VornDocument& document, const std::optional<std::string>& agentName) const;

  // ---- Client toolkits

  [[nodiscard]] std::vector<ToolkitPtr> clientToolkits() const;
  // Keyed by the trimmed name; ArgumentError "toolkit.name" ("Client toolkit
  // name is required.") for a blank one.
  void addClientToolkit(ToolkitPtr toolkit);
  void removeClientToolkit(std::string_view name);
  // One description per tool of every toolkit, in order.
  [[nodiscard]] std::vector<ClientToolkitDescription> clientToolkitDescriptions() const;
  // Runs the requested tool of the registered toolkit named by the request;
  // never fails: an unknown (toolkit, tool), a streamed answer and a failure
  // become error content.
  [[nodiscard]] async::Task<ContentPtr> executeClientToolCall(const AgentClientToolCallRequested& request);

  // ---- MCP

  [[nodiscard]] bool isToolkitEnabled() const { return enabledToolkits_.contains(std::string(kMcpToolkit)); }
  bool toggleToolkit();
  [[nodiscard]] std::vector<Connector> selectedMcpConnectors() const;
  [[nodiscard]] bool isMcpConnectorSelected(const Connector& connector) const;
  // Selecting always notifies; deselecting only when it was selected.
  void setMcpConnectorSelected(const Connector& connector, bool selected);
  // Empties the selection without notifying.
  void clearMcpConnectorSelections() { selectedConnectors_.clear(); }

  void setListening(bool listening);
  // Someone listens to the thread (set by the thread builder).
  [[nodiscard]] bool listening() const { return listening_; }

  // ---- Attachments

  // Starts uploading the stream to the path and completes at once with the
  // new attachment. Fails with StateError "File uploads require a room
  // storage provider." without a room, and with ArgumentError "path" for a
  // path that is not a relative storage path of plain segments, before
  // anything is added.
  [[nodiscard]] async::Future<FileAttachmentPtr> uploadFile(std::string path, async::Stream<QByteArray> source,
                                                            std::int64_t size);
  // A file already in room storage, or a "data:" URL; complete at once.
  FileAttachmentPtr attachFile(std::string path, std::optional<std::string> displayName = std::nullopt,
                               std::optional<std::string> mimeType = std::nullopt);
  // Removes it; an upload still running is cancelled (nothing is stored).
  void removeFileUpload(const FileAttachmentPtr& attachment);
  [[nodiscard]] std::vector<FileAttachmentPtr> attachmentUploads() const;

  // Empties the composer text and the attachments (uploads go on
  // detached) and notifies.
  void clear();
  // Cancels every waiting send, releases the composer, scrolling, delivery
  // record and attachments; nothing notifies afterwards and continuations
  // that complete later do nothing. Destroying the controller disposes it.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return disposed_; }

private:
  struct AttachedFile {
    FileAttachmentPtr attachment;
    Subscription listener;
  };

  void notify();
  async::Task<void> runSend(SendArguments arguments, std::uint64_t key);
  async::Task<std::vector<RemoteParticipantPtr>> waitForRecipients(std::string messageId,
                                                                   std::optional<std::string> recipientName,
                                                                   std::string threadPath, VornDocumentPtr document,
                                                                   bool speaksAgentMessages);
  [[nodiscard]] std::vector<RemoteParticipantPtr> matchingRecipients(const std::optional<std::string>& recipientName,
                                                                     VornDocument& document,
                                                                     bool speaksAgentMessages) const;
  // One recipient's send, with its outcome recorded in the delivery record.
  async::Task<void> deliverTo(SendArguments arguments, RemoteParticipantPtr recipient, bool store);
  // The thread's online members with role "agent" (and, when asked,
  // "supports_agent_messages" true), named like the agent when one is given;
  // the older "cancel" and "clear" go to them all.
  [[nodiscard]] std::vector<RemoteParticipantPtr> onlineAgents(VornDocument& document,
                                                               const std::optional<std::string>& agentName,
                                                               bool speakingAgentMessages) const;
  async::Task<void> sendToEach(std::vector<RemoteParticipantPtr> recipients, std::string type, Json body,
                               bool concurrently);
  void forgetWait(const std::string& messageId, const PendingSendWaitPtr& wait);

  void markPendingAgentMessageAccepted(std::string_view id);
  void markPendingAgentMessageApplied(std::string_view id);
  void setPendingAgentMessageAwaitingOnline(std::string_view id, bool awaiting);
  [[nodiscard]] PendingAgentMessage* findPending(std::string_view id);

  void addAttachment(FileAttachmentPtr attachment);

  RoomClient* room_;
  async::FrameScheduler& frames_;
  TextEditingController composerText_;
  Subscription composerListener_;
  ThreadScrollController threadScroll_;
  std::vector<AttachedFile> attachments_;
  OutboundMessageStatusQueue delivery_;
  std::vector<PendingAgentMessage> pending_;  // insertion order, one per id
  std::vector<std::pair<std::string, PendingSendWaitPtr>> waits_;
  std::map<std::uint64_t, async::Completer<void>> runningSends_;
  std::uint64_t nextSendKey_ = 1;
  std::set<std::string, std::less<>> enabledToolkits_;
  std::vector<std::pair<std::string, Connector>> selectedConnectors_;
  std::vector<std::pair<std::string, ToolkitPtr>> clientToolkits_;
  bool listening_ = false;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
