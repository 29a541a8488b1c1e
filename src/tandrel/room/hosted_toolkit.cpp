/*
 * Serves a toolkit to a room: incoming call messages are decoded, checked, run against the toolkit
 * and answered under their own message id. startHostedToolkit builds a shared wrapper that adds
 * two protocol handlers, subscribes to room events and then registers. Each call passes from
 * readCall in the handler to a detached answerCall, which awaits runCall and hands the result to
 * sendAnswer. registrationId_ and the three flags tie start, stop and the registration after a
 * reconnect together. Failures while running a call become error content rather than exceptions.
 */
#include "tandrel/room/hosted_toolkit.h"

#include "core/logging.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/tool_validation.h"
#include "tandrel/wire/packed_message.h"

#include <algorithm>
#include <utility>

namespace tandrel {

namespace hosted_toolkit_detail {

// One served toolkit: its handlers, its registration and its calls.
class RemoteToolkitWrapper final : public std::enable_shared_from_this<RemoteToolkitWrapper> {
public:
  // toolkit_ is declared before callType_ and chunkType_, so it is already set when they read its
  // name; the parameter itself has been moved from by then. A toolkit named "files" listens on
  // "room.tool_call.files".
  RemoteToolkitWrapper(RoomConnection& room, ToolkitPtr toolkit, CallerCheck allowCaller)
      : room_(room),
        toolkit_(std::move(toolkit)),
        allowCaller_(std::move(allowCaller)),
        callType_("room.tool_call." + toolkit_->name()),
        chunkType_("room.tool_call_request_chunk." + toolkit_->name()) {}

  [[nodiscard]] const ToolkitPtr& toolkit() const { return toolkit_; }

  async::Task<void> start();
  async::Task<void> stop();

private:
  // One incoming call whose header has been read.
  struct Call {
    std::uint64_t messageId = 0;
    std::string tool;
    std::string callId;
    ToolCaller caller;
    Json argumentsValue;
    QByteArray payload;
  };

  void addHandlers();
  void removeHandlers();
  async::Task<void> registerToolkit();
  async::Task<void> reregister();
  void onEvent(const RoomEventPtr& event);
  [[nodiscard]] Call readCall(std::uint64_t messageId, QByteArray payload) const;
  async::Task<void> answerCall(Call call);
  [[nodiscard]] async::Task<ContentPtr> runCall(const Call& call);
  async::Task<void> sendAnswer(std::uint64_t messageId, ContentPtr content);
  void onRequestChunk(QByteArray payload) const;

  RoomConnection& room_;
  ToolkitPtr toolkit_;
  CallerCheck allowCaller_;
  std::string callType_;
  std::string chunkType_;
  // Weak, because the handlers capture the wrapper strongly and owning them here would form a
  // cycle. An expired callHandler_ also tells sendAnswer that serving has ended.
  std::weak_ptr<const ProtocolMessageHandler> callHandler_;
  std::weak_ptr<const ProtocolMessageHandler> chunkHandler_;
  // Cleared on a disconnect and taken out before each unregister request, so that no id is sent
  // twice. Also empty when the room's answer carried no id.
  std::optional<std::string> registrationId_;
  bool started_ = false;
  bool starting_ = false;
  bool registering_ = false;
  Subscription events_;
};

void RemoteToolkitWrapper::addHandlers() {
  // The proxy's table owns the handlers, and they own the wrapper, until
  // they are removed or the room client goes; the wrapper only refers back.
  auto self = shared_from_this();
  auto callHandler = makeProtocolHandler(
      [self](Protocol&, std::uint64_t id, std::string, QByteArray payload) -> async::Task<void> {
        Call call;
        try {
          call = self->readCall(id, std::move(payload));
        } catch (...) {
          // A header that does not read fails the returned future; answerCall is never reached, so
          // nothing is sent back.
          return async::Future<void>::failed(std::current_exception());
        }
        // Not waited for: the protocol would hold the handler for as long as
        // the tool runs, and the answer goes out only while the room holds it.
        async::detach(self->answerCall(std::move(call)));
        return async::readyFuture();
      });
  auto chunkHandler =
      makeProtocolHandler([self](Protocol&, std::uint64_t, std::string, QByteArray payload) -> async::Task<void> {
        try {
          self->onRequestChunk(std::move(payload));
        } catch (...) {
          return async::Future<void>::failed(std::current_exception());
        }
        return async::readyFuture();
      });
  // Both handlers or neither: when the second cannot be added the first is taken out again, so a
  // failed start leaves no handler behind.
  room_.protocol().addHandler(callType_, callHandler);
  try {
    room_.protocol().addHandler(chunkType_, chunkHandler);
  } catch (...) {
    room_.protocol().removeHandler(callType_, callHandler);
    throw;
  }
  callHandler_ = callHandler;
  chunkHandler_ = chunkHandler;
}

void RemoteToolkitWrapper::removeHandlers() {
  // Both go, even when the first removal fails. The weak references stay:
  // they expire once nothing holds the handlers.
  std::exception_ptr failure;
  for (auto* entry : {&callType_, &chunkType_}) {
    const ProtocolHandler handler = (entry == &callType_ ? callHandler_ : chunkHandler_).lock();
    if (!handler || !room_.protocol().hasHandler(*entry)) continue;
    try {
      room_.protocol().removeHandler(*entry, handler);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Handlers go in before the registration request, so that a call sent as soon as the room accepts
// it finds them. On failure the subscription and the handlers are undone before the error is
// raised.
async::Task<void> RemoteToolkitWrapper::start() {
  // Held in the coroutine frame, so that the wrapper outlives each suspension even if its last
  // outside owner lets go; the other coroutines here do the same.
  auto self = shared_from_this();
  // starting_ covers a second start made while the first still waits for the room, when started_
  // is not yet true.
  if (started_ || starting_) throw RoomServerException("toolkit '" + toolkit_->name() + "' is already started");
  starting_ = true;
  try {
    addHandlers();
  } catch (...) {
    starting_ = false;
    throw;
  }
  // The listener holds the wrapper weakly, so the subscription alone does not keep it alive.
  std::weak_ptr<RemoteToolkitWrapper> weak = self;
  events_ = room_.listen([weak](const RoomEventPtr& event) {
    if (auto wrapper = weak.lock()) wrapper->onEvent(event);
  });
  std::exception_ptr failure;
  try {
    co_await registerToolkit();
  } catch (...) {
    failure = std::current_exception();
  }
  starting_ = false;
  if (failure) {
    events_.cancel();
    removeHandlers();
    std::rethrow_exception(failure);
  }
  started_ = true;
}

// Stores the id only at the end, so a failed request or an answer that is not JSON content leaves
// registrationId_ as it was. start raises such a failure, reregister logs it.
async::Task<void> RemoteToolkitWrapper::registerToolkit() {
  auto self = shared_from_this();
  Json request = Json::object();
  request["name"] = toolkit_->name();
  request["title"] = toolkit_->title();
  request["description"] = toolkit_->description();
  request["tools"] = toolkit_->getTools();
  request["public"] = false;
  const ContentPtr response = co_await room_.sendRequest("room.register_toolkit", std::move(request));
  const auto* json = contentAs<JsonContent>(response);
  if (!json) {
    throw TypeError("the answer to room.register_toolkit must be JSON content, not " + response->toString());
  }
  registrationId_ = RecordReader(json->json()).optText("id");
}

// Runs detached from onEvent, so failures are logged here rather than raised: nobody awaits the
// result.
async::Task<void> RemoteToolkitWrapper::reregister() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await registerToolkit();
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the outcome is looked at, so that after a failure the next "reconnected" event
  // can try again.
  registering_ = false;
  if (failure) {
    rootLogger().warning("unable to reregister hosted toolkit " + toolkit_->name() + ": " + describeError(failure));
    co_return;
  }
  // Stopped while the registration was on its way: take it back, so that
  // the room sends no calls to handlers that are gone.
  if (!started_ && registrationId_ && !room_.isClosed()) {
    Json request = Json::object();
    request["id"] = *std::exchange(registrationId_, std::nullopt);
    try {
      (void)co_await room_.sendRequest("room.unregister_toolkit", std::move(request));
    } catch (...) {
      rootLogger().warning("unable to unregister hosted toolkit " + toolkit_->name() + ": " +
                           describeError(std::current_exception()));
    }
  }
}

void RemoteToolkitWrapper::onEvent(const RoomEventPtr& event) {
  if (!started_) return;
  const auto* status = eventAs<RoomStatusEvent>(event);
  if (!status) return;
  if (status->status() == "disconnected") {
    // The id belongs to the connection that was lost. Dropping it lets the next "reconnected" pass
    // the check below, which takes a held id as a sign that the toolkit is registered.
    registrationId_.reset();
  } else if (status->status() == "reconnected") {
    // Two "reconnected" events in a row send one request: the second finds registering_ set, or
    // the id once it is stored.
    if (registrationId_ || registering_ || room_.isClosed()) return;
    registering_ = true;
    async::detach(reregister());
  }
}

async::Task<void> RemoteToolkitWrapper::stop() {
  auto self = shared_from_this();
  if (!started_) co_return;
  // Cleared before the first wait: a second stop then returns at once, and a reregister still in
  // flight sees it and takes its registration back.
  started_ = false;
  events_.cancel();
  std::exception_ptr failure;
  if (auto id = std::exchange(registrationId_, std::nullopt); id && !room_.isClosed()) {
    Json request = Json::object();
    request["id"] = *id;
    try {
      (void)co_await room_.sendRequest("room.unregister_toolkit", std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Runs whether or not unregistering worked, and after it, so that calls which arrive during that
  // wait still find their handler.
  removeHandlers();
  if (failure) std::rethrow_exception(failure);
}

// ---- Calls

RemoteToolkitWrapper::Call RemoteToolkitWrapper::readCall(std::uint64_t messageId, QByteArray payload) const {
  auto message = unpackMessage(std::move(payload));
  RecordReader header(message.header);
  Call call;
  call.messageId = messageId;
  call.tool = json::reqString(message.header, "name");
  const auto toolCallId = header.optText("tool_call_id");
  call.caller.callerId = header.optText("caller_id");
  call.caller.onBehalfOfId = header.optText("on_behalf_of_id");
  call.callId = toolCallId ? *toolCallId : std::to_string(messageId);
  const auto arguments = header.field("arguments");
  if (arguments.isPresent()) call.argumentsValue = *arguments.value;
  call.payload = std::move(message.payload);
  return call;
}

// Takes the call by value because it runs detached and can outlast the handler; runCall may then
// borrow it, as this frame waits for it. Whatever runCall throws turns into an answer.
async::Task<void> RemoteToolkitWrapper::answerCall(Call call) {
  auto self = shared_from_this();
  ContentPtr answer;
  try {
    answer = co_await runCall(call);
  } catch (const InvalidToolDataException& e) {
    answer = std::make_shared<ErrorContent>(e.what());
  } catch (...) {
    answer = std::make_shared<ErrorContent>(failureTextForm(std::current_exception()));
  }
  co_await sendAnswer(call.messageId, std::move(answer));
}

async::Task<ContentPtr> RemoteToolkitWrapper::runCall(const Call& call) {
  auto self = shared_from_this();
  // With a check set, a missing caller id is refused without asking it, so allowCaller_ sees only
  // callers that have an id. Without a check, every caller passes.
  if (allowCaller_ && (!call.caller.callerId || !allowCaller_(call.caller))) {
    rootLogger().info("refused a call of " + toolkit_->name() + "." + call.tool + " from caller " +
                      call.caller.callerId.value_or("(none)"));
    co_return std::make_shared<ErrorContent>("caller is not allowed to use toolkit '" + toolkit_->name() + "'");
  }
  if (!call.argumentsValue.is_object()) {
    co_return std::make_shared<ErrorContent>("'arguments' must be a content header object");
  }
  ContentPtr input;
  try {
    input = readContent(call.argumentsValue, call.payload);
  } catch (...) {
    // Arguments that do not read as a content header are taken as the JSON input itself, and the
    // payload is left out.
    input = std::make_shared<JsonContent>(call.argumentsValue);
  }
  const auto* control = contentAs<ControlContent>(input);
  if (control && control->method() != "open") {
    co_return std::make_shared<ErrorContent>("request stream must start with an open control chunk");
  }
  ToolPtr tool;
  try {
    tool = toolkit_->getTool(call.tool);
  } catch (...) {
    co_return std::make_shared<ErrorContent>(failureTextForm(std::current_exception()));
  }
  const auto inputSpec = std::optional<ToolContentSpec>(tool->inputSpec());
  // Both input checks come before execute, so the tool does not run on input they reject.
  validateStreamMode(call.tool, ToolDataDirection::input, inputSpec, control != nullptr);
  validateToolContent(call.tool, ToolDataDirection::input, inputSpec, *input);
  auto executing = toolkit_->execute(call.tool, ToolContentInput::make(input), ToolCallContext{call.caller});
  const auto output = co_await executing;
  // Null when the tool answered with something other than single content; the next check counts
  // that as a stream, and it must be ruled out before single is read.
  const auto* single = outputAs<ToolContentOutput>(output);
  validateStreamMode(call.tool, ToolDataDirection::output, tool->outputSpec(), single == nullptr);
  if (!single) throw StateError("tool '" + call.tool + "' answered with a stream, which hosted calls do not carry");
  validateToolContent(call.tool, ToolDataDirection::output, tool->outputSpec(), *single->content());
  co_return single->content();
}

// Packing and sending failures are only logged, because answerCall is detached and no one awaits
// it.
async::Task<void> RemoteToolkitWrapper::sendAnswer(std::uint64_t messageId, ContentPtr content) {
  auto self = shared_from_this();
  // The handlers outlive neither the room client nor stop; an answer that
  // comes later has nowhere to go.
  if (callHandler_.expired()) {
    rootLogger().fine("dropping the answer of a call to " + toolkit_->name() + ": the toolkit is no longer served");
    co_return;
  }
  try {
    co_await room_.protocol().send("room.tool_call_response", content->pack(), messageId);
  } catch (...) {
    rootLogger().fine("unable to send tool call response: " + describeError(std::current_exception()));
  }
}

void RemoteToolkitWrapper::onRequestChunk(QByteArray payload) const {
  auto message = unpackMessage(std::move(payload));
  const auto toolCallId = json::field(message.header, "tool_call_id");
  if (!toolCallId.isPresent() || !toolCallId.value->is_string() || toolCallId.value->get_ref<const std::string&>().empty()) {
    rootLogger().warning("ignoring request stream chunk without tool_call_id");
    return;
  }
  const auto chunk = json::field(message.header, "chunk");
  if (!chunk.isPresent() || !chunk.value->is_object()) {
    rootLogger().warning("ignoring request stream chunk without chunk header");
    return;
  }
  try {
    (void)readContent(*chunk.value, std::move(message.payload));
  } catch (...) {
    rootLogger().warning("ignoring malformed request stream chunk: " + describeError(std::current_exception()));
  }
  // Every tool takes single content, so a streamed call has already been
  // refused: the item is dropped rather than kept for nobody.
}

}  // namespace hosted_toolkit_detail

// The ids are compared exactly: with {"a1"}, a caller "A1" is refused. An empty list accepts
// nobody.
CallerCheck allowCallers(std::vector<std::string> callerIds) {
  return [ids = std::move(callerIds)](const ToolCaller& caller) {
    return caller.callerId && std::find(ids.begin(), ids.end(), *caller.callerId) != ids.end();
  };
}

const ToolkitPtr& HostedToolkit::toolkit() const { return wrapper_->toolkit(); }

async::Task<void> HostedToolkit::stop() const { return wrapper_->stop(); }

async::Task<HostedToolkit> startHostedToolkit(RoomConnection& room, ToolkitPtr toolkit, HostedToolkitOptions options) {
  if (!toolkit) throw ArgumentError("toolkit", "a hosted toolkit needs a toolkit");
  auto wrapper = std::make_shared<hosted_toolkit_detail::RemoteToolkitWrapper>(room, std::move(toolkit),
                                                                                std::move(options.allowCaller));
  // A failed start throws here, so a HostedToolkit is returned only for a toolkit that registered.
  co_await wrapper->start();
  co_return HostedToolkit(std::move(wrapper));
}

}  // namespace tandrel
