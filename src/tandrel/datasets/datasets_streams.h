#pragma once

// The call frames of the datasets client and its two streamed protocols.
// Every call goes to the room toolkit "dataset" through RoomConnection::invoke.
//
// Frames: a JSON argument map, one BinaryContent, or a stream of chunks. A
// single result holding error content fails with a RoomServerException of
// its text; a result of the wrong shape (a stream for a single call, a single
// result for a streamed one) fails with "unexpected return type from
// datasets.<tool> call".
//
// Streamed read (search, SQL rows, table watch): nothing is sent until the
// returned stream is listened to. The request side carries the start chunk
// (a BinaryContent without bytes whose headers are the start request), then
// one {"kind": "pull"} chunk at a time: one once the call is accepted and one
// after each delivered item, so the service has at most one pull to answer.
// The next pull goes out once the listener's data handler has returned for
// the previous item (a nested event loop in the handler sends none) and the
// listener's subscription is not paused; a listener that cancels gets no
// more pulls. Response
// chunks: error content fails the stream with its text, a control "close" or
// the end of the chunks ends it, a chunk the tool's reader accepts becomes an
// item, anything else fails with the unexpected-return-type text. However it
// ends, the response subscription is cancelled, the request side is closed
// and the room client's request pump has finished before the returned stream
// closes (with the failure, if any).
//
// Streamed write ("create_table"): the start chunk carries the schema-only
// IPC stream with the start headers; the service drives with "pull" chunks,
// each answered with the next batch's IPC stream ({"kind": "data",
// "content_type": "application/vnd.apache.arrow.stream"}) until the batches
// run out, which ends the request side; the service then closes the call.

#include "arrow/record_batch.h"
#include "async/future.h"
#include "async/stream.h"
#include "async/stream_queue.h"
#include "core/json.h"
#include "tandrel/datasets/datasets_records.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/wire/content.h"

#include <memory>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

inline constexpr const char* kDatasetToolkit = "dataset";
inline constexpr const char* kArrowStreamMediaType = "application/vnd.apache.arrow.stream";

// The items of `stream`, from a stream that owns `state` until it is dropped
// or has ended. Producers keep their controller in such a state and reach it
// weakly from the controller's callbacks, so that a stream nobody listens to
// frees everything.
template <class T, class State>
[[nodiscard]] async::Stream<T> streamOwning(std::shared_ptr<State> state, const async::Stream<T>& stream) {
  return stream.map([state](const T& item) { return item; });
}

// A stream that fails with `error` once listened to.
template <class T>
[[nodiscard]] async::Stream<T> failedStream(std::exception_ptr error) {
  async::StreamController<T> controller;
  controller.addError(std::move(error));
  controller.close();
  return controller.stream();
}

// "unexpected return type from datasets." + tool + " call".
[[nodiscard]] RoomServerException unexpectedDatasetReturn(const std::string& tool);

// The single result of a JSON call (never error content).
[[nodiscard]] async::Task<ContentPtr> invokeDatasetJson(RoomConnection& room, std::string tool, Json arguments);
// The single result of a call carrying one BinaryContent.
[[nodiscard]] async::Task<ContentPtr> invokeDatasetContent(RoomConnection& room, std::string tool, ContentPtr content);
// The streamed result of a call with streamed input.
[[nodiscard]] async::Task<ToolStreamOutput> invokeDatasetStream(RoomConnection& room, std::string tool,
                                                                async::Stream<ContentPtr> chunks);

// The request side of one streamed read.
class DatasetArrowReadInput final {
public:
  explicit DatasetArrowReadInput(Json startRequest);

  // The start chunk, then the pulls; ends at close().
  [[nodiscard]] async::Stream<ContentPtr> inputStream() const { return chunks_.stream(); }
  // Queues one pull unless closed.
  void requestNext();
  // A second call does nothing.
  void close();
  [[nodiscard]] bool isClosed() const { return closed_; }

private:
  async::StreamController<ContentPtr> chunks_;
  bool closed_ = false;
};

// The request side of one streamed write, answering the service's pulls from
// a source of batches (table creation gives none).
class DatasetArrowWriteInput final : public std::enable_shared_from_this<DatasetArrowWriteInput> {
public:
  DatasetArrowWriteInput(const ArrowSchema& schema, Json startHeaders,
                         async::Stream<ArrowRecordBatch> batches = async::Stream<ArrowRecordBatch>());

  [[nodiscard]] async::Stream<ContentPtr> inputStream() const { return chunks_.stream(); }
  // One pull of the service: the next batch, or the end of the request side
  // when there is none. A batch whose IPC bytes are empty sends nothing.
  void pull();
  // Stops answering; a second call does nothing.
  void close();
  [[nodiscard]] bool isClosed() const { return closed_; }

private:
  async::Task<void> answerPulls();
  void endInput(std::exception_ptr failure = nullptr);

  async::StreamController<ContentPtr> chunks_;
  async::StreamQueue<ArrowRecordBatch> batches_;
  int pendingPulls_ = 0;
  bool answering_ = false;
  bool ended_ = false;
  bool closed_ = false;
};

// A streamed read of Arrow batches: each "data" chunk's bytes become a batch.
// `alive` is the datasets client's lifetime, checked when the stream is
// listened to.
[[nodiscard]] async::Stream<ArrowRecordBatch> streamDatasetBatches(RoomConnection& room, std::weak_ptr<char> alive,
                                                                   std::string tool, Json startRequest);

// The table watch: "data" chunks and JSON events become watch events.
[[nodiscard]] async::Stream<DatasetTableWatchEvent> streamDatasetWatch(RoomConnection& room, std::weak_ptr<char> alive,
                                                                       Json startRequest);

// The watch event of one response chunk; none when the chunk is no event.
[[nodiscard]] std::optional<DatasetTableWatchEvent> readDatasetWatchEvent(const ContentPtr& chunk);

// Runs a streamed write of "create_table" to its end.
[[nodiscard]] async::Task<void> drainArrowWriteStream(RoomConnection& room, std::shared_ptr<DatasetArrowWriteInput> input);

// The batches as one table whose schema is the first batch's (the empty
// schema for none).
[[nodiscard]] ArrowTable tableFromBatches(std::vector<ArrowRecordBatch> batches);

}  // namespace tandrel
