// Sending turns, the recipient wait, cancelling, clearing and the local
// insert of the chat thread controller.

#include "conversation/threads/chat_thread_controller.h"

#include "async/clock.h"
#include "conversation/elements/chat_internal.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_input_content.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace tandrel::chat {

namespace {

// Takes a turn from the composer to its recipients and undoes the local traces when that fails. A
// send optionally writes the message into the document, records it as pending and sending, looks
// up recipients or waits for them, then delivers to all of them at once and sums up the outcomes.
// The wait list, the pending turns and the delivery record are shared by these steps and tied
// together by the message id. Cancelling ends a waiting send first and messages the agents only
// when there is none; clearing uses the same helper for its messages.
constexpr const char* kAgentMessage = "agent-message";

// An attachment alone is enough to send; text made only of whitespace is not.
bool isBlankMessage(const ChatMessage& message) {
  return chatTrimmedView(message.text).empty() && message.attachments.empty();
}

std::optional<std::string> nameOf(const Participant& participant) {
  const auto name = participant.getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// "Name (id)", or the id alone for a participant without a name.
std::string describeRecipient(const OutboundRecipient& recipient) {
  return recipient.name ? *recipient.name + " (" + recipient.participantId + ")" : recipient.participantId;
}

// The thread document that a call reads its members from.
VornDocument& requireDocument(const VornDocumentPtr& document) {
  if (!document) throw ArgumentError("document", "The thread document is required.");
  return *document;
}

// Waits for every send, whatever the others do; the failure of each (null
// for those that succeeded), in order.
async::Task<std::vector<std::exception_ptr>> settleAll(std::vector<async::Future<void>> sends) {
  // The sends are awaited one after another, so a later one can fail before its turn comes.
  // Ignoring them all up front keeps such an early failure from counting as unhandled; the loop
  // below still collects it.
  for (auto& send : sends) send.ignore();
  std::vector<std::exception_ptr> failures;
  for (auto& send : sends) {
    std::exception_ptr failure;
    try {
      co_await send;
    } catch (...) {
      failure = std::current_exception();
    }
    // Successes add a null entry, so entry i always belongs to send i; runSend relies on this to
    // name the recipients that failed.
    failures.push_back(failure);
  }
  co_return failures;
}

// The input parts of a composed message: the text (unchanged) when it is
// not blank, then one file part per attachment that normalises to a url.
AgentInputContentList agentInputContentFromMessage(const ChatMessage& message) {
  std::vector<AgentFileContent> files;
  for (const auto& path : message.attachments) {
    // A path that yields no url, such as a blank one, is left out without failing the message.
    if (auto url = normalizeAgentAttachmentUrl(path)) files.push_back({std::move(*url), std::nullopt});
  }
  return agentInputContent(files, message.text);
}

}  // namespace

std::optional<std::string> normalizeAgentAttachmentUrl(std::string_view path) {
  const std::string trimmed = chatTrimmed(path);
  if (trimmed.empty()) return std::nullopt;
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  const QString text = QString::fromStdString(trimmed);
  if (scheme.match(text).hasMatch() && QUrl(text).isValid()) return trimmed;
  const std::string_view relative = trimmed.front() == '/' ? std::string_view(trimmed).substr(1) : trimmed;
  if (relative.empty()) return std::nullopt;
  return "room:///" + std::string(relative);
}

// ---------------------------------------------------------------------------
// send

async::Task<void> ChatThreadController::send(SendArguments arguments) {
  // A disposed controller answers with the same exception as a cancelled wait, so callers need
  // only one case for both.
  if (disposed_) return async::Future<void>::failed(ChatSendCancelledException());
  const auto key = nextSendKey_++;
  async::Completer<void> result;
  // Stored before runSend is called, because runSend erases the entry under this key when it ends;
  // in the other order a send that finished early could leave its entry behind.
  runningSends_.emplace(key, result);
  result.completeFrom(runSend(std::move(arguments), key));
  return result.future();
}

async::Task<void> ChatThreadController::runSend(SendArguments arguments, std::uint64_t key) {
  // The coroutines here that use the controller's members begin with this binding, so that none of
  // them carries on with a controller that has gone.
  co_await async::bind(lifetime_);
  // Erases the entry on every way out, including the early return for a blank message. The frame
  // may be destroyed after the controller, hence the weak check before the pointer is used.
  struct Forget {
    ChatThreadController* controller;
    std::weak_ptr<char> alive;
    std::uint64_t key;
    ~Forget() {
      if (!alive.expired()) controller->runningSends_.erase(key);
    }
  } forget{this, lifetime_.weak(), key};

  const ChatMessage& message = arguments.message;
  // A blank message completes as a success, before anything is inserted or recorded.
  if (isBlankMessage(message)) co_return;
  VornElementPtr inserted;
  // Stands outside the try below: when the insert itself fails, the delivery record and the
  // pending turns have not been touched and need no undoing.
  if (arguments.insertLocally) inserted = insertMessage(message, requireDocument(arguments.document));
  const std::optional<std::string> recipientName = chatCleanText(arguments.agentName);
  const bool speaks = arguments.speaksAgentMessages;
  // The pending entry must exist before the recipient lookup, since waitForRecipients marks that
  // very entry as awaiting somebody online.
  if (speaks) {
    auto& room = requireRoom("Sending an agent message");
    std::optional<std::string> senderName;
    if (const auto& local = room.localParticipant()) senderName = chatCleanText(nameOf(*local));
    PendingAgentMessage pending;
    pending.id = message.id;
    pending.type = arguments.messageType == "steer" ? std::string(TurnSteer::kType) : std::string(TurnStart::kType);
    pending.path = arguments.threadPath;
    pending.text = message.text;
    for (const auto& path : message.attachments) pending.attachments.push_back({path, std::nullopt});
    pending.senderName = std::move(senderName);
    pending.createdAt = async::now();
    markPendingAgentMessage(std::move(pending));
  }
  delivery_.markSending(message.id);

  std::exception_ptr failure;
  try {
    // When recipients are online already, this lookup suffices and the send never enters the wait
    // list.
    auto recipients = matchingRecipients(recipientName, requireDocument(arguments.document), speaks);
    if (recipients.empty()) {
      if (!speaks && !recipientName) {
        throw StateError("no matching recipients are available for '" + arguments.threadPath + "'");
      }
      auto wait = waitForRecipients(message.id, recipientName, arguments.threadPath, arguments.document, speaks);
      recipients = co_await wait;
    }
    // All recipients are entered as sending before the first send starts, so the record knows the
    // full set before any outcome comes in.
    for (const auto& recipient : recipients) {
      delivery_.markRecipient(message.id, {recipient->id(), nameOf(*recipient), OutboundState::sending, std::nullopt});
    }
    std::vector<async::Future<void>> sends;
    for (const auto& recipient : recipients) {
      const auto name = nameOf(*recipient);
      // True only for a recipient whose name equals the cleaned agent name; without an agent name
      // it is false for everyone. Only the older message form carries the flag.
      const bool store = recipientName && name == recipientName;
      // Each delivery consumes its arguments, so every recipient gets a copy.
      SendArguments one = arguments;
      if (one.messageType == "steer") one.clientToolkits.reset();
      sends.push_back(deliverTo(std::move(one), recipient, store));
    }
    auto settling = settleAll(std::move(sends));
    const auto failures = co_await settling;
    std::vector<OutboundRecipient> undelivered;
    std::vector<std::string> reasons;
    std::exception_ptr first;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (!failures[i]) continue;
      if (!first) first = failures[i];
      OutboundRecipient recipient{recipients[i]->id(), nameOf(*recipients[i]), OutboundState::failed,
                                  describeError(failures[i])};
      reasons.push_back(describeRecipient(recipient) + ": " + *recipient.error);
      undelivered.push_back(std::move(recipient));
    }
    // With three recipients and one failure, 1 differs from 3, so the partial branch below reports
    // "reached 2 of 3 recipients". With three failures the first exception goes out as it is.
    if (undelivered.size() == recipients.size() && first) std::rethrow_exception(first);
    if (!undelivered.empty()) {
      std::string text = "The message reached " + std::to_string(recipients.size() - undelivered.size()) + " of " +
                         std::to_string(recipients.size()) + " recipients; not delivered to ";
      for (std::size_t i = 0; i < reasons.size(); ++i) text += (i ? "; " : "") + reasons[i];
      throw ChatPartialDeliveryException(text, std::move(undelivered));
    }
    delivery_.markDelivered(message.id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A cancelled send leaves no delivery entry behind, whereas a failed one stays visible as
  // failed.
  if (errorAs<ChatSendCancelledException>(failure)) {
    delivery_.clear(message.id);
  } else {
    delivery_.markFailed(message.id);
  }
  if (speaks) clearPendingAgentMessage(message.id);
  // The document must not show a message that nobody received.
  if (inserted) async::runGuarded([&] { inserted->deleteElement(); }, "removing an unsent message");
  // Rethrown only after the record, the pending turn and the document have been put in order, so
  // the caller finds them settled.
  std::rethrow_exception(failure);
}

async::Task<void> ChatThreadController::deliverTo(SendArguments arguments, RemoteParticipantPtr recipient,
                                                  bool store) {
  co_await async::bind(lifetime_);
  // Copied out first, because the arguments are moved into the send and the id is still needed to
  // record the outcome.
  const std::string messageId = arguments.message.id;
  std::exception_ptr failure;
  try {
    auto sending = sendMessageToParticipant(std::move(arguments), recipient, store);
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  delivery_.markRecipient(messageId, {recipient->id(), nameOf(*recipient),
                                      failure ? OutboundState::failed : OutboundState::delivered,
                                      failure ? std::optional<std::string>(describeError(failure)) : std::nullopt});
  // Recorded and then passed on: settleAll collects the exception, and runSend decides from all of
  // them how the whole send ended.
  if (failure) std::rethrow_exception(failure);
}

// Can also be called without send, so it repeats the blank and room checks. It touches neither the
// delivery record nor the pending turns; those are kept by its callers.
async::Task<void> ChatThreadController::sendMessageToParticipant(SendArguments arguments, ParticipantPtr recipient,
                                                                 bool store) {
  co_await async::bind(lifetime_);
  const ChatMessage& message = arguments.message;
  if (isBlankMessage(message)) co_return;
  auto& room = requireRoom("Sending a participant message");
  Json body;
  std::string type;
  if (arguments.speaksAgentMessages) {
    const auto content = agentInputContentFromMessage(message);
    // The wire message carries the same id under which runSend stored the pending turn.
    AgentMessageOptions options{.messageId = message.id};
    if (arguments.messageType == "steer") {
      const auto turnId = chatCleanText(arguments.turnId).value_or(message.id);
      body = TurnSteer::create(arguments.threadPath, turnId, content, options)->toJson();
    } else {
      TurnStart::Fields fields;
      fields.threadId = arguments.threadPath;
      fields.content = content;
      fields.mcp = arguments.mcp;
      // An empty list is treated like a missing one, so the field stays unset.
      if (arguments.clientToolkits && !arguments.clientToolkits->empty()) fields.clientToolkits = arguments.clientToolkits;
      body = TurnStart::create(fields, options)->toJson();
    }
    type = kAgentMessage;
  } else {
    Json attachments = Json::array();
    // The inner braces make each attachment an object, giving [{"path": "a.txt"}] for one file.
    for (const auto& path : message.attachments) attachments.push_back({{"path", path}});
    body = Json::object();
    body["path"] = arguments.threadPath;
    body["text"] = message.text;
    body["attachments"] = std::move(attachments);
    body["store"] = store;
    type = arguments.messageType;
  }
  auto sending = room.messaging().sendMessage(std::move(recipient), std::move(type), std::move(body));
  co_await sending;
}

// ---------------------------------------------------------------------------
// The recipient wait

bool ChatThreadController::hasPendingSendWait(std::string_view threadPath) const {
  // Waits are stored by message id but asked for by thread path, and several messages may wait on
  // the same path.
  return std::any_of(waits_.begin(), waits_.end(), [&](const auto& entry) { return entry.second->path() == threadPath; });
}

void ChatThreadController::cancelPendingSend(std::string_view threadPath) {
  // Collected first, because cancelling a wait can lead to forgetWait, which erases from the list
  // that would otherwise be iterated.
  std::vector<PendingSendWaitPtr> matching;
  for (const auto& [id, wait] : waits_) {
    if (wait->path() == threadPath) matching.push_back(wait);
  }
  for (const auto& wait : matching) wait->cancel();
}

// Matches the wait as well as the id: a replaced wait that ends late must not remove the entry of
// its successor. A replaced wait is detached twice, once by the successor and once by its own
// coroutine.
void ChatThreadController::forgetWait(const std::string& messageId, const PendingSendWaitPtr& wait) {
  std::erase_if(waits_, [&](const auto& entry) { return entry.first == messageId && entry.second == wait; });
  wait->detach();
}

async::Task<std::vector<RemoteParticipantPtr>> ChatThreadController::waitForRecipients(
    std::string messageId, std::optional<std::string> recipientName, std::string threadPath, VornDocumentPtr document,
    bool speaksAgentMessages) {
  co_await async::bind(lifetime_);
  auto& room = requireRoom("Waiting for recipients");
  // Sending an id that already waits ends the earlier wait as cancelled. The loop runs over a
  // copy, since forgetWait erases from the original.
  for (const auto& [id, wait] : std::vector(waits_)) {
    if (id == messageId) {
      forgetWait(id, wait);
      wait->cancel();
    }
  }
  auto wait = std::make_shared<PendingSendWait>(threadPath);
  // Entered before the notification, so listeners that ask hasPendingSendWait already get true.
  waits_.emplace_back(messageId, wait);
  setPendingAgentMessageAwaitingOnline(messageId, true);
  notify();

  async::Completer<std::vector<RemoteParticipantPtr>> found;
  // Runs on messaging changes until the result is settled. An exception from the lookup, such as
  // two participants sharing the name, ends the wait instead of escaping into the messaging
  // client's notification.
  auto check = [this, found, recipientName, document, speaksAgentMessages]() mutable {
    if (found.isCompleted()) return;
    try {
      auto recipients = matchingRecipients(recipientName, *document, speaksAgentMessages);
      if (!recipients.empty()) found.tryComplete(std::move(recipients));
    } catch (...) {
      found.tryCompleteError(std::current_exception());
    }
  };
  auto listener = std::make_shared<Subscription>(room.messaging().addListener(check));
  wait->setDetach([listener] { listener->cancel(); });
  // Cancelling and finding recipients race for one completer; whichever comes first decides, and
  // the try variants leave the later one without effect.
  wait->cancellation().listen([found](const async::Future<void>&) mutable {
    found.tryCompleteError(std::make_exception_ptr(ChatSendCancelledException()));
  });
  // Checked once after subscribing: a recipient who appeared before the listener was in place
  // would otherwise go unnoticed until the next messaging change.
  check();

  std::vector<RemoteParticipantPtr> recipients;
  std::exception_ptr failure;
  try {
    auto result = found.future();
    recipients = co_await result;
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs for success, failure and cancel alike, so the messaging listener and the awaiting mark
  // never outlive the wait.
  forgetWait(messageId, wait);
  setPendingAgentMessageAwaitingOnline(messageId, false);
  notify();
  if (failure) std::rethrow_exception(failure);
  co_return recipients;
}

// ---------------------------------------------------------------------------
// Cancel and clear

async::Task<void> ChatThreadController::sendToEach(std::vector<RemoteParticipantPtr> recipients, std::string type,
                                                   Json body, bool concurrently) {
  co_await async::bind(lifetime_);
  // The room is used unchecked here; callers must have passed requireRoom first. An empty
  // recipient list completes without sending anything.
  auto& messaging = room_->messaging();
  // One at a time, a failure stops the loop and the remaining recipients get no message. In the
  // concurrent form below everyone is sent to, and the first failure in recipient order is
  // rethrown once all have settled.
  if (!concurrently) {
    for (const auto& recipient : recipients) {
      auto sending = messaging.sendMessage(recipient, type, body);
      co_await sending;
    }
    co_return;
  }
  std::vector<async::Future<void>> sends;
  for (const auto& recipient : recipients) sends.push_back(messaging.sendMessage(recipient, type, body));
  auto settling = settleAll(std::move(sends));
  const auto failures = co_await settling;
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

async::Task<void> ChatThreadController::cancel(std::string threadPath, VornDocumentPtr document,
                                               std::optional<std::string> agentName, std::optional<std::string> turnId,
                                               bool speaksAgentMessages) {
  co_await async::bind(lifetime_);
  // A wait on this path takes precedence, and the call then sends nothing to the agents.
  if (hasPendingSendWait(threadPath)) {
    cancelPendingSend(threadPath);
    co_return;
  }
  if (!speaksAgentMessages) {
    (void)requireRoom("Canceling a thread");
    auto sending =
        sendToEach(onlineAgents(requireDocument(document), agentName, false), "cancel", Json{{"path", threadPath}}, false);
    co_await sending;
    co_return;
  }
  (void)requireRoom("Canceling an agent turn");
  // Without a turn id there is nothing to name in the interrupt, so the call succeeds silently; a
  // missing room has already raised its error by then.
  if (!turnId || chatTrimmedView(*turnId).empty()) co_return;
  Json body = Json::object();
  body["type"] = std::string(TurnInterrupt::kType);
  body["thread_id"] = threadPath;
  body["turn_id"] = *turnId;
  auto sending =
      sendToEach(getAgentParticipants(requireDocument(document), agentName), kAgentMessage, std::move(body), true);
  co_await sending;
}

// Only sends the request: waiting sends, pending turns and the delivery record of the thread stay
// as they are.
async::Task<void> ChatThreadController::clearThread(std::string threadPath, VornDocumentPtr document,
                                                    std::optional<std::string> agentName, bool speaksAgentMessages) {
  co_await async::bind(lifetime_);
  if (speaksAgentMessages) {
    (void)requireRoom("Clearing an agent thread");
    Json body = Json::object();
    body["type"] = "tandrel.agent.thread.clear";
    body["thread_id"] = threadPath;
    auto sending =
        sendToEach(getAgentParticipants(requireDocument(document), agentName), kAgentMessage, std::move(body), true);
    co_await sending;
    co_return;
  }
  (void)requireRoom("Clearing a thread");
  auto sending =
      sendToEach(onlineAgents(requireDocument(document), agentName, false), "clear", Json{{"path", threadPath}}, false);
  co_await sending;
}

// ---------------------------------------------------------------------------
// The local insert

VornElementPtr ChatThreadController::insertMessage(const ChatMessage& message, VornDocument& document) {
  // Everything that can be missing is checked before the first write, so these errors leave the
  // document unchanged.
  auto& room = requireRoom("Inserting a local message");
  const auto& local = room.localParticipant();
  if (!local) throw StateError("Inserting a local message requires the local participant.");
  const auto lists = document.root()->getElementsByTagName("messages");
  if (lists.empty()) throw StateError("The thread document has no messages element.");
  Json attributes = Json::object();
  attributes["id"] = message.id;
  attributes["text"] = message.text;
  attributes["created_at"] = async::now().toIso8601();
  // A missing name is written as an explicit null, not left out.
  attributes["author_name"] = local->getAttribute("name").value_or(Json(nullptr));
  attributes["author_ref"] = nullptr;
  attributes["role"] = "user";
  auto element = lists.front()->createChildElement("message", attributes);
  try {
    // The file elements are added one by one after the message exists, so a failure midway would
    // leave it with only some of its attachments.
    for (const auto& path : message.attachments) element->createChildElement("file", Json{{"path", path}});
  } catch (...) {
    // Half a message is no message.
    async::runGuarded([&] { element->deleteElement(); }, "removing a half-written message");
    throw;
  }
  // Handed back so that runSend can delete exactly this element when the send fails.
  return element;
}

}  // namespace tandrel::chat
