// Tool invocation: single and streamed input and output, the request pump,
// response chunks, one-way invocation, "room.call" and "room.list_toolkits".

#include "core/uuid.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/room_connection_support.h"
#include "tandrel/wire/packed_message.h"

#include "async/event_loop.h"
#include "async/stream_queue.h"
#include "async/waiting.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace tandrel {

using namespace room_connection_detail;

namespace {

// The status a close chunk is given when it carries no code. Any other value makes the close an
// error on the stream.
constexpr std::int64_t kNormalClose = 1000;

// Leaves "arguments" unset: invoke and invokeNowait each add it from their input's header. The two
// participant fields go out as explicit nulls.
Json invokeHeader(const std::string& toolkit, const std::string& tool, const std::string& toolCallId) {
  Json header = Json::object();
  header["toolkit"] = toolkit;
  header["tool"] = tool;
  header["participant_id"] = nullptr;
  header["on_behalf_of_id"] = nullptr;
  header["tool_call_id"] = toolCallId;
  return header;
}

// Completes on the event loop's next turn.
async::Future<void> yieldToEventLoop() {
  async::Completer<void> done;
  async::scheduleMicrotask([done]() mutable { done.tryComplete(); });
  return done.future();
}

// The outcome of whichever future completes first.
async::Future<ContentPtr> firstOf(const async::Future<ContentPtr>& a, const async::Future<ContentPtr>& b) {
  // Both listeners hold copies of one completer, and the try forms let the later outcome be
  // dropped instead of completing it twice.
  async::Completer<ContentPtr> first;
  auto forward = [first](const async::Future<ContentPtr>& f) mutable {
    if (f.hasError()) {
      first.tryCompleteError(f.error());
    } else {
      first.tryComplete(f.get());
    }
  };
  a.listen(forward);
  b.listen(forward);
  return first.future();
}

// A chunk's content: the "chunk" object read as content with the tail, or,
// when it does not read as content, JSON content holding what was sent.
ContentPtr decodeToolCallContent(const json::Field& chunk, QByteArray tail) {
  // An object with a text "type" goes through readContent. {"a":1} has none and becomes JSON
  // content as it stands, while a bare 5 becomes {"chunk":5} and an absent chunk {"chunk":null}.
  // Only the first path passes the tail on.
  if (chunk.isPresent() && chunk.value->is_object()) {
    Json copy = *chunk.value;
    if (const auto type = json::field(copy, "type"); type.isPresent() && type.value->is_string()) {
      try {
        // The copy is passed without a move, so the fallback below still has the whole object when
        // reading throws.
        return readContent(copy, std::move(tail));
      } catch (...) {
        return std::make_shared<JsonContent>(std::move(copy));
      }
    }
    return std::make_shared<JsonContent>(std::move(copy));
  }
  Json wrapped = Json::object();
  wrapped["chunk"] = chunk.isPresent() ? *chunk.value : Json(nullptr);
  return std::make_shared<JsonContent>(std::move(wrapped));
}

}  // namespace

// Registers an output stream under a fresh id, sends the request, then waits for its response or
// for a chunk that fails the call early. An "open" control answer returns the stream, with the
// input possibly still being sent. Any other answer is a single result, returned once the pump has
// ended, unless notStreamed is set, which turns it into that error.
async::Task<ToolCallOutputPtr> RoomConnection::invoke(std::string toolkit, std::string tool, ToolInputPtr input,
                                                      std::optional<std::string> notStreamed) {
  co_await async::bind(lifetime_);
  const std::string toolCallId = newUuidV4();
  async::StreamController<ContentPtr> controller;
  // Runs when the reader cancels the stream. With the entry gone, later chunks for this id are
  // ignored. The weak handle is tested before the member is touched, since a stream can outlive
  // the connection.
  controller.setOnCancel([weak = lifetime_.weak(), this, toolCallId] {
    if (!weak.expired()) toolCallStreams_.erase(toolCallId);
  });
  // Registered before the request is sent, so that chunks arriving ahead of the response are kept
  // for the reader.
  toolCallStreams_.insert_or_assign(toolCallId, controller);

  Json header = invokeHeader(toolkit, tool, toolCallId);
  QByteArray tail;
  std::optional<async::Future<void>> pump;
  std::shared_ptr<async::StreamQueue<ContentPtr>> pumped;
  // A ToolContentInput holding null content fails this test and the stream cast as well, so it
  // ends in the last branch as an unsupported input.
  if (const auto* single = dynamic_cast<const ToolContentInput*>(input.get()); single && single->content()) {
    header["arguments"] = single->content()->header();
    tail = single->content()->tail();
  } else if (const auto* streamed = dynamic_cast<const ToolStreamInput*>(input.get())) {
    // A streamed input is only announced in the request: an "open" control takes the place of the
    // arguments and the items follow as separate chunks.
    header["arguments"] = ControlContent("open").header();
    pumped = std::make_shared<async::StreamQueue<ContentPtr>>(streamed->stream());
    // The pump starts here but yields before its first chunk. Nothing between this line and the
    // sendRequest below may suspend, or chunks could overtake the request that introduces their
    // id.
    pump = streamInvokeToolRequestChunks(toolCallId, pumped);
    pump->ignore();
    // Stored before the listener is attached, so that its erase cannot come first and leave a
    // stale entry behind.
    requestPumps_.insert_or_assign(toolCallId, pumped);
    pump->listen([weak = lifetime_.weak(), this, toolCallId](const async::Future<void>&) {
      if (!weak.expired()) requestPumps_.erase(toolCallId);
    });
  } else {
    closeToolCallStream(toolCallId);
    throw RoomServerException("invokeTool input must be ToolContentInput or ToolStreamInput");
  }

  async::Completer<ContentPtr> waiter;
  // Lets onToolCallResponseChunk fail the call when an error or a close arrives while no response
  // has.
  invokeWaiters_.insert_or_assign(toolCallId, waiter);
  // Kept in a variable because C++ forbids co_await inside a catch handler, and the cleanup below
  // has to wait for the pump.
  std::exception_ptr failure;
  ContentPtr result;
  try {
    result = co_await firstOf(sendRequest("room.invoke_tool", std::move(header), std::move(tail)), waiter.future());
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto it = invokeWaiters_.find(toolCallId); it != invokeWaiters_.end()) invokeWaiters_.erase(it);

  if (!failure) {
    if (const auto* control = contentAs<ControlContent>(result); control && control->method() == "open") {
      if (pump) {
        // The caller already has its stream by the time a later input failure shows up, so the
        // error has to reach it as a stream error. The lambda keeps its own copy of the
        // controller, as the table entry may be gone by then.
        pump->listen([weak = lifetime_.weak(), this, toolCallId, controller](const async::Future<void>& done) mutable {
          if (!done.hasError() || weak.expired()) return;
          auto error = done.error();
          if (!errorAs<RoomServerException>(error)) {
            error = std::make_exception_ptr(RoomServerException("request stream failed: " + describeError(error)));
          }
          if (!controller.isClosed()) controller.addError(error);
          closeToolCallStream(toolCallId);
        });
      }
      co_return std::make_shared<ToolStreamOutput>(controller.stream(), pump);
    }
    // The room has answered for good, so input it has not read is of no use
    // to it; and an input that only ends with the call (a transfer's pulls,
    // an exec session's keystrokes) would otherwise never let the call end.
    if (pumped) pumped->cancel();
    if (notStreamed) {
      // The pump is left to end on its own: it has no bearing on this
      // failure, and it would hang the caller when the room no longer
      // answers the call's chunks.
      failure = std::make_exception_ptr(RoomServerException(*notStreamed));
      if (!controller.isClosed()) controller.addError(failure);
      closeToolCallStream(toolCallId);
      std::rethrow_exception(failure);
    }
    try {
      // The pump's own failure, if it has one, turns an answered call into a failed one.
      if (pump) co_await *pump;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      closeToolCallStream(toolCallId);
      co_return std::make_shared<ToolContentOutput>(result);
    }
  }

  // pump and pumped are set together, so the queue needs no null test here.
  if (pump) {
    // A failed call stops reading its input rather than waiting for the
    // input to end (which it may never do).
    pumped->cancel();
    // The pump's outcome is discarded, so the failure already held is the one the caller gets.
    auto ended = async::settled(*pump);
    (void)co_await ended;
  }
  if (!controller.isClosed()) controller.addError(failure);
  closeToolCallStream(toolCallId);
  std::rethrow_exception(failure);
}

// Not a coroutine itself: both references are read before it returns, so they need not outlive the
// returned task.
async::Task<ContentPtr> RoomConnection::sendToolCallChunk(const std::string& toolCallId, const ContentPtr& chunk) {
  Json header = Json::object();
  header["tool_call_id"] = toolCallId;
  header["chunk"] = chunk->header();
  return sendRequest("room.tool_call_request_chunk", std::move(header), chunk->tail());
}

// Sends items strictly one at a time, each after the previous chunk's request has completed: items
// a and b go out as a, b, close. The parameters are taken by value because the coroutine outlives
// the statement that starts it.
async::Task<void> RoomConnection::streamInvokeToolRequestChunks(
    std::string toolCallId, std::shared_ptr<async::StreamQueue<ContentPtr>> items) {
  co_await async::bind(lifetime_);
  // The "room.invoke_tool" request is queued first.
  co_await yieldToEventLoop();
  const ContentPtr close = std::make_shared<ControlContent>("close");
  std::exception_ptr failure;
  try {
    while (co_await items->hasNext()) {
      auto item = co_await items->next();
      co_await sendToolCallChunk(toolCallId, item);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_await sendToolCallChunk(toolCallId, close);
    co_return;
  }
  items->cancel();
  // The close is sent after a failure too, so that the room sees the input end. If this send fails
  // as well, its error replaces the first one.
  try {
    co_await sendToolCallChunk(toolCallId, close);
  } catch (...) {
    failure = std::current_exception();
  }
  std::rethrow_exception(failure);
}

// One chunk can play two parts: it may fail a call that still waits for its response, and it feeds
// or ends the output stream.
void RoomConnection::onToolCallResponseChunk(Protocol& protocol, std::uint64_t, QByteArray payload) {
  if (!isCurrentProtocol(protocol)) return;
  Message message = unpackMessage(std::move(payload));
  const auto idField = json::field(message.header, "tool_call_id");
  // The order of the tests matters: get_ref throws on a value that is not a string.
  if (!idField.isPresent() || !idField.value->is_string() || idField.value->get_ref<const std::string&>().empty()) {
    log().warning("ignoring tool call chunk without tool_call_id");
    return;
  }
  const std::string toolCallId = idField.value->get<std::string>();
  const ContentPtr content = decodeToolCallContent(json::field(message.header, "chunk"), std::move(message.payload));
  const auto* control = contentAs<ControlContent>(content);
  const bool isClose = control && control->method() == "close";
  // A close without a code counts as 1000, one with 1011 keeps 1011. The status differs from
  // normal only for a close, which is what makes it valid for abnormalText to dereference control.
  const std::int64_t status = isClose ? control->statusCode().value_or(kNormalClose) : kNormalClose;
  auto abnormalText = [&] { return control->message() ? *control->message() : "tool call stream closed abnormally"; };

  if (auto it = invokeWaiters_.find(toolCallId); it != invokeWaiters_.end() && !it->second.isCompleted()) {
    std::exception_ptr early;
    if (const auto* error = contentAs<ErrorContent>(content)) {
      early = std::make_exception_ptr(RoomServerException(error->text()));
    } else if (isClose) {
      const std::string text =
          status == kNormalClose ? std::string("tool call closed before initial invoke response") : abnormalText();
      early = std::make_exception_ptr(RoomServerException(text, status));
    }
    // One event-loop turn later, not a microtask: when the call's response
    // came just before this chunk (both in one read), the waiting call must
    // first resume on the response, which then settles it; the chunk is then
    // only a stream item.
    if (early) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter = it->second, early]() mutable { waiter.tryCompleteError(early); },
          Qt::QueuedConnection);
    }
  }

  auto it = toolCallStreams_.find(toolCallId);
  if (it == toolCallStreams_.end() || it->second.isClosed()) return;
  // Controls are never handed to the reader: a close ends the stream and others, such as "open",
  // are dropped.
  if (control) {
    if (!isClose) return;
    if (status != kNormalClose) it->second.addError(RoomServerException(abnormalText(), status));
    closeToolCallStream(toolCallId);
    return;
  }
  it->second.add(content);
}

// Does nothing for an unknown id, so several paths may close the same call. The entry is erased
// before the close, with the controller held in a copy, so code run by the close finds the table
// already updated.
void RoomConnection::closeToolCallStream(const std::string& toolCallId) {
  auto it = toolCallStreams_.find(toolCallId);
  if (it == toolCallStreams_.end()) return;
  auto controller = it->second;
  toolCallStreams_.erase(it);
  controller.close();
}

// The table is emptied before any error goes out, so a listener that adds or removes a call cannot
// disturb the loop.
void RoomConnection::failToolCallStreams(const RoomServerException& error) {
  auto streams = std::exchange(toolCallStreams_, {});
  for (auto& [id, controller] : streams) {
    if (controller.isClosed()) continue;
    controller.addError(error);
    controller.close();
  }
}

// Registers neither a stream nor a waiter, so response chunks for this id find nothing and are
// ignored. Bad input is logged, not thrown.
void RoomConnection::invokeNowait(const std::string& toolkit, const std::string& tool, Json json) {
  const std::string description = toolkit + "." + tool;
  if (!json.is_object()) {
    log().warning("unable to queue " + description + ": the input is not a JSON object");
    return;
  }
  const JsonContent content(std::move(json));
  Json header = invokeHeader(toolkit, tool, newUuidV4());
  header["arguments"] = content.header();
  (void)sendRoomRequestNowait(header, content.tail(), description);
}

async::Task<void> RoomConnection::call(std::string name, std::string url, Json arguments) {
  co_await async::bind(lifetime_);
  Json request = Json::object();
  request["name"] = std::move(name);
  request["url"] = std::move(url);
  request["arguments"] = std::move(arguments);
  (void)co_await sendRequest("room.call", std::move(request));
}

// "tools" maps each toolkit's name to its description, so {"tools":{"a":{}}} is read as one
// toolkit named a and an empty object gives an empty list. One malformed entry fails the whole
// listing.
async::Task<std::vector<ToolkitDescription>> RoomConnection::listToolkits() {
  co_await async::bind(lifetime_);
  const ContentPtr result = co_await sendRequest("room.list_toolkits", Json::object());
  const auto* content = contentAs<JsonContent>(result);
  const auto tools = content ? json::field(content->json(), "tools") : json::Field{};
  if (!tools.isPresent() || !tools.value->is_object()) {
    throw RoomServerException("unexpected return type from room.list_toolkits");
  }
  std::vector<ToolkitDescription> toolkits;
  toolkits.reserve(tools.value->size());
  for (const auto& [name, description] : tools.value->items()) {
    if (!description.is_object()) throw RoomServerException("unexpected toolkit description from room.list_toolkits");
    toolkits.push_back(ToolkitDescription::fromJson(description, name));
  }
  co_return toolkits;
}

}  // namespace tandrel
