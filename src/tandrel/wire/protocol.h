#pragma once

// The room protocol's framing engine: one connection's send queue, frame
// reader, handler table and close bookkeeping, over a ProtocolChannel.
//
// Every message is a 64-bit id, a type and a payload, cut into binary frames
// (all integers big-endian):
//   header frame:  id (8) | chunk index 0 (4) | chunk count (4) | type, UTF-8
//   data frame k:  id (8) | chunk index k (4) | payload bytes (k-1)*1024 ...
// The chunk count is the payload length divided by 1024, rounded up; an
// empty payload is a header frame alone.
//
// What callers may rely on:
// - Messages leave in the order `send`/`sendNowait` were called; the frames
//   of two messages never interleave. A message's send completes when all
//   its frames were handed to the channel. `send` hands its message over on
//   the loop's next turn; `sendNowait` on a started protocol with nothing
//   queued before it hands it over before it returns. Messages sent before
//   `start` are handed over by it.
// - When writing a frame fails, that message and every message still queued
//   behind it fail with the same error; later sends fail with it as well.
// - A message still queued when the protocol has ended (server close,
//   error, `close`) is failed with StateError "protocol is closed" (or the
//   send error) instead of being reported as sent to a socket that is gone.
// - A complete incoming message goes to the handler of its type, else to the
//   "*" handler; the reader does not wait for it. A message of one chunk is
//   handed over as a part of its frame, not copied. Handler failures and
//   "No handler registered for <type>" go to the uncaught-error sink.
// - Frames the reader cannot accept are protocol errors: a RangeError is
//   reported to the uncaught-error sink, the message in progress (if any) is
//   abandoned and its frames are dropped until the next header frame; the
//   connection stays up. They are: a frame under 12 bytes or a header frame
//   under 16 (ignored, the message in progress goes on), a negative chunk
//   count, a chunk count whose size (count x 1024) exceeds the limit, data
//   that would grow a message beyond the limit, and a message type that is
//   not UTF-8 (a FormatError). Wrong chunk indexes and foreign ids abandon
//   the message silently.
// - The protocol ends once: by the server's normal close (kind `server`), by
//   an error (kind `error`: a failed connection, an abnormal close code, a
//   failed write) or by `close` (kind `client`). The first kind and the first
//   non-empty reason are kept. A closed protocol is never started again.

#include "async/future.h"
#include "core/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tandrel {

// How a protocol ended.
enum class ProtocolCloseKind { client, server, error };

// "ProtocolCloseKind." followed by the value's name.
[[nodiscard]] std::string toString(ProtocolCloseKind kind);

// The server closed the WebSocket with a code other than 1000. `what()` is the
// reason when it is not empty, else "connection closed with status <code>".
class ProtocolCloseException final : public Error {
public:
  ProtocolCloseException(int code, std::optional<std::string> reason);
  [[nodiscard]] const char* kind() const noexcept override { return "ProtocolCloseException"; }
  [[nodiscard]] int code() const noexcept { return code_; }
  [[nodiscard]] const std::optional<std::string>& reason() const noexcept { return reason_; }

private:
  int code_;
  std::optional<std::string> reason_;
};

// The transport under a protocol: frames out, frames in, how it ended.
class ProtocolChannel {
public:
  using DataCallback = std::function<void(const QByteArray& frame)>;
  using DoneCallback = std::function<void()>;
  using ErrorCallback = std::function<void(std::exception_ptr)>;

  virtual ~ProtocolChannel() = default;
  // Opens the transport. `onData` gets every incoming frame; `onDone` the
  // normal end; `onError` a failure (it may be followed by `onDone`).
  virtual void start(DataCallback onData, DoneCallback onDone, ErrorCallback onError) = 0;
  // Hands one frame to the transport; throwing means the write failed.
  virtual void sendData(const QByteArray& frame) = 0;
  // The same for a frame given as its header and its body, which the
  // transport may write without joining them (this one joins them in a
  // buffer it reuses and calls `sendData`).
  virtual void sendFrame(QByteArrayView head, QByteArrayView body);
  // The frames of one message have all been handed over: a transport that
  // collects frames writes them now.
  virtual void flushFrames() {}
  // Closes the transport; no callback is called afterwards.
  virtual void dispose() = 0;

protected:
  ProtocolChannel() = default;

private:
  QByteArray joined_;
};

// One outgoing message waiting in the send queue.
struct ProtocolMessage {
  std::uint64_t id = 0;
  QByteArray payload;
  std::string type;
  async::Completer<void> sent;
};

class Protocol;

// How a protocol ended: the error it ended by, null when it ended normally.
struct ProtocolEnd {
  std::exception_ptr error;
};

// A message handler: (protocol, message id, type, payload). Handlers are
// compared by identity, so the table holds shared handles: keep the handle
// you registered to remove it again.
using ProtocolMessageHandler =
    std::function<async::Task<void>(Protocol& protocol, std::uint64_t id, std::string type, QByteArray payload)>;
using ProtocolHandler = std::shared_ptr<const ProtocolMessageHandler>;

[[nodiscard]] inline ProtocolHandler makeProtocolHandler(ProtocolMessageHandler fn) {
  return std::make_shared<const ProtocolMessageHandler>(std::move(fn));
}

// A handler that is done when it returns: the protocol calls `fn` straight
// from the frame reader, with no coroutine and no future; a throw is the
// handler's failure. Called as a ProtocolMessageHandler it gives a ready
// future.
struct ImmediateProtocolHandler {
  using Fn = std::function<void(Protocol& protocol, std::uint64_t id, const std::string& type, QByteArray payload)>;
  Fn fn;
  async::Task<void> operator()(Protocol& protocol, std::uint64_t id, std::string type, QByteArray payload) const {
    try {
      fn(protocol, id, type, std::move(payload));
    } catch (...) {
      return async::Future<void>::failed(std::current_exception());
    }
    return async::readyFuture();
  }
};

[[nodiscard]] inline ProtocolHandler makeImmediateProtocolHandler(ImmediateProtocolHandler::Fn fn) {
  return std::make_shared<const ProtocolMessageHandler>(ImmediateProtocolHandler{std::move(fn)});
}

struct ProtocolLimits {
  static constexpr std::int64_t kDefaultMaxMessageSize = std::int64_t(256) << 20;
  // The largest incoming message the reader accepts, by announced size
  // (chunk count x 1024) and by the bytes actually received.
  std::int64_t maxMessageSize = kDefaultMaxMessageSize;
};

class Protocol {
public:
  static constexpr qsizetype kChunkSize = 1024;

  explicit Protocol(std::unique_ptr<ProtocolChannel> channel, ProtocolLimits limits = {});
  virtual ~Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;

  // Starts the channel and the send loop. Fails with StateError
  // "protocol already started" the second time ("protocol is closed" after
  // `close`). `onDone` is called on the server's normal close, `onError`
  // with the error otherwise.
  void start(std::function<void()> onDone = {}, std::function<void(std::exception_ptr)> onError = {});

  // Queues a message (id: the next message id when not given) and completes
  // when its frames were handed over. Fails at once with the send error, or
  // StateError "protocol is closed" once the protocol has ended.
  [[nodiscard]] async::Future<void> send(std::string type, QByteArray payload,
                                         std::optional<std::uint64_t> id = std::nullopt);
  // The same checks, thrown; returns the message id without waiting.
  std::uint64_t sendNowait(std::string type, QByteArray payload, std::optional<std::uint64_t> id = std::nullopt);

  // 0, 1, 2, ... per protocol object.
  [[nodiscard]] std::uint64_t getNextMessageId() { return nextMessageId_++; }

  // The handler table. `setHandler` writes an entry (replacing any), `handler`
  // reads one (null when none), `removeHandler` removes the entry when it is
  // that very handler and fails with StateError "handler mismatch for <type>"
  // otherwise.
  void setHandler(const std::string& type, ProtocolHandler handler);
  [[nodiscard]] ProtocolHandler handler(const std::string& type) const;
  void removeHandler(const std::string& type, const ProtocolHandler& handler);
  [[nodiscard]] const std::map<std::string, ProtocolHandler>& handlers() const { return handlers_; }

  // Runs the handler for `type` (or "*"); fails with StateError
  // "No handler registered for <type>" when there is neither.
  [[nodiscard]] async::Task<void> handleMessage(std::uint64_t id, std::string type, QByteArray payload);

  // The frame reader; the channel calls it for every incoming frame.
  void onDataReceived(const QByteArray& frame);

  // Ends the protocol from this side: kind `client`, the channel disposed, the
  // close signal resolved. Closing twice is harmless.
  void close();

  // Completes once the protocol has ended, with the error it ended by (null
  // when it ended normally). Never fails.
  [[nodiscard]] async::Future<ProtocolEnd> waitForClose() const { return closeSignal_.future(); }

  [[nodiscard]] std::optional<ProtocolCloseKind> closeKind() const { return closeKind_; }
  [[nodiscard]] const std::optional<std::string>& closeReason() const { return closeReason_; }
  [[nodiscard]] std::exception_ptr sendError() const { return sendError_; }
  [[nodiscard]] bool isStarted() const { return started_; }
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] const ProtocolLimits& limits() const { return limits_; }
  [[nodiscard]] ProtocolChannel& channel() { return *channel_; }

private:
  enum class ReaderState { ready, processing, error };

  void checkCanSend(qsizetype payloadSize) const;
  [[nodiscard]] bool canWriteNow() const { return started_ && !writing_ && !closed_ && queue_.empty(); }
  ProtocolMessage& enqueue(std::string type, QByteArray payload, std::uint64_t id);
  bool writeNow(std::uint64_t id, const std::string& type, const QByteArray& payload);
  bool writeOrFail(std::uint64_t id, const std::string& type, const QByteArray& payload);
  void flushQueue();
  void scheduleFlush();
  void writeFrames(std::uint64_t id, const std::string& type, const QByteArray& payload);
  void failQueued(const std::exception_ptr& error);
  void recordClose(ProtocolCloseKind kind, const std::string& reason);
  void shutdown();
  void abandon(std::exception_ptr error);
  void resetReader();
  void dispatch(std::uint64_t id, QByteArray payload);
  [[nodiscard]] const ProtocolHandler* resolveHandler(const std::string& type) const;

  std::unique_ptr<ProtocolChannel> channel_;
  ProtocolLimits limits_;
  std::map<std::string, ProtocolHandler> handlers_;

  std::deque<ProtocolMessage> queue_;
  // Frames are being handed to the channel: a send made meanwhile (from the
  // channel, or a completion it runs) queues behind them.
  bool writing_ = false;
  bool flushScheduled_ = false;
  bool started_ = false;
  bool closed_ = false;
  std::exception_ptr sendError_;
  std::uint64_t nextMessageId_ = 0;
  std::optional<ProtocolCloseKind> closeKind_;
  std::optional<std::string> closeReason_;
  async::Completer<ProtocolEnd> closeSignal_;

  ReaderState readerState_ = ReaderState::ready;
  std::int32_t expectedIndex_ = 0;
  std::int32_t chunkCount_ = 0;
  std::optional<std::uint64_t> currentId_;
  std::string currentType_;
  QByteArray accumulator_;

  async::Lifetime lifetime_;
};

class WebSocketProtocolChannel;

// A Protocol over a WebSocketProtocolChannel to a room URL, keeping the
// participant token it was created with.
class WebSocketClientProtocol final : public Protocol {
public:
  using Factory = std::function<std::shared_ptr<WebSocketClientProtocol>()>;

  WebSocketClientProtocol(const QUrl& url, std::string token, ProtocolLimits limits = {});

  // A factory that makes a new protocol, bound to a new channel for the same
  // URL and token, on every call. Creating one opens nothing; the socket
  // opens when the protocol is started.
  [[nodiscard]] static Factory createFactory(QUrl url, std::string token, ProtocolLimits limits = {});

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] WebSocketProtocolChannel& webSocketChannel();

private:
  std::string token_;
};

}  // namespace tandrel
