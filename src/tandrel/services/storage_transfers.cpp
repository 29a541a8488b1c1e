// The storage client's streamed transfers. Both are pull-driven: a download
// sends one "pull" for every chunk it has passed on, and an upload produces
// one data chunk for every "pull" of the room.

#include "tandrel/services/storage_client.h"

#include "async/stream_queue.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/services/mime_types.h"
#include "tandrel/services/storage_errors.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace tandrel {

namespace {

// Status of the "close" that tells the room an upload's input ended before
// its announced size.
constexpr std::int64_t kInputIncomplete = 1007;

// How far an upload's source may be read ahead of what the room has pulled:
// a source that paces itself on its listener (a local file does) then holds
// no more than this in memory, whatever the file's size.
constexpr std::int64_t kUploadReadAhead = std::int64_t(16) << 20;

// A binary chunk's "kind", or "" when it has none.
std::string kindOf(const BinaryContent& chunk) {
  const auto kind = json::field(chunk.headers(), "kind");
  return kind.isPresent() && kind.value->is_string() ? kind.value->get<std::string>() : std::string();
}

ContentPtr binaryChunk(Json headers, QByteArray data = {}) {
  return std::make_shared<BinaryContent>(std::move(data), std::move(headers));
}

// ---- Download

// The request side of one download: the start request, then one pull per
// chunk wanted. Closing it ends the request stream (and so the call's input).
class DownloadRequest final {
public:
  explicit DownloadRequest(const std::string& path) {
    Json start = Json::object();
    start["kind"] = "start";
    start["path"] = path;
    start["chunk_size"] = StorageClient::kChunkSize;
    items_.add(binaryChunk(std::move(start)));
  }
  ~DownloadRequest() { close(); }
  DownloadRequest(const DownloadRequest&) = delete;
  DownloadRequest& operator=(const DownloadRequest&) = delete;

  [[nodiscard]] async::Stream<ContentPtr> stream() const { return items_.stream(); }
  [[nodiscard]] bool isClosed() const { return closed_; }

  void pull() {
    if (closed_) return;
    Json pull = Json::object();
    pull["kind"] = "pull";
    items_.add(binaryChunk(std::move(pull)));
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    items_.close();
  }

private:
  async::StreamController<ContentPtr> items_;
  bool closed_ = false;
};

// Checks the room's chunks and passes them on. It listens to the call's
// output at once but asks for data only while its own stream has a listener,
// so nothing is fetched before someone reads. The call's output owns it (the
// consumer's stream refers to it weakly), so a finished or failed download
// leaves nothing behind.
class DownloadReader final : public std::enable_shared_from_this<DownloadReader> {
public:
  explicit DownloadReader(std::shared_ptr<DownloadRequest> request) : request_(std::move(request)) {}

  [[nodiscard]] static async::Stream<ContentPtr> start(std::shared_ptr<DownloadRequest> request,
                                                       const async::Stream<ContentPtr>& source) {
    auto reader = std::make_shared<DownloadReader>(std::move(request));
    std::weak_ptr<DownloadReader> weak = reader;
    reader->out_.setOnListen([weak] {
      if (auto self = weak.lock()) self->onListen();
    });
    reader->out_.setOnCancel([weak] {
      if (auto self = weak.lock()) self->finish();
    });
    reader->subscription_ = source.listen([reader](const ContentPtr& item) { reader->onItem(item); },
                                          [reader](std::exception_ptr error) { reader->fail(error); },
                                          [reader] { reader->onEnd(); });
    return reader->out_.stream();
  }

private:
  void onListen() {
    if (!pullWanted_) return;
    pullWanted_ = false;
    request_->pull();
  }

  void onItem(const ContentPtr& item) {
    if (finished_) return;
    try {
      take(item);
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void take(const ContentPtr& item) {
    if (const auto* error = contentAs<ErrorContent>(item)) throw RoomServerException(error->text());
    const auto* chunk = contentAs<BinaryContent>(item);
    if (!chunk) throw downloadError();
    const std::string kind = kindOf(*chunk);
    if (kind == "start") {
      if (started_) throw downloadError();
      const auto& headers = chunk->headers();
      const auto name = json::field(headers, "name");
      const auto mimeType = json::field(headers, "mime_type");
      const auto size = lenient::service::integer(json::field(headers, "size"));
      if (!name.isPresent() || !name.value->is_string() || !mimeType.isPresent() || !mimeType.value->is_string() ||
          !size || *size < 0) {
        throw downloadError();
      }
      started_ = true;
      size_ = *size;
      out_.add(item);
      if (size_ > 0) wantPull();
    } else if (kind == "data") {
      if (!started_) throw downloadError();
      received_ += chunk->data().size();
      if (received_ > size_) throw downloadError();
      out_.add(item);
      if (received_ < size_) wantPull();
    } else {
      throw downloadError();
    }
  }

  void wantPull() {
    if (request_->isClosed()) return;
    if (out_.hasListener()) {
      request_->pull();
    } else {
      pullWanted_ = true;
    }
  }

  // A download that ends short fails like `download` does instead of
  // handing over a truncated file as if it were whole.
  void onEnd() {
    if (finished_) return;
    if (!started_ || received_ < size_) {
      fail(std::make_exception_ptr(downloadError()));
      return;
    }
    out_.close();
    finish();
  }

  void fail(std::exception_ptr error) {
    if (finished_) return;
    if (!out_.isClosed()) {
      out_.addError(std::move(error));
      out_.close();
    }
    finish();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    request_->close();
    subscription_.cancel();
  }

  [[nodiscard]] static RoomServerException downloadError() {
    return storage_errors::unexpectedReturnType("download");
  }

  std::shared_ptr<DownloadRequest> request_;
  async::StreamController<ContentPtr> out_;
  Subscription subscription_;
  bool started_ = false;
  bool finished_ = false;
  bool pullWanted_ = false;
  std::int64_t size_ = 0;
  std::int64_t received_ = 0;
};

// ---- Upload

// The request side of one upload: the start chunk, then one data chunk per
// pull of the room, cut from the caller's byte stream.
class UploadRequest final : public std::enable_shared_from_this<UploadRequest> {
public:
  UploadRequest(Json start, async::Stream<QByteArray> source, std::optional<std::int64_t> size,
                std::function<void(std::int64_t)> onBlockTaken)
      : source_(std::move(source), kUploadReadAhead, [](const QByteArray& block) { return std::int64_t(block.size()); }),
        size_(size),
        onBlockTaken_(std::move(onBlockTaken)) {
    items_.add(binaryChunk(std::move(start)));
  }
  ~UploadRequest() { close(); }
  UploadRequest(const UploadRequest&) = delete;
  UploadRequest& operator=(const UploadRequest&) = delete;

  [[nodiscard]] async::Stream<ContentPtr> stream() const { return items_.stream(); }
  // Called once when the request cannot go on (the source ended early or failed).
  void setOnFailure(std::function<void(std::exception_ptr)> onFailure) { onFailure_ = std::move(onFailure); }

  // A pull of the room: `chunkSize` bytes, or the default.
  void pull(std::optional<std::int64_t> chunkSize) {
    if (closed_) return;
    pulls_.push_back(chunkSize.value_or(StorageClient::kChunkSize));
    if (!producing_) produce(shared_from_this());
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    pulls_.clear();
    items_.close();
    source_.cancel();
  }

  // Ends the input abnormally with the error's text, so that the room keeps
  // nothing.
  void abort(const std::exception_ptr& error) {
    if (closed_) return;
    items_.add(std::make_shared<ControlContent>("close", kInputIncomplete, describeError(error)));
    close();
  }

private:
  static async::Task<void> produce(std::shared_ptr<UploadRequest> self) {
    self->producing_ = true;
    std::exception_ptr failure;
    try {
      while (!self->pulls_.empty() && !self->closed_) {
        const std::int64_t wanted = self->pulls_.front();
        self->pulls_.pop_front();
        auto chunk = co_await self->nextChunk(wanted);
        if (self->closed_) break;
        if (self->exhausted_ && self->size_ && self->sourceBytes_ < *self->size_) {
          throw storage_errors::sourceEnded(self->sourceBytes_, *self->size_);
        }
        if (!chunk) {
          self->close();
          break;
        }
        Json data = Json::object();
        data["kind"] = "data";
        self->items_.add(binaryChunk(std::move(data), std::move(*chunk)));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    self->producing_ = false;
    if (failure && !self->closed_) {
      // A "close" with a status other than 1000 tells the room that the input
      // is incomplete; the normal "close" that follows it changes nothing.
      self->abort(failure);
      if (self->onFailure_) self->onFailure_(failure);
    }
  }

  // At most `wanted` bytes, joined from source blocks; none once the source
  // is exhausted.
  async::Task<std::optional<QByteArray>> nextChunk(std::int64_t wanted) {
    QByteArray out;
    while (out.size() < wanted) {
      const qsizetype left = pending_.size() - offset_;
      if (left > 0) {
        const auto take = qsizetype(std::min<std::int64_t>(wanted - out.size(), left));
        if (out.isEmpty() && offset_ == 0 && take == pending_.size()) {
          out = std::exchange(pending_, QByteArray());  // whole block: no copy
        } else {
          out.append(pending_.constData() + offset_, take);
          offset_ += take;
        }
        continue;
      }
      if (exhausted_) break;
      if (!co_await source_.hasNext()) {
        exhausted_ = true;
        break;
      }
      QByteArray block = co_await source_.next();
      if (block.isEmpty()) continue;
      sourceBytes_ += block.size();
      if (onBlockTaken_) onBlockTaken_(block.size());
      pending_ = std::move(block);
      offset_ = 0;
    }
    if (out.isEmpty()) co_return std::nullopt;
    co_return out;
  }

  async::StreamController<ContentPtr> items_;
  async::StreamQueue<QByteArray> source_;
  std::optional<std::int64_t> size_;
  std::int64_t sourceBytes_ = 0;
  std::deque<std::int64_t> pulls_;
  QByteArray pending_;
  qsizetype offset_ = 0;
  bool producing_ = false;
  bool closed_ = false;
  bool exhausted_ = false;
  std::function<void(std::int64_t)> onBlockTaken_;
  std::function<void(std::exception_ptr)> onFailure_;
};

// Invokes the storage `tool` with the request's items as its streamed input
// and returns the output, which is a stream. When the call fails or answers
// otherwise, the request is closed so that its input ends too.
template <class Request>
async::Task<ToolCallOutputPtr> invokeStreamed(RoomConnection& room, std::string tool, std::shared_ptr<Request> request) {
  ToolCallOutputPtr output;
  try {
    output = co_await room.invoke("storage", tool, ToolStreamInput::make(request->stream()));
  } catch (...) {
    request->close();
    throw;
  }
  if (!outputAs<ToolStreamOutput>(output)) {
    request->close();
    throw storage_errors::unexpectedReturnType(tool);
  }
  co_return output;
}

}  // namespace

async::Task<async::Stream<ContentPtr>> StorageClient::downloadStream(std::string path) {
  co_await async::bind(lifetime_);
  auto request = std::make_shared<DownloadRequest>(path);
  const ToolCallOutputPtr output = co_await invokeStreamed(room_, "download", request);
  co_return DownloadReader::start(std::move(request), outputAs<ToolStreamOutput>(output)->stream());
}

async::Task<std::shared_ptr<const FileContent>> StorageClient::download(std::string path) {
  co_await async::bind(lifetime_);
  // Bounded so that a size from the network cannot reserve without limit.
  constexpr std::int64_t kMaxReserve = std::int64_t(64) << 20;
  async::StreamQueue<ContentPtr> chunks(co_await downloadStream(std::move(path)));
  std::optional<std::string> name;
  std::string mimeType;
  std::int64_t size = 0;
  QByteArray bytes;
  while (co_await chunks.hasNext()) {
    const ContentPtr item = co_await chunks.next();
    const auto* chunk = contentAs<BinaryContent>(item);
    const std::string kind = chunk ? kindOf(*chunk) : std::string();
    if (kind == "start") {
      const auto& headers = chunk->headers();
      name = headers.at("name").get<std::string>();
      mimeType = headers.at("mime_type").get<std::string>();
      size = *lenient::service::integer(json::field(headers, "size"));
      bytes.reserve(qsizetype(std::min(size, kMaxReserve)));
    } else if (kind == "data" && name) {
      bytes.append(chunk->data());
    } else {
      throw storage_errors::unexpectedReturnType("download");
    }
  }
  if (!name || bytes.size() != size) throw storage_errors::unexpectedReturnType("download");
  co_return std::make_shared<const FileContent>(std::move(bytes), std::move(*name), std::move(mimeType));
}

async::Task<void> StorageClient::uploadStream(std::string path, async::Stream<QByteArray> source,
                                              std::optional<std::int64_t> size, StorageUploadOptions options) {
  co_await async::bind(lifetime_);
  std::string name = options.name && !options.name->empty() ? *options.name : defaultUploadName(path);
  std::string mimeType =
      options.mimeType && !options.mimeType->empty() ? *options.mimeType : defaultUploadMimeType(name);
  Json start = Json::object();
  start["kind"] = "start";
  start["path"] = std::move(path);
  start["overwrite"] = options.overwrite;
  start["name"] = std::move(name);
  start["mime_type"] = std::move(mimeType);
  start["size"] = size ? Json(*size) : Json(nullptr);
  auto request =
      std::make_shared<UploadRequest>(std::move(start), std::move(source), size, std::move(options.onBlockTaken));

  async::Completer<void> done;
  request->setOnFailure([done](std::exception_ptr error) mutable { done.tryCompleteError(std::move(error)); });
  if (options.cancellation) {
    options.cancellation->listen([done, weakRequest = std::weak_ptr<UploadRequest>(request)](const auto&) mutable {
      if (done.isCompleted()) return;
      const auto error = std::make_exception_ptr(storage_errors::uploadCancelled());
      if (auto request = weakRequest.lock()) request->abort(error);
      done.tryCompleteError(error);
    });
  }
  const ToolCallOutputPtr output = co_await invokeStreamed(room_, "upload", request);
  const auto* streamed = outputAs<ToolStreamOutput>(output);

  Subscription answers = streamed->stream().listen(
      [done, weakRequest = std::weak_ptr<UploadRequest>(request)](const ContentPtr& item) mutable {
        if (done.isCompleted()) return;
        if (const auto* error = contentAs<ErrorContent>(item)) {
          done.tryCompleteError(std::make_exception_ptr(RoomServerException(error->text())));
          return;
        }
        const auto* chunk = contentAs<BinaryContent>(item);
        if (!chunk || kindOf(*chunk) != "pull") {
          done.tryCompleteError(std::make_exception_ptr(storage_errors::unexpectedReturnType("upload")));
          return;
        }
        auto chunkSize = lenient::service::integer(json::field(chunk->headers(), "chunk_size"));
        if (chunkSize && *chunkSize < 1) chunkSize.reset();
        if (auto request = weakRequest.lock()) request->pull(chunkSize);
      },
      [done](std::exception_ptr error) mutable { done.tryCompleteError(std::move(error)); },
      [done]() mutable { done.tryComplete(); });

  std::exception_ptr failure;
  try {
    co_await done.future();
  } catch (...) {
    failure = std::current_exception();
  }
  request->close();
  answers.cancel();
  if (failure) std::rethrow_exception(failure);
}

async::Task<void> StorageClient::upload(std::string path, QByteArray bytes, StorageUploadOptions options) {
  const auto size = std::int64_t(bytes.size());
  async::StreamController<QByteArray> source;
  source.add(std::move(bytes));
  source.close();
  return uploadStream(std::move(path), source.stream(), size, std::move(options));
}

}  // namespace tandrel
