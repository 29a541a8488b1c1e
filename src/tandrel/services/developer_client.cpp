/*
 * Delivers developer log events along two paths. The constructor registers a handler that turns
 * each "developer.log" protocol message into an event of the room, while logs() returns a stream
 * fed by a streaming tool call of its own. That call starts when the stream is listened to, and
 * LogsCall converts its chunks one by one. Its errors, normal end and cancellation all meet in
 * finish, which takes effect once.
 */
#include "tandrel/services/developer_client.h"

#include "core/subscription.h"
#include "core/text_codec.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/wire/packed_message.h"

#include <utility>

namespace tandrel {

namespace {

RoomServerException unexpectedLogsReturnType() {
  return RoomServerException("unexpected return type from developer.logs");
}

// One log call: its request stream stays open (sending nothing) until the
// call is over. Owned by the call's output once it runs.
class LogsCall final : public std::enable_shared_from_this<LogsCall> {
public:
  async::StreamController<RoomLogEventPtr> events;

  // Needs a shared_ptr owner, which logs() provides. The task is not kept, so run reports failures
  // through finish instead of throwing.
  void start(RoomConnection& room) { run(room, shared_from_this()); }

  void cancel() {
    // Set before finish, which reads it to decide whether the event stream still gets an error and
    // a close.
    cancelled_ = true;
    finish(nullptr);
  }

private:
  // Static, with self passed by value: the coroutine's own copy keeps the call alive while it
  // waits for the room.
  static async::Task<void> run(RoomConnection& room, std::shared_ptr<LogsCall> self) {
    ToolCallOutputPtr output;
    try {
      output = co_await room.invoke("developer", "logs", ToolStreamInput::make(self->request_.stream()));
    } catch (...) {
      self->finish(std::current_exception());
      co_return;
    }
    const auto* streamed = outputAs<ToolStreamOutput>(output);
    if (!streamed) {
      self->finish(std::make_exception_ptr(unexpectedLogsReturnType()));
      co_return;
    }
    // The listener may have cancelled during the wait. finish ran then, before there was an output
    // to cancel, so the late output has to be dropped here.
    if (self->finished_) {
      dropStreamedOutput(output);
      co_return;
    }
    // The callbacks hold self, which keeps the call alive after this coroutine returns.
    self->output_ = streamed->stream().listen([self](const ContentPtr& item) { self->onItem(item); },
                                              [self](std::exception_ptr error) { self->finish(std::move(error)); },
                                              [self] { self->finish(nullptr); });
  }

  void onItem(const ContentPtr& item) {
    if (finished_) return;
    try {
      events.add(std::make_shared<const RoomLogEvent>(read(item)));
    } catch (...) {
      // One unreadable chunk ends the whole stream; it is not skipped.
      finish(std::current_exception());
    }
  }

  static RoomLogEvent read(const ContentPtr& item) {
    // Tested first, so that the room's own text is reported and not the general wrong-type
    // message.
    if (const auto* error = contentAs<ErrorContent>(item)) throw RoomServerException(error->text());
    const auto* chunk = contentAs<BinaryContent>(item);
    if (!chunk) throw unexpectedLogsReturnType();
    const auto type = json::field(chunk->headers(), "type");
    if (!type.isPresent() || !type.value->is_string() || type.value->get_ref<const std::string&>().empty()) {
      throw RoomServerException("developer.logs returned a chunk without a valid type");
    }
    Json data = Json::object();
    // An empty payload stands for {}. Other payloads must parse to an object: [1] or null is
    // refused below.
    if (!chunk->data().isEmpty()) data = json::parse(decodeUtf8ToStd(chunk->data()));
    if (!data.is_object()) throw RoomServerException("developer.logs returned invalid JSON data");
    return RoomLogEvent(type.value->get<std::string>(), std::move(data));
  }

  // Ends the call's input in every case, so the call itself always ends.
  void finish(std::exception_ptr error) {
    if (finished_) return;
    // Set before the cancel and close below, so a call that comes back into finish from them
    // returns at once.
    finished_ = true;
    output_.cancel();
    request_.close();
    if (cancelled_) return;  // nobody listens any more
    if (error) events.addError(std::move(error));
    events.close();
  }

  async::StreamController<ContentPtr> request_;
  Subscription output_;
  bool finished_ = false;
  bool cancelled_ = false;
};

}  // namespace

DeveloperClient::DeveloperClient(RoomConnection& room) : room_(room) {
  room_.protocol().addHandler(
      "developer.log", makeProtocolHandler([this](Protocol& protocol, std::uint64_t, std::string,
                                                  QByteArray payload) -> async::Task<void> {
        // A message from a protocol that is no longer the room's current one is ignored without an
        // error.
        if (!room_.isCurrentProtocol(protocol)) return async::readyFuture();
        try {
          const Json header = unpackMessage(std::move(payload)).header;
          const RecordReader reader(header);
          auto type = reader.text("type");
          const Json& data = json::reqObject(header, "data");
          room_.addEvent(std::make_shared<RoomLogEvent>(std::move(type), data));
        } catch (...) {
          // This lambda is no coroutine, so an exception would escape from the call itself; it is
          // returned as a failed future instead.
          return async::Future<void>::failed(std::current_exception());
        }
        return async::readyFuture();
      }));
}

DeveloperClient::~DeveloperClient() = default;

async::Stream<RoomLogEventPtr> DeveloperClient::logs() {
  auto call = std::make_shared<LogsCall>();
  std::weak_ptr<LogsCall> weak = call;
  // Until it is listened to, the stream's hook holds the call; from then on
  // the call holds itself through its coroutine and its output.
  call->events.setOnListen([this, alive = lifetime_.weak(), call]() mutable {
    // Empties the hook's reference. Otherwise the call would own its controller, the controller
    // the hook and the hook the call, and none would be freed.
    auto started = std::exchange(call, nullptr);
    if (!started) return;
    // The client may be gone by the time someone listens; then room_ must not be touched, and the
    // listener gets the closed-client error and the end.
    if (alive.expired()) {
      started->events.addError(RoomTerminalState::clientClosed().requestError());
      started->events.close();
      return;
    }
    started->start(room_);
  });
  // Holds the call weakly, as a strong reference stored in its own controller would keep it alive
  // for good.
  call->events.setOnCancel([weak] {
    if (auto alive = weak.lock()) alive->cancel();
  });
  return call->events.stream();
}

}  // namespace tandrel
