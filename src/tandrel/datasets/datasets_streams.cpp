/*
 * Carries dataset tool calls over a room connection, either with one content each way or with
 * chunks streaming both ways. A streamed read is the coroutine runDatasetRead, which pulls, turns
 * the response chunk into an item and waits for its delivery before pulling again. ReadState is
 * what that coroutine shares with the returned stream and its callbacks. A streamed write runs the
 * other way: drainArrowWriteStream reads the service's pulls and DatasetArrowWriteInput answers
 * them from its batch queue. Both loops end in the same order: cancel the responses, close the
 * input, wait for the request pump.
 */
#include "tandrel/datasets/datasets_streams.h"

#include "async/waiting.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

namespace {

// Start requests and pulls travel wholly in the headers, so the byte part stays empty.
ContentPtr emptyChunk(Json headers) { return std::make_shared<BinaryContent>(QByteArray(), std::move(headers)); }

Json kindHeaders(const char* kind) {
  Json headers = Json::object();
  headers["kind"] = kind;
  return headers;
}

// The text of a value as the service's events carry it; none for null.
std::optional<std::string> textOf(const Json& object, std::string_view key) {
  const auto f = json::field(object, key);
  if (!f.isPresent()) return std::nullopt;
  return record::textForm(*f.value);
}

// A missing "kind" or one that is not text counts as no match, so the caller treats the chunk as
// unexpected.
bool hasKind(const BinaryContent& chunk, std::string_view kind) {
  const auto f = json::field(chunk.headers(), "kind");
  return f.isPresent() && f.value->is_string() && f.value->get_ref<const std::string&>() == kind;
}

// Turns a response chunk into an item. An empty result means the chunk does not belong to this
// read, and runDatasetRead then fails the stream.
template <class T>
using ChunkReader = std::function<std::optional<T>(const ContentPtr&)>;

template <class T>
struct ReadState {
  std::string tool;
  Json startRequest;
  ChunkReader<T> readChunk;
  async::StreamController<T> out;
  // Null until the service has accepted the call, so the cancel callback tests it first.
  std::shared_ptr<async::StreamQueue<ContentPtr>> responses;
  // Remembers a cancellation that arrives while `responses` is still null.
  bool cancelled = false;
};

// Holds the state by shared pointer, so the controller and the queue last until the coroutine
// ends, even when the listener has dropped its stream. `room` is used just once, to open the call,
// right after `alive` has been tested.
template <class T>
async::Task<void> runDatasetRead(std::shared_ptr<ReadState<T>> state, RoomConnection* room, std::weak_ptr<char> alive) {
  auto input = std::make_shared<DatasetArrowReadInput>(state->startRequest);
  std::optional<async::Future<void>> pump;
  std::exception_ptr failure;
  try {
    if (alive.expired()) throw async::AbandonedError();
    const ToolStreamOutput output = co_await invokeDatasetStream(*room, state->tool, input->inputStream());
    pump = output.requestDone();
    state->responses = std::make_shared<async::StreamQueue<ContentPtr>>(output.stream());
    // A listener that cancelled while the call was being opened gets neither a pull nor a pass
    // through the loop.
    if (!state->cancelled) input->requestNext();
    while (!state->cancelled && co_await state->responses->hasNext()) {
      const ContentPtr chunk = co_await state->responses->next();
      if (const auto* error = contentAs<ErrorContent>(chunk)) throw RoomServerException(error->text());
      if (const auto* control = contentAs<ControlContent>(chunk)) {
        if (control->method() == "close") break;
        throw unexpectedDatasetReturn(state->tool);
      }
      auto item = state->readChunk(chunk);
      if (!item) throw unexpectedDatasetReturn(state->tool);
      // The listener may have cancelled while the chunk was awaited; its item is then dropped.
      if (state->cancelled) break;
      state->out.add(std::move(*item));
      auto delivered = state->out.delivered();
      // This wait holds back the next pull until the listener has taken the item.
      co_await delivered;
      // A read of two batches thus sends three pulls: one after the call is accepted and one after
      // each batch, the third being the one the service can answer with "close".
      if (!state->cancelled) input->requestNext();
    }
  } catch (...) {
    // C++ forbids co_await inside a handler, so the exception is kept and the cleanup below runs
    // for success and failure alike.
    failure = std::current_exception();
  }
  if (state->responses) state->responses->cancel();
  // The pump reads this input, so it must be closed before the pump is awaited; otherwise the wait
  // might not end.
  input->close();
  if (pump) {
    // The room client reports a failed pump on the response chunks.
    auto ended = async::settled(*pump);
    (void)co_await ended;
  }
  // After a cancellation a failure is dropped, but the stream is still closed.
  if (failure && !state->cancelled) state->out.addError(failure);
  state->out.close();
}

template <class T>
async::Stream<T> streamDatasetRead(RoomConnection& room, std::weak_ptr<char> alive, std::string tool, Json startRequest,
                                   ChunkReader<T> readChunk) {
  auto state = std::make_shared<ReadState<T>>();
  state->tool = std::move(tool);
  state->startRequest = std::move(startRequest);
  state->readChunk = std::move(readChunk);
  // The controller lives inside the state, so a strong pointer in its callbacks would make the
  // state own itself and never be freed.
  std::weak_ptr<ReadState<T>> weak = state;
  state->out.setOnListen([weak, room = &room, alive = std::move(alive)] {
    // Failures reach the listener through `out`, so the task's own result can be ignored.
    if (auto s = weak.lock()) runDatasetRead<T>(s, room, alive).ignore();
  });
  state->out.setOnCancel([weak] {
    auto s = weak.lock();
    if (!s) return;
    // The flag is set before the queue is cancelled, so the read loop finds it set when it
    // resumes.
    s->cancelled = true;
    if (s->responses) s->responses->cancel();
  });
  return streamOwning(state, state->out.stream());
}

}  // namespace

RoomServerException unexpectedDatasetReturn(const std::string& tool) {
  return RoomServerException("unexpected return type from datasets." + tool + " call");
}

namespace {

// Common end of both single-result calls. Just a content result without error content is returned;
// a streamed result is let go first and then fails like other wrong shapes.
async::Task<ContentPtr> invokeSingle(RoomConnection& room, std::string tool, ContentPtr content) {
  const ToolCallOutputPtr output =
      co_await room.invoke(kDatasetToolkit, tool, ToolContentInput::make(std::move(content)));
  if (const auto* single = outputAs<ToolContentOutput>(output)) {
    if (const auto* error = contentAs<ErrorContent>(single->content())) throw RoomServerException(error->text());
    co_return single->content();
  }
  if (const auto* streamed = outputAs<ToolStreamOutput>(output)) {
    // Listening and cancelling at once drops the room client's registration.
    Subscription(streamed->stream().listen([](const ContentPtr&) {}, [](std::exception_ptr) {})).cancel();
  }
  throw unexpectedDatasetReturn(tool);
}

}  // namespace

async::Task<ContentPtr> invokeDatasetJson(RoomConnection& room, std::string tool, Json arguments) {
  return invokeSingle(room, std::move(tool), std::make_shared<JsonContent>(std::move(arguments)));
}

async::Task<ContentPtr> invokeDatasetContent(RoomConnection& room, std::string tool, ContentPtr content) {
  return invokeSingle(room, std::move(tool), std::move(content));
}

async::Task<ToolStreamOutput> invokeDatasetStream(RoomConnection& room, std::string tool,
                                                  async::Stream<ContentPtr> chunks) {
  const ToolCallOutputPtr output = co_await room.invoke(kDatasetToolkit, tool, ToolStreamInput::make(std::move(chunks)));
  // Returned by value, because `output` goes away with this coroutine.
  if (const auto* streamed = outputAs<ToolStreamOutput>(output)) co_return *streamed;
  throw unexpectedDatasetReturn(tool);
}

// ---- Read input

DatasetArrowReadInput::DatasetArrowReadInput(Json startRequest) { chunks_.add(emptyChunk(std::move(startRequest))); }

// The constructor has already queued the start chunk, so pulls follow it. After close() a late
// pull is dropped instead of being added to a closed controller.
void DatasetArrowReadInput::requestNext() {
  if (!closed_) chunks_.add(emptyChunk(kindHeaders("pull")));
}

void DatasetArrowReadInput::close() {
  if (closed_) return;
  closed_ = true;
  chunks_.close();
}

// ---- Write input

DatasetArrowWriteInput::DatasetArrowWriteInput(const ArrowSchema& schema, Json startHeaders,
                                               async::Stream<ArrowRecordBatch> batches)
    : batches_(std::move(batches)) {
  // Queued at construction, before a pull can be answered, so the schema is the first chunk on the
  // request side.
  chunks_.add(std::make_shared<BinaryContent>(ArrowIpcSchema::fromSchema(schema).bytes(), std::move(startHeaders)));
}

// Pulls are counted, and at most one answerPulls runs at a time, which keeps the batches in order.
// If two more pulls arrive while the first waits for a batch, the count rises to 2 and the running
// coroutine answers both.
void DatasetArrowWriteInput::pull() {
  if (closed_ || ended_) return;
  ++pendingPulls_;
  if (!answering_) answerPulls().ignore();
}

async::Task<void> DatasetArrowWriteInput::answerPulls() {
  // The task is started without an owner, so it keeps the object alive across its awaits. This
  // needs the object to be held by a shared pointer.
  auto self = shared_from_this();
  answering_ = true;
  try {
    while (pendingPulls_ > 0 && !closed_ && !ended_) {
      --pendingPulls_;
      // An exhausted source ends the request side, and pulls still counted stay unanswered.
      if (!co_await batches_.hasNext()) {
        endInput();
        break;
      }
      const ArrowRecordBatch batch = co_await batches_.next();
      // close() may have run during the await; `chunks_` is then closed and takes no more data.
      if (closed_) break;
      const QByteArray bytes = batch.ipcBytes();
      if (bytes.isEmpty()) {
        ++pendingPulls_;  // nothing to send: the next batch answers this pull
        continue;
      }
      Json headers = kindHeaders("data");
      headers["content_type"] = kArrowStreamMediaType;
      chunks_.add(std::make_shared<BinaryContent>(bytes, std::move(headers)));
    }
  } catch (...) {
    // After close() the request side is already finished, so a failure of the cancelled source is
    // dropped.
    if (!closed_) endInput(std::current_exception());
  }
  answering_ = false;
}

// `ended_` means the source ran out or failed, `closed_` that the call is over. Either may come
// first, so both paths test whether `chunks_` is already closed.
void DatasetArrowWriteInput::endInput(std::exception_ptr failure) {
  if (ended_) return;
  ended_ = true;
  if (!chunks_.isClosed()) {
    // A failing source fails the request pump, which the room client turns
    // into a failure of the response chunks.
    if (failure) chunks_.addError(failure);
    chunks_.close();
  }
}

void DatasetArrowWriteInput::close() {
  if (closed_) return;
  // Set before the queue is cancelled, so a waiting answerPulls sees it on resuming and sends
  // nothing more.
  closed_ = true;
  batches_.cancel();
  if (!chunks_.isClosed()) chunks_.close();
}

// ---- Streams

async::Stream<ArrowRecordBatch> streamDatasetBatches(RoomConnection& room, std::weak_ptr<char> alive, std::string tool,
                                                     Json startRequest) {
  return streamDatasetRead<ArrowRecordBatch>(
      room, std::move(alive), std::move(tool), std::move(startRequest),
      [](const ContentPtr& chunk) -> std::optional<ArrowRecordBatch> {
        const auto* binary = contentAs<BinaryContent>(chunk);
        // None here makes runDatasetRead fail the stream with the unexpected-return text.
        if (!binary || !hasKind(*binary, "data")) return std::nullopt;
        return ArrowRecordBatch::fromIpcBytes(binary->data());
      });
}

// In a binary chunk "kind" marks the frame and the event name comes from "watch_event"; in a JSON
// event "kind" is the name itself. Headers with kind "data", phase "delta" and change_type
// "delete" give event "data", phase delta, change type "delete". JSON with just kind "ready" gives
// event "ready" in phase initial.
std::optional<DatasetTableWatchEvent> readDatasetWatchEvent(const ContentPtr& chunk) {
  if (const auto* binary = contentAs<BinaryContent>(chunk)) {
    if (!hasKind(*binary, "data")) return std::nullopt;
    const Json& headers = binary->headers();
    return DatasetTableWatchEvent{
        .event = textOf(headers, "watch_event").value_or("data"),
        .phase = watchPhaseFromText(textOf(headers, "phase")),
        .batch = ArrowRecordBatch::fromIpcBytes(binary->data()),
        .changeType = textOf(headers, "change_type"),
        .predicate = std::nullopt,
    };
  }
  if (const auto* object = contentAs<JsonContent>(chunk)) {
    const Json& event = object->json();
    return DatasetTableWatchEvent{
        .event = textOf(event, "kind").value_or("event"),
        .phase = watchPhaseFromText(textOf(event, "phase")),
        .batch = std::nullopt,
        .changeType = std::nullopt,
        .predicate = textOf(event, "predicate"),
    };
  }
  return std::nullopt;
}

async::Stream<DatasetTableWatchEvent> streamDatasetWatch(RoomConnection& room, std::weak_ptr<char> alive,
                                                         Json startRequest) {
  return streamDatasetRead<DatasetTableWatchEvent>(room, std::move(alive), "watch_table", std::move(startRequest),
                                                   readDatasetWatchEvent);
}

async::Task<void> drainArrowWriteStream(RoomConnection& room, std::shared_ptr<DatasetArrowWriteInput> input) {
  const std::string tool = "create_table";
  std::optional<async::Future<void>> pump;
  std::shared_ptr<async::StreamQueue<ContentPtr>> responses;
  std::exception_ptr failure;
  try {
    const ToolStreamOutput output = co_await invokeDatasetStream(room, tool, input->inputStream());
    pump = output.requestDone();
    responses = std::make_shared<async::StreamQueue<ContentPtr>>(output.stream());
    while (co_await responses->hasNext()) {
      const ContentPtr chunk = co_await responses->next();
      if (const auto* error = contentAs<ErrorContent>(chunk)) throw RoomServerException(error->text());
      if (const auto* control = contentAs<ControlContent>(chunk)) {
        if (control->method() == "close") break;
        throw unexpectedDatasetReturn(tool);
      }
      const auto* binary = contentAs<BinaryContent>(chunk);
      if (!binary || !hasKind(*binary, "pull")) throw unexpectedDatasetReturn(tool);
      // Does not wait for the batch: answerPulls works on its own while this loop goes on reading
      // responses.
      input->pull();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (responses) responses->cancel();
  input->close();
  if (pump) {
    try {
      co_await *pump;
    } catch (...) {
      // A batch source that failed left the table without its rows, even
      // when the service closed the call normally.
      if (!failure) {
        failure = std::current_exception();
        // Other exceptions, such as one thrown by the batch source, are wrapped so that their text
        // reaches the caller as a RoomServerException.
        if (!errorAs<RoomServerException>(failure)) {
          failure = std::make_exception_ptr(RoomServerException("request stream failed: " + describeError(failure)));
        }
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

ArrowTable tableFromBatches(std::vector<ArrowRecordBatch> batches) {
  // The schema is taken before `batches` is moved from.
  ArrowSchema schema = batches.empty() ? ArrowSchema() : batches.front().schema();
  return ArrowTable(std::move(schema), std::move(batches));
}

}  // namespace tandrel
