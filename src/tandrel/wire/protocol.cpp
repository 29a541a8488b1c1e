#include "tandrel/wire/protocol.h"

#include "async/uncaught.h"
#include "core/text_codec.h"
#include "tandrel/wire/websocket_channel.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace tandrel {

namespace {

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

}  // namespace

std::string toString(ProtocolCloseKind kind) {
  switch (kind) {
    case ProtocolCloseKind::client: return "ProtocolCloseKind.client";
    case ProtocolCloseKind::server: return "ProtocolCloseKind.server";
    case ProtocolCloseKind::error: return "ProtocolCloseKind.error";
  }
  return "ProtocolCloseKind.error";
}

ProtocolCloseException::ProtocolCloseException(int code, std::optional<std::string> reason)
    : Error(reason && !reason->empty() ? *reason : "connection closed with status " + std::to_string(code)),
      code_(code),
      reason_(std::move(reason)) {}

Protocol::Protocol(std::unique_ptr<ProtocolChannel> channel, ProtocolLimits limits)
    : channel_(std::move(channel)), limits_(limits) {}

Protocol::~Protocol() {
  // The send loop is bound to this lifetime: end it before the completers go,
  // so that it is destroyed rather than resumed.
  lifetime_.end();
  auto queued = std::move(queue_);
  for (auto& message : queued) message.sent.tryCompleteError(closedError());
  closeSignal_.tryComplete(ProtocolEnd{});
}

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
  runSendLoop().ignore();
}

void Protocol::checkCanSend() const {
  if (sendError_) std::rethrow_exception(sendError_);
  if (closed_) std::rethrow_exception(closedError());
}

ProtocolMessage Protocol::enqueue(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  checkCanSend();
  if (payload.size() > qsizetype(std::numeric_limits<std::int32_t>::max()) * kChunkSize) {
    throw RangeError("payload of " + std::to_string(payload.size()) + " bytes needs more than 2^31 - 1 chunks");
  }
  ProtocolMessage message;
  message.id = id ? *id : getNextMessageId();
  message.payload = std::move(payload);
  message.type = std::move(type);
  queue_.push_back(message);
  if (loopWaiting_) {
    loopWaiting_ = false;
    wake_.tryComplete();
  }
  return message;
}

async::Future<void> Protocol::send(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  try {
    return enqueue(std::move(type), std::move(payload), id).sent.future();
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
}

std::uint64_t Protocol::sendNowait(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  auto message = enqueue(std::move(type), std::move(payload), id);
  // Nobody waits for this one; a failure is not news to anyone.
  message.sent.future().ignore();
  return message.id;
}

async::Task<void> Protocol::runSendLoop() {
  co_await async::bind(lifetime_);
  while (true) {
    while (queue_.empty()) {
      if (closed_) co_return;
      wake_ = async::Completer<void>();
      loopWaiting_ = true;
      co_await wake_.future();
    }
    auto message = std::move(queue_.front());
    queue_.pop_front();
    if (closed_) {
      message.sent.tryCompleteError(sendError_ ? sendError_ : closedError());
      continue;
    }
    try {
      writeFrames(message);
    } catch (...) {
      auto error = std::current_exception();
      sendError_ = error;
      recordClose(ProtocolCloseKind::error, describeError(error));
      message.sent.tryCompleteError(error);
      failQueued(error);
      shutdown();
      closeSignal_.tryComplete(ProtocolEnd{error});
      co_return;
    }
    message.sent.tryComplete();
  }
}

void Protocol::writeFrames(const ProtocolMessage& message) {
  const qsizetype length = message.payload.size();
  const auto count = std::int32_t((length + kChunkSize - 1) / kChunkSize);

  QByteArray header(kHeaderFrameSize + qsizetype(message.type.size()), Qt::Uninitialized);
  char* h = header.data();
  writeId(h, message.id);
  qToBigEndian(qint32(0), h + 8);
  qToBigEndian(qint32(count), h + 12);
  std::memcpy(h + kHeaderFrameSize, message.type.data(), message.type.size());
  channel_->sendData(header);

  const char* source = message.payload.constData();
  for (std::int32_t k = 1; k <= count; ++k) {
    const qsizetype offset = qsizetype(k - 1) * kChunkSize;
    const qsizetype slice = std::min(kChunkSize, length - offset);
    QByteArray frame(kDataFrameHeaderSize + slice, Qt::Uninitialized);
    char* f = frame.data();
    writeId(f, message.id);
    qToBigEndian(qint32(k), f + 8);
    std::memcpy(f + kDataFrameHeaderSize, source + offset, size_t(slice));
    channel_->sendData(frame);
  }
}

void Protocol::failQueued(const std::exception_ptr& error) {
  auto queued = std::move(queue_);
  queue_.clear();
  for (auto& message : queued) message.sent.tryCompleteError(error);
}

void Protocol::recordClose(ProtocolCloseKind kind, const std::string& reason) {
  if (!closeKind_) closeKind_ = kind;
  if (!closeReason_ && !reason.empty()) closeReason_ = reason;
}

void Protocol::shutdown() {
  if (closed_) return;
  closed_ = true;
  // Wake the send loop so that it fails what is still queued and ends.
  if (loopWaiting_) {
    loopWaiting_ = false;
    wake_.tryComplete();
  }
}

void Protocol::close() {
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
  if (it == handlers_.end() || it->second != handler) throw StateError("handler mismatch for " + type);
  handlers_.erase(it);
}

async::Task<void> Protocol::handleMessage(std::uint64_t id, std::string type, QByteArray payload) {
  auto h = handler(type);
  if (!h) h = handler("*");
  if (!h) throw StateError("No handler registered for " + type);
  co_await (*h)(*this, id, std::move(type), std::move(payload));
}

void Protocol::resetReader() {
  readerState_ = ReaderState::ready;
  expectedIndex_ = 0;
  chunkCount_ = 0;
  currentType_.clear();
  currentId_.reset();
}

void Protocol::abandon(std::exception_ptr error) {
  readerState_ = ReaderState::error;
  expectedIndex_ = 0;
  accumulator_ = QByteArray();
  if (error) async::reportUncaught(error, "room protocol frame reader");
}

void Protocol::dispatch(std::uint64_t id) {
  auto type = std::move(currentType_);
  auto payload = std::move(accumulator_);
  accumulator_ = QByteArray();
  // Reset before the handler starts: it runs synchronously up to its first
  // wait and may close this protocol or feed it more frames.
  resetReader();
  auto done = handleMessage(id, std::move(type), std::move(payload));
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
    const std::int64_t announced = std::int64_t(count) * kChunkSize;
    if (announced > limits_.maxMessageSize) {
      abandon(std::make_exception_ptr(RangeError(
          "message " + std::to_string(id) + " announces " + std::to_string(count) + " chunks (" +
          std::to_string(announced) + " bytes), more than the limit of " +
          std::to_string(limits_.maxMessageSize) + " bytes")));
      return;
    }
    if (count == 0) {
      dispatch(id);
      return;
    }
    // The announced size is within the limit: reserve it all, so that the
    // message is copied into place once (untouched pages cost nothing).
    accumulator_.reserve(qsizetype(announced));
    expectedIndex_ = 1;
    readerState_ = ReaderState::processing;
    return;
  }

  if (readerState_ != ReaderState::processing || id != currentId_) {
    readerState_ = ReaderState::error;
    expectedIndex_ = 0;
    return;
  }
  const qsizetype slice = size - kDataFrameHeaderSize;
  if (std::int64_t(accumulator_.size()) + slice > limits_.maxMessageSize) {
    abandon(std::make_exception_ptr(RangeError("message " + std::to_string(id) + " grows beyond the limit of " +
                                               std::to_string(limits_.maxMessageSize) + " bytes")));
    return;
  }
  accumulator_.append(p + kDataFrameHeaderSize, slice);
  if (expectedIndex_ == chunkCount_) {
    dispatch(id);
  } else {
    ++expectedIndex_;
  }
}

WebSocketClientProtocol::WebSocketClientProtocol(const QUrl& url, std::string token, ProtocolLimits limits)
    : Protocol(std::make_unique<WebSocketProtocolChannel>(url, token, limits.maxMessageSize), limits),
      token_(std::move(token)) {}

WebSocketClientProtocol::Factory WebSocketClientProtocol::createFactory(QUrl url, std::string token,
                                                                        ProtocolLimits limits) {
  return [url = std::move(url), token = std::move(token), limits] {
    return std::make_shared<WebSocketClientProtocol>(url, token, limits);
  };
}

WebSocketProtocolChannel& WebSocketClientProtocol::webSocketChannel() {
  return static_cast<WebSocketProtocolChannel&>(channel());
}

}  // namespace tandrel
