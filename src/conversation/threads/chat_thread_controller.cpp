/*
 * Holds the state behind a thread's composer: pending turns, the enabled toolkit and connectors,
 * the listening flag, attachments and scrolling. handleAgentMessage() translates agent messages
 * into calls on the pending turns, whose mark methods move an entry from awaiting acceptance to
 * awaiting application and whose clear methods remove it. Changes reach listeners through
 * notify(), which falls silent once dispose() has begun. dispose() also fails the sends still in
 * progress and ends the lifetime that deferred work checks.
 */
#include "conversation/threads/chat_thread_controller.h"

#include "conversation/attachments/file_upload.h"
#include "conversation/elements/chat_internal.h"
#include "core/errors.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>

namespace tandrel::chat {

// The room may be null; requireRoom() then throws a StateError that names the action needing it.
ChatThreadController::ChatThreadController(RoomClient* room, async::FrameScheduler& frames)
    : room_(room), frames_(frames) {
  composerListener_ = composerText_.addListener([this] { notify(); });
}

ChatThreadController::~ChatThreadController() { dispose(); }

RoomClient& ChatThreadController::requireRoom(std::string_view action) const {
  if (!room_) throw StateError(std::string(action) + " requires a room.");
  return *room_;
}

void ChatThreadController::notify() {
  if (!disposed_) notifyListeners();
}

// ---------------------------------------------------------------------------
// Scrolling

void ChatThreadController::scrollThreadToBottom(bool animated) {
  // Runs after the frame, when the controller may be gone or no scroll position attached, so both
  // are checked inside the callback. The bottom of the thread is the minimum extent, not the
  // maximum.
  frames_.addPostFrameCallback([this, alive = lifetime_.weak(), animated] {
    if (alive.expired()) return;
    auto* position = threadScroll_.position();
    if (!position) return;
    if (animated) {
      position->animateTo(position->minScrollExtent(), kScrollDuration, ScrollCurve::easeOut);
    } else {
      position->jumpTo(position->minScrollExtent());
    }
  });
}

void ChatThreadController::resetThreadScrollPosition() {
  if (auto* position = threadScroll_.position()) position->jumpTo(position->minScrollExtent());
}

// ---------------------------------------------------------------------------
// Pending turns

PendingAgentMessage* ChatThreadController::findPending(std::string_view id) {
  // The result points into pending_, so it is valid only until an entry is added or removed.
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& m) { return m.id == id; });
  return it == pending_.end() ? nullptr : &*it;
}

const PendingAgentMessage* ChatThreadController::pendingAgentMessage(std::string_view id) const {
  return const_cast<ChatThreadController*>(this)->findPending(id);
}

void ChatThreadController::markPendingAgentMessage(PendingAgentMessage message) {
  // A message with nothing to show is dropped even if an entry with its id exists; that entry then
  // stays as it was.
  if (!message.hasVisibleContent()) return;
  // A known id is replaced in place, so the turn keeps its position among the pending ones.
  if (auto* existing = findPending(message.id)) {
    *existing = std::move(message);
  } else {
    pending_.push_back(std::move(message));
  }
  notify();
}

void ChatThreadController::markPendingAgentMessageAccepted(std::string_view id) {
  if (chatTrimmedView(id).empty()) return;
  auto* entry = findPending(id);
  // Only the first acceptance counts. A repeat finds awaitingAcceptance false and returns, so an
  // entry already applied does not fall back to awaiting application.
  if (!entry || !entry->awaitingAcceptance) return;
  entry->awaitingAcceptance = false;
  entry->awaitingApplication = true;
  entry->awaitingAgentOnline = false;
  notify();
}

void ChatThreadController::markPendingAgentMessageApplied(std::string_view id) {
  if (chatTrimmedView(id).empty()) return;
  auto* entry = findPending(id);
  if (!entry || !entry->awaitingApplication) return;
  // A steer's entry is removed once applied, and the pointer must not be used after that. Any
  // other turn's entry stays, no longer awaiting application, until its id or its thread is
  // cleared.
  if (entry->isSteer()) {
    std::erase_if(pending_, [&](const auto& m) { return m.id == id; });
  } else {
    entry->awaitingApplication = false;
  }
  notify();
}

void ChatThreadController::setPendingAgentMessageAwaitingOnline(std::string_view id, bool awaiting) {
  if (chatTrimmedView(id).empty()) return;
  auto* entry = findPending(id);
  if (!entry || entry->awaitingAgentOnline == awaiting) return;
  entry->awaitingAgentOnline = awaiting;
  notify();
}

void ChatThreadController::clearPendingAgentMessage(std::string_view id) {
  if (chatTrimmedView(id).empty()) return;
  if (std::erase_if(pending_, [&](const auto& m) { return m.id == id; })) notify();
}

void ChatThreadController::clearPendingAgentMessagesForThread(std::string_view threadPath) {
  if (chatTrimmedView(threadPath).empty() || pending_.empty()) return;
  if (std::erase_if(pending_, [&](const auto& m) { return m.path == threadPath; })) notify();
}

std::vector<PendingAgentMessage> ChatThreadController::pendingAgentMessagesForPath(std::string_view threadPath) const {
  std::vector<PendingAgentMessage> out;
  std::copy_if(pending_.begin(), pending_.end(), std::back_inserter(out),
               [&](const auto& m) { return m.path == threadPath; });
  return out;
}

void ChatThreadController::handleAgentMessage(const AgentMessage& message) {
  const std::string_view type = message.type();
  std::optional<std::string> source;
  if (const auto* accepted = message.as<TurnStartAccepted>()) {
    source = accepted->sourceMessageId();
  } else if (const auto* rejected = message.as<TurnStartRejected>()) {
    source = rejected->sourceMessageId();
  } else if (const auto* steerRejected = message.as<TurnSteerRejected>()) {
    source = steerRejected->sourceMessageId();
  } else if (message.is<TurnStarted>() || message.is<TurnSteered>()) {
    source = message.as<TurnInterruptAccepted>()->sourceMessageId();
  }
  const auto* threadMessage = message.as<AgentThreadMessage>();
  const std::string path = threadMessage ? chatTrimmed(threadMessage->threadId()) : std::string();

  if (type == TurnStart::kType || type == TurnSteer::kType) {
    if (!threadMessage) return;
    auto pending = PendingAgentMessage::fromTurnInputMessage(*threadMessage);
    if (!chatTrimmedView(pending.path).empty()) markPendingAgentMessage(std::move(pending));
  } else if (type == TurnStartAccepted::kType || type == TurnSteerAccepted::kType) {
    // With a known entry, the acceptance only moves its flags. Otherwise an accepted start is
    // rebuilt from the message itself, so a turn this controller did not hold still appears if it
    // has a path and visible content.
    if (source && findPending(*source)) {
      markPendingAgentMessageAccepted(*source);
    } else if (const auto* accepted = message.as<TurnStartAccepted>()) {
      auto pending = PendingAgentMessage::fromAcceptedMessage(*accepted);
      if (!chatTrimmedView(pending.path).empty() && pending.hasVisibleContent()) {
        markPendingAgentMessage(std::move(pending));
      }
    }
  } else if (type == TurnStarted::kType || type == TurnSteered::kType) {
    if (source) markPendingAgentMessageApplied(*source);
  } else if (type == TurnStartRejected::kType || type == TurnSteerRejected::kType) {
    if (source) clearPendingAgentMessage(*source);
    delivery_.markFailed(source.value_or(""));
  } else if (type == TurnEnded::kType || type == ThreadCleared::kType) {
    // Takes every entry with this path, whatever its flags say; entries of other threads stay.
    clearPendingAgentMessagesForThread(path);
  }
}

// ---------------------------------------------------------------------------
// MCP and listening

bool ChatThreadController::toggleToolkit() {
  const std::string name(kMcpToolkit);
  // erase() returns 0 when the toolkit was off, and only then is it inserted, so one call flips
  // the state.
  if (!enabledToolkits_.erase(name)) enabledToolkits_.insert(name);
  notify();
  return isToolkitEnabled();
}

std::vector<Connector> ChatThreadController::selectedMcpConnectors() const {
  std::vector<Connector> out;
  for (const auto& [key, connector] : selectedConnectors_) out.push_back(connector);
  return out;
}

bool ChatThreadController::isMcpConnectorSelected(const Connector& connector) const {
  const auto key = connectorSelectionKey(connector);
  return std::any_of(selectedConnectors_.begin(), selectedConnectors_.end(),
                     [&](const auto& entry) { return entry.first == key; });
}

void ChatThreadController::setMcpConnectorSelected(const Connector& connector, bool selected) {
  const auto key = connectorSelectionKey(connector);
  const auto it = std::find_if(selectedConnectors_.begin(), selectedConnectors_.end(),
                               [&](const auto& entry) { return entry.first == key; });
  if (selected) {
    // A connector already selected is overwritten in place, so its newer details are kept and its
    // position stays; listeners are told even then. Deselecting one that is not selected tells
    // nobody.
    if (it == selectedConnectors_.end()) {
      selectedConnectors_.emplace_back(key, connector);
    } else {
      it->second = connector;
    }
    notify();
  } else if (it != selectedConnectors_.end()) {
    selectedConnectors_.erase(it);
    notify();
  }
}

void ChatThreadController::setListening(bool listening) {
  if (listening_ == listening) return;
  listening_ = listening;
  notify();
}

// ---------------------------------------------------------------------------
// Clearing and disposal

void ChatThreadController::clear() {
  for (auto& attached : attachments_) {
    // Cancelled before the attachment is dropped, so an upload that carries on no longer reports
    // to this controller.
    attached.listener.cancel();
    // A failure its chip showed is handled; uploads still running go on,
    // and a later failure of theirs nobody has seen.
    auto* upload = dynamic_cast<TandrelFileUpload*>(attached.attachment.get());
    if (upload && upload->status() == UploadStatus::failed) upload->markHandled();
  }
  composerText_.clear();
  attachments_.clear();
  notify();
}

void ChatThreadController::dispose() {
  if (disposed_) return;
  // Set first, so anything below that leads to notify() reaches no listener, and a second
  // dispose() returns at once.
  disposed_ = true;
  composerListener_.cancel();
  // Sends still waiting or running fail as cancelled now; their coroutines
  // stop with the lifetime, so nothing they would do later happens.
  auto waits = std::move(waits_);
  // The member is emptied before the waits are cancelled, so code that a cancel sets off finds no
  // entry left to touch. The explicit clear() matters because a moved-from container has no
  // guaranteed content. The running sends are handled the same way.
  waits_.clear();
  for (auto& [id, wait] : waits) wait->cancel();
  auto sends = std::move(runningSends_);
  runningSends_.clear();
  for (auto& [key, result] : sends) result.tryCompleteError(std::make_exception_ptr(ChatSendCancelledException()));
  lifetime_.end();
  threadScroll_.dispose();
  composerText_.dispose();
  delivery_.dispose();
  for (auto& attached : attachments_) {
    attached.listener.cancel();
    // Unlike clear(), this marks uploads as handled whatever their status, because this controller
    // will show no later failure.
    if (auto* upload = dynamic_cast<TandrelFileUpload*>(attached.attachment.get())) upload->markHandled();
    attached.attachment->dispose();
  }
  attachments_.clear();
}

}  // namespace tandrel::chat
