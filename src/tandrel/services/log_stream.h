#pragma once

// LogStream: one followed container log, created by `ContainersClient::logs`
// and returned before the room has answered. It is a streamed tool call
// whose input is only the start chunk and stays open until cancelled.
//
// - `lines`: the log output as text, one event per chunk of standard output
//   (channel 1) as the room sent it, not split into lines. The text is
//   decoded as UTF-8 with one decoder for the whole log, so a character cut
//   across two chunks arrives whole; bytes that are no UTF-8 show as U+FFFD
//   and the log goes on (so does a character left unfinished at its end).
//   Other channels are ignored. Single-subscription; cancelling the subscription cancels
//   the log.
// - `progress`: carries no events; it closes when the log ends.
// - `done`: completes when the log ends normally; fails with what ended it
//   (the room's error content, a malformed chunk, an abnormal close, the
//   loss of the connection). Both streams then just close. A failure nobody
//   awaits is not reported as uncaught.
// - `cancel`: ends the call's input, so the room stops sending, then waits
//   for `done`, ignoring its failure.

#include "async/future.h"
#include "async/stream.h"

#include <memory>
#include <string>

namespace tandrel {

class RoomConnection;

// A progress record of a followed log: none are ever sent.
struct LogProgress {};

class LogStream final {
public:
  // Starts the "logs" call of the room's "containers" toolkit in the
  // background for that container.
  [[nodiscard]] static LogStream start(RoomConnection& room, std::string containerId);

  [[nodiscard]] async::Stream<std::string> lines() const;
  [[nodiscard]] async::Stream<LogProgress> progress() const;
  [[nodiscard]] async::Future<void> done() const;
  [[nodiscard]] const std::string& requestId() const;

  [[nodiscard]] async::Task<void> cancel() const;

  struct State;  // internal

private:
  explicit LogStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tandrel
