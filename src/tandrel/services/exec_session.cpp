/*
 * Drives one command from a queued start chunk to a single outcome. run() hands the input to the
 * room and subscribes to the reply, and onItem() sorts the reply's chunks by channel. A status
 * goes through closeWith(), an error or a reply that ends too early through fail(); both finish in
 * end(), and closed_ makes the first outcome the final one. inputClosed_ is tracked apart from
 * closed_, because the input may shut while output and the status are still arriving.
 */
#include "tandrel/services/exec_session.h"

#include "core/text_codec.h"
#include "core/uuid.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/services/containers_errors.h"

#include <utility>

namespace tandrel {

namespace {

// Each direction numbers its own channels: 1 is keystrokes on the way in and standard output on
// the way back.
constexpr int kStdinChannel = 1;
constexpr int kStdoutChannel = 1;
constexpr int kStderrChannel = 2;
constexpr int kStatusChannel = 3;
constexpr int kResizeChannel = 4;
constexpr int kKillChannel = 5;

}  // namespace

ExecSession::ExecSession(std::string command, std::string containerId, std::string requestId, bool tty)
    : command_(std::move(command)), containerId_(std::move(containerId)), requestId_(std::move(requestId)), tty_(tty) {
  // Done before run() can start, since the call may fail before anyone has asked for exitCode().
  exit_.future().ignore();
  Json start = Json::object();
  start["kind"] = "start";
  start["request_id"] = requestId_;
  start["container_id"] = containerId_;
  start["command"] = command_;
  start["tty"] = tty_;
  input_.add(std::make_shared<BinaryContent>(QByteArray(), std::move(start)));
}

std::shared_ptr<ExecSession> ExecSession::start(RoomConnection& room, std::string command, std::string containerId,
                                                bool tty) {
  // Nobody awaits run(), so whatever goes wrong in the call has to reach the caller through the
  // session.
  auto session = std::make_shared<ExecSession>(std::move(command), std::move(containerId), newUuidV4(), tty);
  run(room, session);
  return session;
}

// The session is taken by value so that the coroutine keeps it alive across the await; the room is
// only borrowed and has to outlive the call.
async::Task<void> ExecSession::run(RoomConnection& room, std::shared_ptr<ExecSession> session) {
  ToolCallOutputPtr output;
  try {
    output = co_await room.invoke("containers", "exec", ToolStreamInput::make(session->input_.stream()));
  } catch (...) {
    session->fail(std::current_exception());
    co_return;
  }
  const auto* streamed = outputAs<ToolStreamOutput>(output);
  if (!streamed) {
    session->fail(std::make_exception_ptr(containers_errors::unexpectedReturnType("exec")));
    co_return;
  }
  // The callbacks own the session too, so it goes on receiving output after the caller drops its
  // pointer.
  session->output_ = streamed->stream().listen(
      [session](const ContentPtr& item) { session->onItem(item); },
      [session](std::exception_ptr error) { session->fail(std::move(error)); },
      [session] {
        // After a status this does nothing, because closed_ is already set and fail() returns at
        // once.
        session->fail(std::make_exception_ptr(
            RoomServerException("containers.exec stream closed before a status was returned")));
      });
}

void ExecSession::onItem(const ContentPtr& item) {
  // The output controllers are closed by now, so a late chunk must not reach them.
  if (closed_) return;
  try {
    if (const auto* error = contentAs<ErrorContent>(item)) throw RoomServerException(error->text());
    const auto* chunk = contentAs<BinaryContent>(item);
    if (!chunk) throw containers_errors::unexpectedReturnType("exec");
    const auto channel = lenient::service::integer(json::field(chunk->headers(), "channel"));
    if (!channel) throw RoomServerException("containers.exec returned a chunk without a valid channel");
    switch (*channel) {
      case kStdoutChannel:
        // Kept before it is broadcast, so outputChunks() already holds the chunk when a listener
        // can receive it. Standard error has no such store.
        keepOutput(chunk->data());
        stdout_.add(chunk->data());
        break;
      case kStderrChannel:
        stderr_.add(chunk->data());
        break;
      case kStatusChannel:
        onStatus(chunk->data());
        break;
      default:
        break;  // channels this client does not know
    }
  } catch (...) {
    fail(std::current_exception());
  }
}

void ExecSession::keepOutput(const QByteArray& chunk) {
  outputChunks_.push_back(chunk);
  keptBytes_ += chunk.size();
  // Chunks of 5, 2 and 3 MiB add up to 10, over the limit of 8, so the first is dropped and 5 MiB
  // stay. The size check spares the newest chunk: one of 9 MiB stays until the next arrives.
  while (keptBytes_ > kKeptOutputBytes && outputChunks_.size() > 1) {
    keptBytes_ -= outputChunks_.front().size();
    outputChunks_.pop_front();
  }
}

// Throws on a malformed payload and leaves it to onItem() to turn that into the session's failure.
void ExecSession::onStatus(const QByteArray& payload) {
  std::string text;
  try {
    text = decodeUtf8ToStd(payload);
  } catch (const FormatError&) {
    throw containers_errors::invalidUtf8("exec");
  }
  const Json status = json::parse(text);
  const auto code = lenient::service::integer(json::field(status, "status"));
  if (!code) throw RoomServerException("containers.exec returned an invalid status payload");
  closeWith(*code);
}

void ExecSession::closeWith(std::int64_t status) {
  if (closed_) return;
  exit_.tryComplete(status);
  end();
}

void ExecSession::fail(std::exception_ptr error) {
  if (closed_) return;
  exit_.tryCompleteError(std::move(error));
  end();
}

// closed_ is set first, so that a callback set off by the steps below stops at the guards. Callers
// check closed_ themselves and settle exit_ beforehand.
void ExecSession::end() {
  closed_ = true;
  output_.cancel();
  closeInput();
  stdout_.close();
  stderr_.close();
}

void ExecSession::closeInput() {
  if (inputClosed_) return;
  inputClosed_ = true;
  input_.close();
}

async::Future<void> ExecSession::queueInput(int channel, QByteArray bytes, std::optional<int> width,
                                            std::optional<int> height) {
  if (inputClosed_) return async::Future<void>::failed(RoomServerException("container exec session is already closed"));
  Json headers = Json::object();
  headers["kind"] = "input";
  headers["channel"] = channel;
  headers["width"] = width ? Json(*width) : Json(nullptr);
  headers["height"] = height ? Json(*height) : Json(nullptr);
  input_.add(std::make_shared<BinaryContent>(std::move(bytes), std::move(headers)));
  return async::readyFuture();
}

async::Future<void> ExecSession::write(QByteArray bytes) { return queueInput(kStdinChannel, std::move(bytes)); }

async::Future<void> ExecSession::resize(int width, int height) {
  // Comes before the closed check, so repeating the last size succeeds even after the input has
  // closed. The first size is compared with empty optionals and so is never taken for a repeat.
  if (lastWidth_ == width && lastHeight_ == height) return async::readyFuture();
  // queueInput() checks this as well, but by then the size would be recorded as sent.
  if (inputClosed_) return async::Future<void>::failed(RoomServerException("container exec session is already closed"));
  lastWidth_ = width;
  lastHeight_ = height;
  return queueInput(kResizeChannel, {}, width, height);
}

// Only queues the request: the session stays open until the room's status or a failure ends it.
async::Future<void> ExecSession::kill() {
  if (inputClosed_) return async::readyFuture();
  return queueInput(kKillChannel, {});
}

async::Future<void> ExecSession::stop() {
  closeInput();
  return async::readyFuture();
}

}  // namespace tandrel
