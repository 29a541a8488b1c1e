/*
 * Keeps one WebSocket to the agent alive. Both start and the reconnect timer lead into connect,
 * which opens a channel, listens to it and hands decoded binary frames to handleAgentMessage; a
 * lost channel goes through handleSocketDisconnected and scheduleReconnect back to connect. The
 * shared state is channel_: socket callbacks carry a raw pointer and act only while it still
 * equals channel_. A stop bumps generation_, which tells an attempt still waiting that its result
 * no longer counts.
 */
#include "tandrel_agents/chat/chat_client_websocket.h"

#include "async/event_loop.h"
#include "core/errors.h"
#include "tandrel/common/token_transport.h"
#include "tandrel_agents/chat/chat_text.h"

#include <algorithm>
#include <cstring>

namespace tandrel {

namespace {

using namespace std::chrono_literals;

constexpr async::Duration kReconnectBase = 1s;
constexpr async::Duration kReconnectCap = 10s;
// A closing handshake code that says the frame could not be taken.
constexpr int kCloseUnsupportedData = 1003;
// What a connection that ended without a close frame (or with one without a
// code) reads as.
constexpr int kCloseAbnormal = 1006;
constexpr int kCloseNoStatus = 1005;

// RFC 7230 token characters: what a subprotocol may be made of.
bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // strchr also finds the terminating zero of the list, so '\0' has to be ruled out first or it
  // would pass as a token character.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Code 1001 with reason "bye" gives "code=1001: bye", and without a reason "code=1001". An empty
// reason counts as none.
std::string socketCloseReason(std::optional<int> code, const std::optional<std::string>& reason) {
  const bool hasReason = reason && !reason->empty();
  if (code && hasReason) return "code=" + std::to_string(*code) + ": " + *reason;
  if (code) return "code=" + std::to_string(*code);
  if (hasReason) return *reason;
  return "websocket closed";
}

}  // namespace

WebSocketChatClient::WebSocketChatClient(std::optional<std::string> participantName, std::string jwt, QUrl agentUrl)
    : WebSocketChatClient(std::move(participantName), std::move(jwt), std::move(agentUrl), Options{}) {}

WebSocketChatClient::WebSocketChatClient(std::optional<std::string> participantName, std::string jwt, QUrl agentUrl,
                                         Options options)
    : participantName_(std::move(participantName)),
      jwt_(std::move(jwt)),
      agentUrl_(std::move(agentUrl)),
      options_(options) {}

WebSocketChatClient::~WebSocketChatClient() {
  // The timer and the subscription hold callbacks that capture this, so both are cancelled before
  // the members go away.
  reconnectTimer_.cancel();
  subscription_.cancel();
  channel_.reset();
}

std::vector<std::string> WebSocketChatClient::resolvedProtocols() const {
  std::vector<std::string> protocols{kMessagePackProtocol};
  auto token = chatTrimmed(jwt_);
  if (!token.empty()) protocols.push_back(kTokenProtocolPrefix + token);
  return protocols;
}

async::Duration WebSocketChatClient::reconnectDelay(std::int64_t attempt) {
  // The clamp keeps the shift count valid for a negative or very large attempt. Attempt 3 gives 1
  // s * 8 = 8 s; attempt 4 would give 16 s and is cut to 10 s, so stopping at 6 doublings changes
  // no result.
  const auto doublings = std::clamp<std::int64_t>(attempt, 0, 6);
  return std::min<async::Duration>(kReconnectBase * (std::int64_t(1) << doublings), kReconnectCap);
}

async::Duration WebSocketChatClient::nextReconnectDelay() { return reconnectDelay(reconnectAttempt_++); }

// ---------------------------------------------------------------------------
// Connecting

void WebSocketChatClient::checkSafeToConnect() const {
  if (agentUrl_.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(agentUrl_.host())) {
    throw ArgumentError("agentUrl",
                        "refusing to send the agent token over unencrypted ws:// to " +
                            agentUrl_.host().toStdString() + "; the agent address must use wss://",
                        agentUrl_.toString().toStdString());
  }
  auto token = chatTrimmed(jwt_);
  // An empty token passes, since all_of holds for an empty range; resolvedProtocols then offers no
  // token protocol. Both trim the token the same way, so what is checked here is what gets
  // offered.
  if (!std::all_of(token.begin(), token.end(), isTokenChar)) {
    throw ArgumentError("jwt", "the agent token cannot be offered as a WebSocket subprotocol");
  }
}

async::Task<void> WebSocketChatClient::start() {
  co_await async::bind(lifetime());
  started_ = true;
  stopping_ = false;
  if (!channel_ && !connecting_) co_await connect(false);
}

async::Task<void> WebSocketChatClient::connect(bool reconnection) {
  co_await async::bind(lifetime());
  // Checked again here because the timer can fire after a start call has already connected or
  // begun to connect. A second attempt would overwrite channel_.
  if (channel_ || connecting_ || !started_ || stopping_) co_return;
  connecting_ = true;
  const auto generation = generation_;
  // The attempt does not own the connection: when the client drops it (stop,
  // destruction) the wait ends with it.
  std::weak_ptr<WebSocketConnection> attempt;
  // The exception is kept rather than handled in the catch block, so that success and failure both
  // pass the generation check first.
  std::exception_ptr failure;
  try {
    // Inside the try, so a refused address or token is recorded and published like any other
    // failed connection, but before a channel exists.
    checkSafeToConnect();
    WebSocketConnectOptions connectOptions;
    connectOptions.subprotocols = resolvedProtocols();
    connectOptions.maxIncomingMessageSize = std::int64_t(options_.limits.maxFrameBytes) * 2;
    // Stored before the wait, so that a stop during the handshake finds the channel and can close
    // it.
    channel_ = connectWebSocketChannel(agentUrl_, std::move(connectOptions));
    attempt = channel_;
    auto opened = channel_->opened();
    co_await opened;
  } catch (...) {
    failure = std::current_exception();
  }
  // After a stop, connecting_ and channel_ may already belong to a newer start. An attempt begun
  // in generation 0 that wakes in generation 1 must therefore leave both alone.
  if (generation != generation_) {
    // Stopped meanwhile: stop took and closed the channel.
    if (failure && !reconnection) std::rethrow_exception(failure);
    co_return;
  }
  // Null when the attempt failed before a channel was made, or when the channel has been dropped
  // and released since.
  auto channel = attempt.lock();
  if (!failure && (!channel || channel != channel_)) {
    failure = std::make_exception_ptr(StateError("the connection went away while it was being made"));
  }
  if (failure) {
    if (channel && channel_ == channel) channel_.reset();
    if (channel) retire(std::move(channel));
    lastError_ = failure;
    connecting_ = false;
    // A first connection reports its failure to the caller of start and is not retried. A
    // reconnection has no caller to tell, so it schedules the next try instead.
    if (!reconnection || stopping_) {
      emitConnectionStatus("Chat websocket connection failed", "disconnected", describeError(failure));
      if (!reconnection) std::rethrow_exception(failure);
      co_return;
    }
    scheduleReconnect(describeError(failure));
    co_return;
  }

  // A raw pointer serves only for comparison, so the handlers don't keep the connection alive.
  const WebSocketConnection* current = channel.get();
  // A new connection may be allocated at the address of an old one. A leftover pointer would then
  // make onData skip all its frames.
  undecodable_ = nullptr;
  subscription_ = channel->messages().listen(
      [this, current](const WebSocketMessage& frame) { onData(current, frame); },
      [this, current](std::exception_ptr error) {
        if (current != channel_.get()) return;
        lastError_ = error;
        handleSocketDisconnected(current, describeError(error));
      },
      [this, current] {
        if (current != channel_.get()) return;
        handleSocketDisconnected(current, {});
      });
  connecting_ = false;
  lastError_ = nullptr;
  closeCode_.reset();
  closeReason_.reset();
  if (reconnection) {
    emitConnectionStatus("Chat websocket reconnected", "reconnected");
    co_await reopenOpenSessions();
  } else {
    emitConnectionStatus("Chat websocket connected", "connected");
  }
  // Reset only after the sessions are reopened: a connection lost during that wait gets the next
  // longer delay instead of starting again at 1 s.
  reconnectAttempt_ = 0;
  notifyListeners();
}

void WebSocketChatClient::scheduleReconnect(const std::string& reason) {
  // At most one reconnection is pending. The test comes before nextReconnectDelay, so a call that
  // is turned away doesn't use up a step of the delay.
  if (reconnectTimer_.isActive() || !started_ || stopping_) return;
  const auto delay = nextReconnectDelay();
  emitConnectionStatus("Chat websocket disconnected; reconnecting", "reconnecting", reason, delay);
  reconnectTimer_ = async::Timer::singleShot(delay, [this] { async::detach(connect(true)); });
}

void WebSocketChatClient::handleSocketDisconnected(const WebSocketConnection* channel, const std::string& reason) {
  // Makes a second report of the same loss harmless, since channel_ is empty by then. Without the
  // null test, a null channel would match that empty channel_.
  if (!channel || channel != channel_.get()) return;
  if (auto code = channel->closeCode()) {
    closeCode_ = code;
  } else {
    closeCode_ = channel->closeFrameReceived() ? kCloseNoStatus : kCloseAbnormal;
  }
  closeReason_ = channel->closeReason();
  const std::string why = reason.empty() ? socketCloseReason(closeCode_, closeReason_) : reason;
  // channel_ must be empty before the reconnection is scheduled, because connect returns at once
  // while it is set. The close code and reason were read above, while the channel was still held.
  auto dropped = std::move(channel_);
  channel_.reset();
  subscription_.cancel();
  retire(std::move(dropped));
  if (started_ && !stopping_) scheduleReconnect(why);
  notifyListeners();
}

void WebSocketChatClient::retire(std::shared_ptr<WebSocketConnection> channel) {
  // Not destroyed inside one of its own callbacks.
  async::scheduleMicrotask([channel = std::move(channel)] {});
}

// ---------------------------------------------------------------------------
// Frames

void WebSocketChatClient::onData(const WebSocketConnection* channel, const WebSocketMessage& frame) {
  // After an undecodable frame channel_ stays set until the socket reports its end, so the frames
  // that still arrive in between are dropped here.
  if (channel != channel_.get() || channel == undecodable_ || frame.isText) return;
  try {
    // Handling runs in the same try as decoding, so an exception that leaves handleAgentMessage
    // also closes the connection.
    handleAgentMessage(agentMessageFromMessagePack(frame.data, options_.limits));
  } catch (...) {
    lastError_ = std::current_exception();
    emitConnectionStatus("Chat websocket message could not be decoded", "disconnected", describeError(lastError_));
    // Its end schedules the reconnection.
    undecodable_ = channel;
    if (channel_) channel_->close(kCloseUnsupportedData);
  }
}

async::Task<void> WebSocketChatClient::sendAgentMessage(AgentMessagePtr message, std::optional<QByteArray> attachment) {
  if (attachment) throw UnsupportedError("WebSocketChatClient does not support binary attachments yet.");
  if (!channel_) throw StateError(closedMessage());
  channel_->sendBinary(agentMessageToMessagePack(*message));
  co_return;
}

std::string WebSocketChatClient::closedMessage() const {
  // The stored error wins over the close code. A socket that ended without an error or a close
  // frame reads "chat websocket is closed (code=1006)".
  if (lastError_) return "chat websocket is closed: " + describeError(lastError_);
  if (closeCode_) return "chat websocket is closed (code=" + std::to_string(*closeCode_) + ")";
  if (closeReason_ && !chatTrimmedView(*closeReason_).empty()) return "chat websocket is closed: " + *closeReason_;
  return "chat websocket is closed";
}

// ---------------------------------------------------------------------------
// Stopping

async::Task<void> WebSocketChatClient::stop() {
  started_ = false;
  stopping_ = true;
  // Makes an attempt that is still waiting give up its result. With connecting_ cleared as well, a
  // new start needn't wait for it.
  ++generation_;
  connecting_ = false;
  reconnectTimer_.cancel();
  // Taken out of channel_ and unsubscribed before close is called, so that this closing isn't
  // treated as a lost connection and reconnected.
  auto channel = std::move(channel_);
  channel_.reset();
  subscription_.cancel();
  if (channel) {
    channel->close();
    retire(std::move(channel));
  }
  failPendingThreadStarts();
  emitConnectionStatus("Chat websocket disconnected", "disconnected", "client_stopped");
  stopping_ = false;
  notifyListeners();
  co_return;
}

}  // namespace tandrel
