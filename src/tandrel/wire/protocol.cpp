/*
 * Splits typed messages into frames for a channel and joins received frames into messages for
 * handlers. Outgoing messages go through one queue, or straight to the channel when nothing waits,
 * and writing_ keeps one message's frames together. Incoming frames pass through onDataReceived,
 * which checks order and size and gives a finished message to dispatch. start() may be called
 * once, and messages sent earlier wait for it. The ways of ending a live protocol record the first
 * cause, fail the queue and complete closeSignal_. Callbacks hold a weak lifetime pointer, so they
 * do nothing after destruction.
 */
#include "tandrel/wire/protocol.h"

#include "async/uncaught.h"
#include "core/text_codec.h"
#include "tandrel/wire/websocket_channel.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace tandrel {

namespace {

// A header frame has 8 bytes of id, 4 of index (zero), 4 of chunk count, then the type text. A
// data frame has the id, 4 bytes of index counted from 1, then its slice.
constexpr qsizetype kHeaderFrameSize = 16;
constexpr qsizetype kDataFrameHeaderSize = 12;

std::uint64_t readId(const char* p) {
  auto* u = reinterpret_cast<const uchar*>(p);
  return (std::uint64_t(qFromBigEndian<quint32>(u)) << 32) | qFromBigEndian<quint32>(u + 4);
}

std::int32_t readInt32(const char* p) { return qFromBigEndian<qint32>(reinterpret_cast<const uchar*>(p)); }

void writeId(char* p, std::uint64_t id) {
  qToBigEndian(quint32(id >> 32), p);
  qToBigEndian(quint32(id & 0xffffffffu), p + 4);
}

std::exception_ptr closedError() { return std::make_exception_ptr(StateError("protocol is closed")); }

// The bytes of `frame` from `offset` on, sharing its buffer: the tail runs to
// the buffer's end, so it is terminated as every QByteArray is. Raw data
// (not owned by the array) is copied.
QByteArray frameTail(const QByteArray& frame, qsizetype offset) {
  QByteArray tail = frame;
  auto& data = tail.data_ptr();
  if (!data.d_ptr()) return frame.sliced(offset);
  data.ptr += offset;
  data.size -= offset;
  return tail;
}

}  // namespace

std::string toString(ProtocolCloseKind kind) {
  switch (kind) {
    case ProtocolCloseKind::client: return "ProtocolCloseKind.client";
    case ProtocolCloseKind::server: return "ProtocolCloseKind.server";
    case ProtocolCloseKind::error: return "ProtocolCloseKind.error";
  }
  return "ProtocolCloseKind.error";
}

// An absent or empty reason falls back to the status text. The base is built before reason_, so
// the parameter is still intact when its text is read.
ProtocolCloseException::ProtocolCloseException(int code, std::optional<std::string> reason)
    : Error(reason && !reason->empty() ? *reason : "connection closed with status " + std::to_string(code)),
      code_(code),
      reason_(std::move(reason)) {}

Protocol::Protocol(std::unique_ptr<ProtocolChannel> channel, ProtocolLimits limits)
    : channel_(std::move(channel)), limits_(limits) {}

// The lifetime ends first, so a pending flush or channel callback does nothing from here on.
// Waiting senders are failed rather than left with futures that never complete.
Protocol::~Protocol() {
  lifetime_.end();
  auto queued = std::move(queue_);
  for (auto& message : queued) message.sent.tryCompleteError(closedError());
  closeSignal_.tryComplete(ProtocolEnd{});
}

void ProtocolChannel::sendFrame(QByteArrayView head, QByteArrayView body) {
  // A channel that kept the last frame shares the buffer: start a new one
  // rather than copy the old bytes into it.
  if (!joined_.isDetached()) joined_ = QByteArray();
  joined_.resize(head.size() + body.size());
  char* out = joined_.data();
  std::memcpy(out, head.data(), size_t(head.size()));
  if (!body.isEmpty()) std::memcpy(out + head.size(), body.data(), size_t(body.size()));
  sendData(joined_);
}

// Both ending callbacks record the cause, shut down and complete the close signal before telling
// the caller, who therefore finds the protocol already closed.
void Protocol::start(std::function<void()> onDone, std::function<void(std::exception_ptr)> onError) {
  if (started_) throw StateError("protocol already started");
  if (closed_) throw StateError("protocol is closed");
  started_ = true;
  std::weak_ptr<char> alive = lifetime_.weak();
  channel_->start(
      [this, alive](const QByteArray& frame) {
        if (!alive.expired()) onDataReceived(frame);
      },
      [this, alive, onDone = std::move(onDone)] {
        if (alive.expired()) return;
        recordClose(ProtocolCloseKind::server, {});
        shutdown();
        closeSignal_.tryComplete(ProtocolEnd{});
        if (onDone) onDone();
      },
      [this, alive, onError = std::move(onError)](std::exception_ptr error) {
        if (alive.expired()) return;
        recordClose(ProtocolCloseKind::error, describeError(error));
        shutdown();
        closeSignal_.tryComplete(ProtocolEnd{error});
        if (onError) onError(error);
      });
  // scheduleFlush does nothing before the start, so messages queued until then are written here.
  flushQueue();
}

void Protocol::checkCanSend(qsizetype payloadSize) const {
  // The stored write error comes first, so later senders get the original cause instead of the
  // general "protocol is closed".
  if (sendError_) std::rethrow_exception(sendError_);
  if (closed_) std::rethrow_exception(closedError());
  // The chunk count travels as a signed 32-bit number, so a longer payload could not be announced.
  if (payloadSize > qsizetype(std::numeric_limits<std::int32_t>::max()) * kChunkSize) {
    throw RangeError("payload of " + std::to_string(payloadSize) + " bytes needs more than 2^31 - 1 chunks");
  }
}

ProtocolMessage& Protocol::enqueue(std::string type, QByteArray payload, std::uint64_t id) {
  ProtocolMessage& message = queue_.emplace_back();
  message.id = id;
  message.payload = std::move(payload);
  message.type = std::move(type);
  return message;
}

// Refusals arrive in the returned future, where sendNowait throws them. Success means the channel
// took every frame, not that the peer received them.
async::Future<void> Protocol::send(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  try {
    checkCanSend(payload.size());
    const std::uint64_t messageId = id ? *id : getNextMessageId();
    // Written on the loop's next turn, not now: a close before then fails it
    // rather than leave it reported sent to a connection that drops it.
    auto sent = enqueue(std::move(type), std::move(payload), messageId).sent.future();
    scheduleFlush();
    return sent;
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
}

std::uint64_t Protocol::sendNowait(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  checkCanSend(payload.size());
  const std::uint64_t messageId = id ? *id : getNextMessageId();
  // Nobody waits for this one, so with nothing queued before it, it is
  // written now; a failure is not news to anyone (it ends the protocol,
  // which is news enough).
  if (canWriteNow()) {
    writeNow(messageId, type, payload);
  } else {
    enqueue(std::move(type), std::move(payload), messageId).sent.future().ignore();
    scheduleFlush();
  }
  return messageId;
}

void Protocol::scheduleFlush() {
  if (!started_ || flushScheduled_) return;
  // One microtask serves a whole burst: three sends in one turn schedule a single flush that
  // writes all three.
  flushScheduled_ = true;
  async::scheduleMicrotask([this, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    flushScheduled_ = false;
    flushQueue();
  });
}

// While writing_ is set, a nested flushQueue returns at once and shutdown leaves the queue alone,
// so after a failed write this method must fail the queued messages itself.
bool Protocol::writeNow(std::uint64_t id, const std::string& type, const QByteArray& payload) {
  writing_ = true;
  const bool written = writeOrFail(id, type, payload);
  if (!written) failQueued(sendError_);
  writing_ = false;
  // What the channel sent meanwhile waited behind this message.
  if (!queue_.empty()) flushQueue();
  return written;
}

// Turns an exception from the channel into false and the end of the protocol. sendError_ is set
// first, so a send attempted once the close is known fails with this cause.
bool Protocol::writeOrFail(std::uint64_t id, const std::string& type, const QByteArray& payload) {
  try {
    writeFrames(id, type, payload);
    return true;
  } catch (...) {
    auto error = std::current_exception();
    sendError_ = error;
    recordClose(ProtocolCloseKind::error, describeError(error));
    shutdown();
    closeSignal_.tryComplete(ProtocolEnd{error});
    return false;
  }
}

// Messages leave in queue order without interleaved frames: a call made during a write returns,
// and the running loop picks up what was added.
void Protocol::flushQueue() {
  if (writing_ || !started_) return;
  writing_ = true;
  while (!queue_.empty()) {
    auto message = std::move(queue_.front());
    queue_.pop_front();
    // Tested in each round, because the protocol may be closed while the loop is still working
    // through the queue.
    if (closed_) {
      message.sent.tryCompleteError(sendError_ ? sendError_ : closedError());
      continue;
    }
    if (!writeOrFail(message.id, message.type, message.payload)) {
      message.sent.tryCompleteError(sendError_);
      failQueued(sendError_);
      break;
    }
    message.sent.tryComplete();
  }
  writing_ = false;
}

void Protocol::writeFrames(std::uint64_t id, const std::string& type, const QByteArray& payload) {
  const qsizetype length = payload.size();
  // Rounds up: kChunkSize + 1 bytes make two chunks, the second of 1 byte. An empty payload makes
  // none, so only the header frame is sent.
  const auto count = std::int32_t((length + kChunkSize - 1) / kChunkSize);

  char head[kHeaderFrameSize];
  writeId(head, id);
  qToBigEndian(qint32(0), head + 8);
  qToBigEndian(qint32(count), head + 12);
  channel_->sendFrame(QByteArrayView(head, kHeaderFrameSize), QByteArrayView(type.data(), qsizetype(type.size())));

  const char* source = payload.constData();
  for (std::int32_t k = 1; k <= count; ++k) {
    const qsizetype offset = qsizetype(k - 1) * kChunkSize;
    const qsizetype slice = std::min(kChunkSize, length - offset);
    // Only the index is rewritten; the id stays in the first 8 bytes, and the count in bytes 12 to
    // 15 is not sent.
    qToBigEndian(qint32(k), head + 8);
    channel_->sendFrame(QByteArrayView(head, kDataFrameHeaderSize), QByteArrayView(source + offset, slice));
  }
  channel_->flushFrames();
}

void Protocol::failQueued(const std::exception_ptr& error) {
  // Emptied before any sender hears of the failure, so code run by a completion finds no
  // half-processed queue. A moved-from container has unspecified contents, hence the clear.
  auto queued = std::move(queue_);
  queue_.clear();
  for (auto& message : queued) message.sent.tryCompleteError(error);
}

// The first kind and the first non-empty reason win, each on its own: if an error follows a server
// end, the kind stays server but the error's text becomes the reason.
void Protocol::recordClose(ProtocolCloseKind kind, const std::string& reason) {
  if (!closeKind_) closeKind_ = kind;
  if (!closeReason_ && !reason.empty()) closeReason_ = reason;
}

// Takes effect once and fails the waiting senders. The channel is not disposed here; close() does
// that.
void Protocol::shutdown() {
  if (closed_) return;
  closed_ = true;
  // What is still queued will not be sent; while frames are being written
  // the writer fails it.
  if (!writing_) failQueued(sendError_ ? sendError_ : closedError());
}

void Protocol::close() {
  // Recorded before the channel is disposed, so an ending reported during disposal cannot replace
  // the client kind.
  recordClose(ProtocolCloseKind::client, {});
  shutdown();
  channel_->dispose();
  closeSignal_.tryComplete(ProtocolEnd{});
}

void Protocol::setHandler(const std::string& type, ProtocolHandler handler) {
  handlers_[type] = std::move(handler);
}

ProtocolHandler Protocol::handler(const std::string& type) const {
  auto it = handlers_.find(type);
  return it == handlers_.end() ? nullptr : it->second;
}

void Protocol::removeHandler(const std::string& type, const ProtocolHandler& handler) {
  auto it = handlers_.find(type);
  // Compares handler identity, so an owner whose handler was replaced gets an error and the newer
  // handler stays registered.
  if (it == handlers_.end() || it->second != handler) throw StateError("handler mismatch for " + type);
  handlers_.erase(it);
}

async::Task<void> Protocol::handleMessage(std::uint64_t id, std::string type, QByteArray payload) {
  const ProtocolHandler* found = resolveHandler(type);
  if (!found) throw StateError("No handler registered for " + type);
  // The copy keeps the handler alive across the wait, even if it is removed from the map
  // meanwhile.
  const ProtocolHandler h = *found;
  co_await (*h)(*this, id, std::move(type), std::move(payload));
}

// An exact type wins over the "*" entry. The result points into handlers_, so callers copy it
// before running code that may change the map.
const ProtocolHandler* Protocol::resolveHandler(const std::string& type) const {
  static const std::string kAnyType = "*";
  auto it = handlers_.find(type);
  if (it == handlers_.end()) it = handlers_.find(kAnyType);
  return it == handlers_.end() ? nullptr : &it->second;
}

void Protocol::resetReader() {
  readerState_ = ReaderState::ready;
  expectedIndex_ = 0;
  chunkCount_ = 0;
  currentType_.clear();
  currentId_.reset();
}

// Drops the partial message. Its remaining data frames, with indexes from 1, do not match the
// expected 0 and are ignored until a header frame arrives.
void Protocol::abandon(std::exception_ptr error) {
  readerState_ = ReaderState::error;
  expectedIndex_ = 0;
  accumulator_ = QByteArray();
  if (error) async::reportUncaught(error, "room protocol frame reader");
}

void Protocol::dispatch(std::uint64_t id, QByteArray payload) {
  std::string type;
  // The swap leaves currentType_ empty, which the test after an immediate handler uses to tell
  // whether another message has begun.
  type.swap(currentType_);
  // Reset before the handler starts: it runs synchronously up to its first
  // wait and may close this protocol or feed it more frames.
  resetReader();
  const ProtocolHandler* found = resolveHandler(type);
  if (!found) {
    async::reportUncaught(std::make_exception_ptr(StateError("No handler registered for " + type)),
                          "room protocol message handler");
    return;
  }
  // Held while it runs: the handler may remove itself.
  const ProtocolHandler handler = *found;
  if (const auto* immediate = handler->target<ImmediateProtocolHandler>()) {
    const std::weak_ptr<char> alive = lifetime_.weak();
    try {
      immediate->fn(*this, id, type, std::move(payload));
    } catch (...) {
      async::reportUncaught(std::current_exception(), "room protocol message handler");
    }
    // Keep the type's storage for the next message, unless the handler
    // ended this protocol or began another message meanwhile.
    if (!alive.expired() && currentType_.empty()) {
      type.clear();
      currentType_.swap(type);
    }
    return;
  }
  auto done = (*handler)(*this, id, std::move(type), std::move(payload));
  // A handler that finished without waiting is checked at once. Otherwise the listener reports a
  // later failure; it captures nothing, so it does not depend on this protocol still existing.
  if (done.isDone()) {
    if (done.hasError()) async::reportUncaught(done.error(), "room protocol message handler");
    return;
  }
  done.listen([](const async::Future<void>& f) {
    if (f.hasError()) async::reportUncaught(f.error(), "room protocol message handler");
  });
}

void Protocol::onDataReceived(const QByteArray& frame) {
  const qsizetype size = frame.size();
  const char* p = frame.constData();
  if (size < kDataFrameHeaderSize) {
    async::reportUncaught(std::make_exception_ptr(RangeError(
        "frame of " + std::to_string(size) + " bytes is shorter than the 12-byte frame header")),
        "room protocol frame reader");
    return;
  }
  const std::uint64_t id = readId(p);
  const std::int32_t index = readInt32(p + 8);
  if (index == 0 && size < kHeaderFrameSize) {
    async::reportUncaught(std::make_exception_ptr(RangeError(
        "header frame of " + std::to_string(size) + " bytes is shorter than 16 bytes")),
        "room protocol frame reader");
    return;
  }

  // With 2 expected, index 3 or a repeated 1 sets the error state and the frame is dropped further
  // down. Index 0 is still taken, because a header frame sets the state anew.
  if (index != expectedIndex_) readerState_ = ReaderState::error;

  if (index == 0) {
    // A header frame always starts a new message.
    const std::int32_t count = readInt32(p + 12);
    accumulator_ = QByteArray();
    currentId_ = id;
    chunkCount_ = count;
    const QByteArrayView typeBytes(p + kHeaderFrameSize, size - kHeaderFrameSize);
    if (!isValidUtf8(typeBytes)) {
      abandon(std::make_exception_ptr(
          FormatError("message " + std::to_string(id) + " has a type that is not UTF-8")));
      return;
    }
    currentType_.assign(typeBytes.data(), size_t(typeBytes.size()));
    if (count < 0) {
      abandon(std::make_exception_ptr(RangeError("message " + std::to_string(id) + " announces " +
                                                 std::to_string(count) + " chunks")));
      return;
    }
    // Widened before multiplying, as a 32-bit product could overflow, and checked before any
    // memory is reserved.
    const std::int64_t announced = std::int64_t(count) * kChunkSize;
    if (announced > limits_.maxMessageSize) {
      abandon(std::make_exception_ptr(RangeError(
          "message " + std::to_string(id) + " announces " + std::to_string(count) + " chunks (" +
          std::to_string(announced) + " bytes), more than the limit of " +
          std::to_string(limits_.maxMessageSize) + " bytes")));
      return;
    }
    if (count == 0) {
      dispatch(id, QByteArray());
      return;
    }
    // The announced size is within the limit: reserve it all, so that the
    // message is copied into place once (untouched pages cost nothing). A
    // message of one chunk is not copied at all.
    if (count > 1) accumulator_.reserve(qsizetype(announced));
    expectedIndex_ = 1;
    readerState_ = ReaderState::processing;
    return;
  }

  // Also catches a data frame with the right index but another id; the message in progress is lost
  // and reading waits for a header frame.
  if (readerState_ != ReaderState::processing || id != currentId_) {
    readerState_ = ReaderState::error;
    expectedIndex_ = 0;
    return;
  }
  const qsizetype slice = size - kDataFrameHeaderSize;
  // A chunk's length is not checked against kChunkSize, so the announced size does not bound what
  // arrives; the real total is tested with each data frame.
  if (std::int64_t(accumulator_.size()) + slice > limits_.maxMessageSize) {
    abandon(std::make_exception_ptr(RangeError("message " + std::to_string(id) + " grows beyond the limit of " +
                                               std::to_string(limits_.maxMessageSize) + " bytes")));
    return;
  }
  if (chunkCount_ == 1) {
    dispatch(id, frameTail(frame, kDataFrameHeaderSize));
    return;
  }
  accumulator_.append(p + kDataFrameHeaderSize, slice);
  // With three chunks, frames 1 and 2 raise the expected index to 3 and frame 3 completes the
  // message. The exchange empties the accumulator first, as the handler may feed in more frames.
  if (expectedIndex_ == chunkCount_) {
    dispatch(id, std::exchange(accumulator_, QByteArray()));
  } else {
    ++expectedIndex_;
  }
}

// The base is initialized before token_, so the channel is given the token before it is moved
// away.
WebSocketClientProtocol::WebSocketClientProtocol(const QUrl& url, std::string token, ProtocolLimits limits)
    : Protocol(std::make_unique<WebSocketProtocolChannel>(url, token, limits.maxMessageSize), limits),
      token_(std::move(token)) {}

// The factory may be called repeatedly, so it copies its values into each protocol. A protocol
// starts only once, so a new connection needs a new one.
WebSocketClientProtocol::Factory WebSocketClientProtocol::createFactory(QUrl url, std::string token,
                                                                        ProtocolLimits limits) {
  return [url = std::move(url), token = std::move(token), limits] {
    return std::make_shared<WebSocketClientProtocol>(url, token, limits);
  };
}

// The cast is unchecked and relies on the constructor having given the base a
// WebSocketProtocolChannel.
WebSocketProtocolChannel& WebSocketClientProtocol::webSocketChannel() {
  return static_cast<WebSocketProtocolChannel&>(channel());
}

}  // namespace tandrel
