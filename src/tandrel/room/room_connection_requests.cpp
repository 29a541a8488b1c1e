// Room requests and their "__response__" correlation, one-way sends, the
// room event stream and the participant token getters.

#include "tandrel/room/participant.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/room_connection_support.h"
#include "tandrel/wire/packed_message.h"

#include <utility>

namespace tandrel {

using namespace room_connection_detail;

// Sends room requests through the current protocol and matches each response to its request by
// message id. Awaited requests wait in pendingRequests_ as completers, while one-way requests
// leave only a description in oneWayRequests_, so a late error can still be logged. onResponse
// looks in the first map, then the second, and ignores protocols that are no longer current. Both
// send paths check terminal_ before the weaker disconnected state; sendRequest throws where the
// one-way path logs and returns nullopt. Room status messages become events for listen's
// subscribers.
RoomServerException RoomConnection::disconnectedError() const {
  std::string text = "room connection is disconnected";
  if (auto reason = normaliseReason(protocol_->closeReason())) text += ": " + *reason;
  return RoomServerException(text);
}

void RoomConnection::throwIfDisconnected() const {
  // A connection that has not started yet, or is being restored, passes this check, so its
  // requests still go to the protocol.
  if (started_ && !connected_ && !restoring_) throw disconnectedError();
}

async::Task<ContentPtr> RoomConnection::sendRequest(std::string type, Json json, QByteArray data) {
  co_await async::bind(lifetime_);
  // Checked before the disconnected state, so a closed room reports its own terminal text and
  // reason.
  if (terminal_) throw terminal_->requestError();
  throwIfDisconnected();
  // protocol_ can be replaced while this coroutine is suspended. The copy keeps the id and the
  // send on one protocol and lets the cleanup below detect a replacement.
  auto protocol = protocol_;
  const auto id = protocol->getNextMessageId();
  async::Completer<ContentPtr> pending;
  // Registered before the send, so a response that arrives while the send is still suspended finds
  // its completer.
  pendingRequests_.insert_or_assign(id, pending);
  // A dispose during the send fails `pending` before it is awaited; that
  // failure reaches the caller through the send, so it is not uncaught.
  pending.future().ignore();
  std::exception_ptr failure;
  ContentPtr result;
  try {
    co_await protocol->send(std::move(type), packMessage(json, data), id);
    result = co_await pending.future();
    if (const auto* error = contentAs<ErrorContent>(result)) throw RoomServerException(error->text());
  } catch (...) {
    failure = std::current_exception();
  }
  // No erase is needed on success: onResponse removed the entry before it completed the future.
  if (!failure) co_return result;
  // Ids are unique per protocol; after a replacement the id may be another
  // request's.
  if (protocol == protocol_) pendingRequests_.erase(id);
  std::rethrow_exception(failure);
}

void RoomConnection::failPendingRequests(const RoomServerException& error) {
  // The map is emptied before any completer fails, so a request registered during the loop lands
  // in the fresh map and cannot invalidate the iteration.
  auto pending = std::exchange(pendingRequests_, {});
  for (auto& [id, completer] : pending) completer.tryCompleteError(std::make_exception_ptr(error));
}

void RoomConnection::onResponse(Protocol& protocol, std::uint64_t id, QByteArray payload) {
  // Ids are unique only per protocol, so a late response from a replaced one could otherwise
  // settle an unrelated request with the same id.
  if (!isCurrentProtocol(protocol)) return;
  ContentPtr content;
  try {
    content = unpackContent(std::move(payload));
  } catch (...) {
    // Fail the request at once: nothing else would ever settle it.
    if (auto it = pendingRequests_.find(id); it != pendingRequests_.end()) {
      // Copied out first, because erasing the entry destroys the map's completer.
      auto pending = it->second;
      pendingRequests_.erase(it);
      pending.tryCompleteError(std::current_exception());
      return;
    }
    // No caller waits on a one-way request, so its description is dropped and the unpacking error
    // goes to whoever called onResponse.
    oneWayRequests_.erase(id);
    throw;
  }
  if (auto it = pendingRequests_.find(id); it != pendingRequests_.end()) {
    auto pending = it->second;
    pendingRequests_.erase(it);
    if (const auto* error = contentAs<ErrorContent>(content)) {
      // An error response surfaces as an exception at sendRequest's co_await, carrying the text
      // the room sent.
      pending.tryCompleteError(std::make_exception_ptr(RoomServerException(error->text())));
    } else {
      pending.tryComplete(content);
    }
    return;
  }
  // Success only removes the entry. For an error the stored description is all that tells the log
  // which request failed.
  if (auto it = oneWayRequests_.find(id); it != oneWayRequests_.end()) {
    const std::string description = it->second;
    oneWayRequests_.erase(it);
    if (const auto* error = contentAs<ErrorContent>(content)) {
      log().warning("one-way room request failed for " + description + ": " + error->text());
    }
    return;
  }
  // Reached, for example, when sendRequest's send failed and already erased its id, and the
  // response still arrives.
  log().fine("received a response for a request that is not pending " + std::to_string(id));
}

void RoomConnection::onRoomStatus(Protocol& protocol, std::uint64_t, QByteArray payload) {
  if (!isCurrentProtocol(protocol)) return;
  const Message message = unpackMessage(std::move(payload));
  addEvent(std::make_shared<RoomStatusEvent>(RoomStatusEvent::fromJson(message.header)));
}

// ---- Events and tokens

Subscription RoomConnection::listen(std::function<void(const RoomEventPtr&)> onEvent) const {
  return events_.stream().listen(std::move(onEvent));
}

void RoomConnection::addEvent(RoomEventPtr event) { events_.add(std::move(event)); }

// An empty token and one that cannot be parsed both give nullopt, so callers cannot tell the two
// apart.
std::optional<ParticipantToken> RoomConnection::participantToken() const {
  const std::string& token = protocol_->token();
  if (token.empty()) return std::nullopt;
  try {
    return ParticipantToken::fromJwt(token);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ApiScope> RoomConnection::apiGrant() const {
  auto token = participantToken();
  if (!token) return std::nullopt;
  return token->getApiGrant();
}

// ---- One-way sends

std::optional<std::uint64_t> RoomConnection::sendProtocolNowait(QByteArray payload, const std::string& description,
                                                            const std::string& type, bool expectResponse) {
  if (terminal_) {
    log().fine("skipping " + description + " because the room is closed: " + terminal_->requestText());
    return std::nullopt;
  }
  if (started_ && !connected_ && !restoring_) {
    log().fine("skipping " + description + " while room is disconnected");
    return std::nullopt;
  }
  const auto id = protocol_->getNextMessageId();
  // Recorded before the send, as in sendRequest. Without expectResponse, a response with this id
  // ends at the "not pending" log line in onResponse.
  if (expectResponse) oneWayRequests_.insert_or_assign(id, description);
  try {
    protocol_->sendNowait(type, std::move(payload), id);
  } catch (...) {
    // Harmless when nothing was recorded, since erasing an absent key does nothing.
    oneWayRequests_.erase(id);
    const auto error = describeError(std::current_exception());
    // A failure caused by the room closing is expected and logged quietly; otherwise it is a
    // warning.
    if (isClosed()) {
      log().fine("skipping " + description + " because the room is closed: " + error);
    } else {
      log().warning("unable to queue " + description + ": " + error);
    }
    return std::nullopt;
  }
  // An id means only that sendNowait did not throw; the room may still answer with an error.
  return id;
}

std::optional<std::uint64_t> RoomConnection::sendRoomRequestNowait(const Json& json, const QByteArray& data,
                                                               const std::string& description) {
  return sendProtocolNowait(packMessage(json, data), description, "room.invoke_tool", true);
}

std::optional<std::uint64_t> RoomConnection::sendLocalAttributesNowait(const Json& attributes) {
  return sendProtocolNowait(packMessage(attributes), "local participant attribute update", "set_attributes");
}

std::optional<std::uint64_t> RoomConnection::resendLocalAttributesNowait() {
  // nullopt here also means there was nothing to resend, not just that sending failed.
  if (!localParticipant_ || localParticipant_->attributes().empty()) return std::nullopt;
  return sendLocalAttributesNowait(Json(localParticipant_->attributes()));
}

// ---- The messaging client's waits

void RoomConnection::raiseIfTerminalForMessages() const {
  if (terminal_) throw terminal_->messageSendError();
}

async::Task<void> RoomConnection::waitUntilConnectedForMessages() {
  co_await async::bind(lifetime_);
  // A wake-up says only that something changed, so every condition is tested again. No suspension
  // point lies between these tests and the wait() call below.
  while (!connected_) {
    if (terminal_) throw terminal_->messageSendError();
    // Covers a room that has closed without terminal_ being set; the reason then comes from the
    // protocol, trimmed.
    if (roomClosed_.isCompleted()) {
      std::string text = "room connection closed before message send completed";
      if (auto reason = normaliseReason(protocol_->closeReason())) text += ": " + *reason;
      throw RoomServerException(text);
    }
    auto changed = connectionChanged_.wait();
    co_await changed;
  }
}

}  // namespace tandrel
