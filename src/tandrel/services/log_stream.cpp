/*
 * Follows one container's log and turns its byte chunks into text events. start() queues the start
 * chunk, launches follow() and returns a handle. The handle, the coroutine and the reply's
 * callbacks share one State, in which onItem() decodes and publishes text. Normal and failed ends
 * alike go through finish(), which takes effect once. Cancelling only closes the input; the log is
 * over when the room ends its reply.
 */
#include "tandrel/services/log_stream.h"

#include "async/waiting.h"
#include "core/subscription.h"
#include "core/text_codec.h"
#include "core/uuid.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/services/containers_errors.h"

#include <utility>

namespace tandrel {

namespace {

constexpr int kOutputChannel = 1;

}  // namespace

// Held by shared_ptr, so a running log does not depend on the LogStream handle that started it.
struct LogStream::State {
  std::string requestId;
  async::StreamController<std::string> lines;
  async::StreamController<LogProgress> progress;
  async::Completer<void> done;
  async::StreamController<ContentPtr> input;
  Subscription output;
  Utf8StreamDecoder decoder;
  bool inputClosed = false;
  // Stays false between a cancel and the room's end of the reply; chunks arriving in that span are
  // still decoded.
  bool finished = false;

  void closeInput() {
    if (inputClosed) return;
    inputClosed = true;
    input.close();
  }

  // A null error means a normal end. done settles last, so whoever it wakes finds the input and
  // both streams closed.
  void finish(std::exception_ptr error) {
    if (finished) return;
    finished = true;
    output.cancel();
    closeInput();
    lines.close();
    progress.close();
    if (error) {
      done.tryCompleteError(std::move(error));
    } else {
      done.tryComplete();
    }
  }

  void onItem(const ContentPtr& item) {
    if (finished) return;
    try {
      if (const auto* error = contentAs<ErrorContent>(item)) throw RoomServerException(error->text());
      const auto* chunk = contentAs<BinaryContent>(item);
      if (!chunk) throw containers_errors::unexpectedReturnType("logs");
      const auto channel = lenient::service::integer(json::field(chunk->headers(), "channel"));
      if (!channel) throw RoomServerException("containers.logs returned a chunk without a valid channel");
      // A valid but different channel is skipped, whereas a chunk with no valid channel has
      // already thrown and ends the log.
      if (*channel != kOutputChannel) return;
      std::string text = decoder.decode(chunk->data()).toStdString();
      // A chunk that only began a character shows up with the next one.
      const bool onlyBegan = text.empty() && !chunk->data().isEmpty();
      // With é sent as C3 in one chunk and A9 in the next, the first yields no event and the
      // second yields é. A chunk without bytes still gives an empty event.
      if (!onlyBegan) lines.add(std::move(text));
    } catch (...) {
      finish(std::current_exception());
    }
  }

  // The decoder is flushed before finish(), which closes lines.
  void onEnd() {
    // A character the log never finished shows as U+FFFD.
    if (std::string rest = decoder.finish().toStdString(); !rest.empty()) lines.add(std::move(rest));
    finish(nullptr);
  }
};

namespace {

// Takes the state by value to keep it alive across the await. No one awaits this task, so failures
// are passed to finish() and show up in done.
async::Task<void> follow(RoomConnection& room, std::shared_ptr<LogStream::State> state) {
  ToolCallOutputPtr output;
  try {
    output = co_await room.invoke("containers", "logs", ToolStreamInput::make(state->input.stream()));
  } catch (...) {
    state->finish(std::current_exception());
    co_return;
  }
  const auto* streamed = outputAs<ToolStreamOutput>(output);
  if (!streamed) {
    state->finish(std::make_exception_ptr(containers_errors::unexpectedReturnType("logs")));
    co_return;
  }
  state->output = streamed->stream().listen([state](const ContentPtr& item) { state->onItem(item); },
                                            [state](std::exception_ptr error) { state->finish(std::move(error)); },
                                            [state] { state->onEnd(); });
}

}  // namespace

LogStream LogStream::start(RoomConnection& room, std::string containerId) {
  auto state = std::make_shared<State>();
  state->requestId = newUuidV4();
  state->done.future().ignore();
  Json start = Json::object();
  start["kind"] = "start";
  start["request_id"] = state->requestId;
  start["container_id"] = std::move(containerId);
  start["follow"] = true;
  // Queued before follow() runs, so the start chunk is the first thing the room reads.
  state->input.add(std::make_shared<BinaryContent>(QByteArray(), std::move(start)));
  // State owns lines and lines holds this callback, so a strong pointer here would be a cycle that
  // keeps State alive.
  std::weak_ptr<State> weak = state;
  state->lines.setOnCancel([weak] {
    if (auto alive = weak.lock()) alive->closeInput();
  });
  follow(room, state);
  return LogStream(std::move(state));
}

async::Stream<std::string> LogStream::lines() const { return state_->lines.stream(); }
async::Stream<LogProgress> LogStream::progress() const { return state_->progress.stream(); }
async::Future<void> LogStream::done() const { return state_->done.future(); }
const std::string& LogStream::requestId() const { return state_->requestId; }

async::Task<void> LogStream::cancel() const {
  // The copy keeps State alive through the wait, even if the LogStream object is destroyed
  // meanwhile. On a log that has already ended, closeInput() does nothing and done is settled.
  auto state = state_;
  state->closeInput();
  auto ended = async::settled(state->done.future());
  (void)co_await ended;
}

}  // namespace tandrel
