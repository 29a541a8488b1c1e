#pragma once

// ExecSession: one command running inside a container, created by
// `ContainersClient::exec` and returned before the room has answered. It is
// a streamed tool call: the input carries keystrokes, terminal sizes and
// kills; the output carries standard output (channel 1), standard error
// (channel 2) and, once, the exit status (channel 3).
//
// - `exitCode` completes with the status the room reports, or fails with
//   what ended the session (a RoomServerException for the room's error
//   content and for malformed answers; errors that end the call pass as
//   they are). Either way the session is closed, its input closed and both
//   output streams end. A failure nobody awaits is not reported as uncaught:
//   it is the session's outcome, readable at any time.
// - `standardOutput` and `standardError` are broadcast streams: a listener
//   receives the chunks that arrive after it subscribed. The latest
//   standard output chunks are also kept, in arrival order, up to
//   kKeptOutputBytes (whole oldest chunks are dropped first; a newest chunk
//   larger than that stays alone), so that a view created later replays
//   them: read `outputChunks()` and listen to `standardOutput()` in the same
//   turn of the event loop, and nothing is missed or seen twice.
// - `write`, `resize` and `kill` queue input chunks; chunks queued before
//   the call is under way are held and sent in order, after the start chunk.
//   `stop` closes the input; the session still waits for its status.
//   Once the input is closed `write` and a new `resize` fail with "container
//   exec session is already closed" and `kill` does nothing.

#include "async/future.h"
#include "async/stream.h"
#include "core/subscription.h"
#include "tandrel/wire/content.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

class ExecSession final {
public:
  static constexpr qsizetype kKeptOutputBytes = 8 * 1024 * 1024;

  // Starts the "exec" call of the room's "containers" toolkit in the
  // background. Failures of the call arrive through the session.
  [[nodiscard]] static std::shared_ptr<ExecSession> start(RoomConnection& room, std::string command,
                                                          std::string containerId, bool tty);

  ExecSession(std::string command, std::string containerId, std::string requestId, bool tty);
  ExecSession(const ExecSession&) = delete;
  ExecSession& operator=(const ExecSession&) = delete;

  [[nodiscard]] const std::string& command() const { return command_; }
  [[nodiscard]] const std::string& containerId() const { return containerId_; }
  [[nodiscard]] const std::string& requestId() const { return requestId_; }
  [[nodiscard]] bool tty() const { return tty_; }

  [[nodiscard]] async::Future<std::int64_t> exitCode() const { return exit_.future(); }
  // Ended: the status arrived or the session failed.
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] bool isInputClosed() const { return inputClosed_; }
  [[nodiscard]] std::optional<int> lastWidth() const { return lastWidth_; }
  [[nodiscard]] std::optional<int> lastHeight() const { return lastHeight_; }

  [[nodiscard]] async::Stream<QByteArray> standardOutput() const { return stdout_.stream(); }
  [[nodiscard]] async::Stream<QByteArray> standardError() const { return stderr_.stream(); }
  // The standard output chunks kept (see above), in arrival order.
  [[nodiscard]] const std::deque<QByteArray>& outputChunks() const { return outputChunks_; }
  [[nodiscard]] qsizetype keptOutputBytes() const { return keptBytes_; }

  // Bytes for the command's standard input (channel 1).
  [[nodiscard]] async::Future<void> write(QByteArray bytes);
  // A new terminal size (channel 4); nothing when it equals the last one sent.
  [[nodiscard]] async::Future<void> resize(int width, int height);
  // Asks the room to kill the command (channel 5), unless the input is closed.
  [[nodiscard]] async::Future<void> kill();
  // Closes the input (idempotent); sends no kill and does not wait.
  [[nodiscard]] async::Future<void> stop();

private:
  static async::Task<void> run(RoomConnection& room, std::shared_ptr<ExecSession> session);
  void onItem(const ContentPtr& item);
  void onStatus(const QByteArray& payload);
  void keepOutput(const QByteArray& chunk);
  void closeWith(std::int64_t status);
  void fail(std::exception_ptr error);
  void end();
  async::Future<void> queueInput(int channel, QByteArray bytes, std::optional<int> width = std::nullopt,
                                 std::optional<int> height = std::nullopt);
  void closeInput();

  std::string command_;
  std::string containerId_;
  std::string requestId_;
  bool tty_;
  async::Completer<std::int64_t> exit_;
  async::StreamController<ContentPtr> input_;
  async::StreamController<QByteArray> stdout_ = async::StreamController<QByteArray>::broadcast();
  async::StreamController<QByteArray> stderr_ = async::StreamController<QByteArray>::broadcast();
  std::deque<QByteArray> outputChunks_;
  qsizetype keptBytes_ = 0;
  Subscription output_;
  bool closed_ = false;
  bool inputClosed_ = false;
  std::optional<int> lastWidth_;
  std::optional<int> lastHeight_;
};

}  // namespace tandrel
