/*
 * Keeps shared documents attached to the room, each over a streamed call. An open sends a start
 * chunk, applies the first answer to the document runtime, then leaves later chunks to a reader
 * task. Local edits go the other way, through a sender that looks up the path's current stream on
 * each call, so a re-attach can swap streams under a living document. The tables keyed by
 * normalised path are shared by coroutines that suspend midway, so entries are looked up again
 * after an await and compared by identity. A connection loss records state vectors, from which
 * re-attaching works out what each side lacks.
 */
#include "tandrel/documents/sync_client.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "tandrel/documents/runtime.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/room/tool_io.h"

#include <algorithm>

namespace tandrel {

namespace {

const Logger& log() {
  static const Logger logger("room_server_client");
  return logger;
}

RoomServerException unexpectedResponseError() { return RoomServerException("unexpected return type from sync.open"); }
RoomServerException invalidChunkError() { return RoomServerException("Invalid return type from sync.open call"); }
RoomServerException mismatchedPathError() { return RoomServerException("sync.open stream returned a mismatched path"); }

// The start chunk: every key always present.
struct StartChunkHeaders {
  std::string path;
  bool create = true;
  std::optional<std::string> vector;
  std::optional<Json> schema;

  [[nodiscard]] Json toHeaders() const {
    Json headers = Json::object();
    headers["kind"] = "start";
    headers["path"] = path;
    headers["create"] = create;
    headers["vector"] = vector ? Json(*vector) : Json(nullptr);
    headers["schema"] = schema ? *schema : Json(nullptr);
    headers["schema_path"] = nullptr;
    headers["initial_json"] = nullptr;
    return headers;
  }
};

// An absent field and one of another type both give nullopt, so the callers need a single test for
// either.
std::optional<std::string> textField(const Json& headers, std::string_view key) {
  auto field = json::field(headers, key);
  if (!field.isPresent() || !field.value->is_string()) return std::nullopt;
  return field.value->get<std::string>();
}

// The first response chunk.
struct StateChunkHeaders {
  std::string path;
  Json schema;

  [[nodiscard]] static StateChunkHeaders fromHeaders(const Json& headers) {
    auto kind = textField(headers, "kind");
    auto path = textField(headers, "path");
    auto schema = json::field(headers, "schema");
    // An empty optional differs from any text, so a missing kind fails the same test as a wrong
    // one.
    if (kind != "state" || !path || !schema.isPresent() || !schema.value->is_object()) throw invalidChunkError();
    return {*path, *schema.value};
  }
};

// Every later response chunk.
struct OutputChunkHeaders {
  std::string kind;
  std::string path;

  [[nodiscard]] static OutputChunkHeaders fromHeaders(const Json& headers) {
    auto kind = textField(headers, "kind");
    auto path = textField(headers, "path");
    if ((kind != "state" && kind != "sync") || !path) throw invalidChunkError();
    return {*kind, *path};
  }
};

// The binary content of a response item; error content fails with its text.
const BinaryContent& binaryItem(const ContentPtr& item) {
  // Tested first so that the caller sees the room's own error text, not the general complaint
  // about the type. The reference returned below points into the item, so callers keep the item in
  // a local while they use it.
  if (const auto* error = contentAs<ErrorContent>(item)) throw RoomServerException(error->text());
  const auto* binary = contentAs<BinaryContent>(item);
  if (!binary) throw unexpectedResponseError();
  return *binary;
}

// Whether a chunk's path names the requested (normalised) path. The exact
// path counts too: normalising is not idempotent ("/./a" gives "./a", which
// gives "a"), and a room that echoes "./a" names the document asked for.
bool namesPath(const std::string& chunkPath, const std::string& path) {
  return chunkPath == path || normalizeSyncPath(chunkPath) == path;
}

}  // namespace

// The order of the loops matters: ".//notes" becomes "/notes" in the first and "notes" in the
// second. "./." is cut to "." and so ends up empty.
std::string normalizeSyncPath(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path == ".") return {};
  return std::string(path);
}

// ---- One open stream

// The request side and the reader of one "sync.open" stream. Its input is
// closed exactly once, by whichever comes first of close, connection loss,
// dispose, the end of the response and the failure of the reader.
class SyncClient::StreamState final {
public:
  StreamState(std::string path, std::optional<Json> schema, std::optional<std::string> vector)
      : path_(std::move(path)) {
    // Reads path_ and not the parameter, which has already been moved from.
    StartChunkHeaders start{path_, true, std::move(vector), std::move(schema)};
    // The start chunk leads the request; everything queued later follows it.
    requests_.add(std::make_shared<BinaryContent>(QByteArray(), start.toHeaders()));
  }

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] async::Stream<ContentPtr> inputStream() const { return requests_.stream(); }
  [[nodiscard]] bool isInputClosed() const { return inputClosed_; }
  [[nodiscard]] bool hasFailed() const { return bool(failure_); }

  // Throws once the stream has ended. A reader's failure is tested first, so the caller learns the
  // cause and not just that the input is closed.
  void queueSync(QByteArray bytes) {
    if (failure_) std::rethrow_exception(failure_);
    if (inputClosed_) throw RoomServerException("attempted to sync to a document that is not connected");
    requests_.add(std::make_shared<BinaryContent>(std::move(bytes), Json{{"kind", "sync"}}));
  }

  // The listener can run after this object is gone, hence the weak token tested before any member
  // is touched. The failure is stored before the input closes and onEnd runs, so both already see
  // the final outcome.
  void attachTask(async::Future<void> task, std::function<void()> onEnd) {
    task_ = task;
    task.listen([this, alive = std::weak_ptr<char>(alive_), onEnd = std::move(onEnd)](const async::Future<void>& done) {
      if (alive.expired()) return;
      if (done.hasError()) failure_ = done.error();
      closeInputStream();
      if (onEnd) onEnd();
    });
  }

  // Several paths may end the same stream, for example a connection loss followed by the end of
  // the reader, so every call after the first does nothing.
  void closeInputStream() {
    if (inputClosed_) return;
    inputClosed_ = true;
    requests_.close();
  }

  // Waits for the reader, if any; fails with its failure.
  [[nodiscard]] async::Future<void> wait() const { return task_ ? *task_ : async::readyFuture(); }

private:
  std::string path_;
  async::StreamController<ContentPtr> requests_;
  std::optional<async::Future<void>> task_;
  std::exception_ptr failure_;
  bool inputClosed_ = false;
  // Holds no useful value; its weak copies expire together with this object.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// Passes on a stream with both directions still open. The receiver must either install it and
// attach a reader, or close the state's input and cancel the iterator.
struct SyncClient::OpenResult {
  std::shared_ptr<StreamState> state;
  Iterator iterator;
  Json schema;  // of the state chunk
  QByteArray data;
};

// ---- The client

SyncClient::SyncClient(RoomConnection& room) : room_(room) {
  // start throws on a client that is already started, so the stopped hook's dispose is what lets a
  // later started hook succeed.
  connectionHooks_ = room_.addServiceHooks({
      .started = [this] { start(); },
      .restore = [this] { return onRoomReconnect(); },
      .resumed = {},
      .disconnected = [this] { return onRoomDisconnect(); },
      .stopped =
          [this] {
            dispose();
            return async::readyFuture();
          },
  });
}

SyncClient::~SyncClient() {
  dispose();
  lifetime_.end();
}

void SyncClient::start() {
  if (started_) throw StateError("client already started");
  started_ = true;
}

void SyncClient::dispose() {
  for (auto& [path, state] : streams_) state->closeInputStream();
  streams_.clear();
  configs_.clear();
  pendingStateVectors_.clear();
  // Emptied before the documents and the runtime are called, so code that runs in response finds
  // no path open.
  auto documents = std::exchange(openDocuments_, {});
  for (auto& [path, ref] : documents) {
    ref->document->setSynced(false);
    // The destructor comes through here too, so a missing runtime is skipped and not treated as an
    // error.
    if (auto* runtime = documentRuntime()) {
      // Named first: a lambda may not capture a structured binding in every
      // compiler the fuzz build uses.
      auto& document = *ref->document;
      async::runGuarded([&] { runtime->unregisterDocument(document); }, "unregistering a document");
    }
  }
  opening_.clear();
  closing_.clear();
  started_ = false;
}

// A linear search, because the list keeps opening order. Callers that have awaited compare the
// returned pointer with the one they hold: a path closed and opened again has a new RefCount, so
// an equal path alone proves nothing.
SyncClient::RefCountPtr SyncClient::findOpen(const std::string& path) const {
  for (const auto& [openPath, ref] : openDocuments_) {
    if (openPath == path) return ref;
  }
  return nullptr;
}

void SyncClient::removeOpen(const std::string& path) {
  std::erase_if(openDocuments_, [&](const auto& entry) { return entry.first == path; });
}

std::vector<std::string> SyncClient::openPaths() const {
  std::vector<std::string> paths;
  paths.reserve(openDocuments_.size());
  for (const auto& [path, ref] : openDocuments_) paths.push_back(path);
  return paths;
}

VornDocumentPtr SyncClient::document(std::string_view path) const {
  auto ref = findOpen(normalizeSyncPath(path));
  return ref ? ref->document : nullptr;
}

std::int64_t SyncClient::referenceCount(std::string_view path) const {
  auto ref = findOpen(normalizeSyncPath(path));
  return ref ? ref->count : 0;
}

// Captures the path and not a stream, so the same sender serves each stream the document gets.
// While disconnected there is no entry and the payload is dropped; the edit itself stays in the
// document and is sent by reattach as part of the state relative to the recorded vector.
RuntimeDocument::SyncSender SyncClient::syncSender(const std::string& path) {
  return [this, alive = lifetime_.weak(), path](const std::string& payload) {
    if (alive.expired()) return;
    auto it = streams_.find(path);
    if (it == streams_.end()) {
      log().fine("dropping sync for disconnected document stream " + path);
      return;
    }
    // queueSync throws on a closed or failed stream. Caught here so that the failure does not
    // travel back into the runtime's call.
    try {
      it->second->queueSync(toBytes(payload));
    } catch (...) {
      log().fine("dropping sync for closed document stream " + path + ": " + describeError(std::current_exception()));
    }
  };
}

// An empty payload carries no changes but still marks the document synced, as when the room has
// nothing new to send on a re-attach.
void SyncClient::applySyncPayload(RefCount& ref, const QByteArray& bytes) {
  if (!bytes.isEmpty()) requireDocumentRuntime().applyBackendChanges(decodeUtf8ToStd(bytes), ref.document->documentID());
  ref.document->setSynced(true);
}

async::Task<VornDocumentPtr> SyncClient::open(std::string rawPath, std::optional<VornSchema> schema) {
  co_await async::bind(lifetime_);
  const std::string path = normalizeSyncPath(rawPath);
  // Awaits a copy of the future, because close erases its closing_ entry while this coroutine is
  // suspended.
  if (auto closing = closing_.find(path); closing != closing_.end()) co_await async::Future<void>(closing->second.second);
  if (auto opening = opening_.find(path); opening != opening_.end()) {
    (void)co_await async::Future<RefCountPtr>(opening->second);
  }
  // Openers that waited above take their reference here: the first open sets the count to 1, a
  // second raises it to 2. The schema argument plays no part for a path that is already open.
  if (auto ref = findOpen(path)) {
    ++ref->count;
    co_return ref->document;
  }

  async::Completer<RefCountPtr> opening;
  opening.future().ignore();  // concurrent openers observe it; nobody else must
  // No await lies between the lookup above and this entry, so a second open of the path cannot
  // slip in between and send its own start chunk.
  opening_.insert_or_assign(path, opening.future());

  // Keeps the schema the caller asked for, not the room's answer, since reattach sends this config
  // again.
  OpenConfig config{true, schema ? std::optional<Json>(schema->toJson()) : std::nullopt};
  std::optional<OpenResult> result;
  VornDocumentPtr document;
  RefCountPtr ref;
  std::exception_ptr failure;
  try {
    result = co_await openStream(config, path, std::nullopt);
    auto roomSchema = VornSchema::fromJson(result->schema);
    document = VornDocument::create(std::move(roomSchema), syncSender(path));
    ref = std::make_shared<RefCount>(RefCount{document, 1});
    // The path enters the tables before the merge is awaited, so a connection loss in the meantime
    // closes this stream and records a vector as it does for any other open document.
    openDocuments_.emplace_back(path, ref);
    configs_.insert_or_assign(path, config);
    streams_.insert_or_assign(path, result->state);
    pendingStateVectors_.erase(path);
    // The whole state of a large document merges away from the event loop;
    // the stream's later changes follow once it is in.
    if (!result->data.isEmpty()) {
      co_await requireDocumentRuntime().applyBackendChangesLater(decodeUtf8ToStd(result->data), document->documentID());
    }
    ref->document->setSynced(true);
    attachStreamConsumer(ref, result->iterator, path, result->state);
    notifyListeners();
    opening.tryComplete(ref);
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    // Undo the open, so that no broken document is shared later.
    if (ref && findOpen(path) == ref) {
      removeOpen(path);
      configs_.erase(path);
      // Takes out only this open's own stream, as a recovery may have installed a newer one during
      // the merge. result can be read here because ref is set only after openStream has succeeded.
      if (auto it = streams_.find(path); it != streams_.end() && it->second == result->state) streams_.erase(it);
    }
    if (result) {
      result->state->closeInputStream();
      result->iterator->cancel();
    }
    if (document) {
      document->setSynced(false);
      if (auto* runtime = documentRuntime()) {
        async::runGuarded([&] { runtime->unregisterDocument(*document); }, "unregistering a document");
      }
    }
    // Completed after the clean-up, so a waiting opener that resumes cannot find the failed
    // document.
    opening.tryCompleteError(failure);
  }
  if (auto it = opening_.find(path); it != opening_.end()) opening_.erase(it);
  if (failure) std::rethrow_exception(failure);
  co_await document->synced();
  co_return document;
}

// On success both directions of the stream stay open and pass to the caller; on failure both are
// shut here, so callers clean up only a result they have received.
async::Task<SyncClient::OpenResult> SyncClient::openStream(OpenConfig config, std::string path,
                                                          std::optional<std::string> vector) {
  co_await async::bind(lifetime_);
  auto state = std::make_shared<StreamState>(path, config.schema, std::move(vector));
  Iterator iterator;
  std::exception_ptr failure;
  try {
    auto input = ToolStreamInput::make(state->inputStream());
    std::optional<std::string> notStreamed = unexpectedResponseError().message();
    auto invoked = room_.invoke("sync", "open", std::move(input), std::move(notStreamed));
    auto output = co_await invoked;
    const auto* streamed = outputAs<ToolStreamOutput>(output);
    if (!streamed) throw unexpectedResponseError();
    iterator = std::make_shared<async::StreamQueue<ContentPtr>>(streamed->stream());
    if (!co_await iterator->hasNext()) {
      throw RoomServerException("sync.open stream closed before the initial document state was returned");
    }
    const auto first = co_await iterator->next();
    const auto& binary = binaryItem(first);
    auto headers = StateChunkHeaders::fromHeaders(binary.headers());
    if (!namesPath(headers.path, path)) throw mismatchedPathError();
    co_return OpenResult{state, iterator, std::move(headers.schema), binary.data()};
  } catch (...) {
    failure = std::current_exception();
  }
  // Only failures get here, since success returns inside the try. iterator is still null when the
  // invocation failed or its output was not a stream.
  state->closeInputStream();
  if (iterator) iterator->cancel();
  std::rethrow_exception(failure);
}

// Applies chunks in order until the room ends the stream or one of them is bad; "state" and "sync"
// chunks are treated alike. The failure is rethrown after both directions are shut, so that the
// task carries it to attachTask and to a close that waits.
async::Task<void> SyncClient::consumeOpenStream(RefCountPtr ref, Iterator iterator, std::string path,
                                                std::shared_ptr<StreamState> state) {
  co_await async::bind(lifetime_);
  std::exception_ptr failure;
  try {
    while (co_await iterator->hasNext()) {
      const auto item = co_await iterator->next();
      const auto& binary = binaryItem(item);
      const auto headers = OutputChunkHeaders::fromHeaders(binary.headers());
      if (!namesPath(headers.path, path)) throw mismatchedPathError();
      applySyncPayload(*ref, binary.data());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  state->closeInputStream();
  iterator->cancel();
  if (failure) std::rethrow_exception(failure);
}

void SyncClient::attachStreamConsumer(const RefCountPtr& ref, Iterator iterator, const std::string& path,
                                      const std::shared_ptr<StreamState>& state) {
  // The state owns its task, so a strong pointer in the task's end callback could keep the state
  // alive through itself. If the state is already gone, lock gives null, which differs from any
  // installed stream, and the callback leaves the document alone.
  std::weak_ptr<StreamState> weakState = state;
  std::weak_ptr<RefCount> weakRef = ref;
  state->attachTask(consumeOpenStream(ref, std::move(iterator), path, state),
                    [this, alive = lifetime_.weak(), path, weakState, weakRef] {
                      // A stream that ended or failed leaves its document out
                      // of step, unless a newer stream took its place.
                      if (alive.expired()) return;
                      auto it = streams_.find(path);
                      if (it == streams_.end() || it->second != weakState.lock()) return;
                      if (auto ref = weakRef.lock()) ref->document->setSynced(false);
                    });
}

// ---- Closing

async::Task<void> SyncClient::closeStreamAndUnregister(std::shared_ptr<StreamState> state, VornDocumentPtr document) {
  co_await async::bind(lifetime_);
  document->setSynced(false);
  std::exception_ptr failure;
  // Null when the path is closed while the connection is down, because onRoomDisconnect empties
  // streams_.
  if (state) {
    state->closeInputStream();
    try {
      // The reader may still be applying chunks that were on their way, so the document must stay
      // registered with the runtime until it has ended.
      co_await state->wait();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  requireDocumentRuntime().unregisterDocument(*document);
  if (failure) std::rethrow_exception(failure);
}

async::Task<void> SyncClient::close(std::string rawPath) {
  co_await async::bind(lifetime_);
  const std::string path = normalizeSyncPath(rawPath);
  auto ref = findOpen(path);
  // Also thrown when the last reference is already being closed, since the path leaves the list
  // before that close waits.
  if (!ref) throw RoomServerException("Not connected to " + path);
  // Compares the count before the decrement: from 2 it drops to 1 and returns, from 1 it drops to
  // 0 and goes on to end the stream.
  if (ref->count-- > 1) co_return;

  // No await lies between this removal and the closing_ entry below, so an open arriving later
  // either shares the document or finds the close to wait for.
  removeOpen(path);
  configs_.erase(path);
  pendingStateVectors_.erase(path);
  std::shared_ptr<StreamState> state;
  if (auto it = streams_.find(path); it != streams_.end()) {
    state = it->second;
    streams_.erase(it);
  }
  const auto closingId = nextClosingId_++;
  auto task = closeStreamAndUnregister(state, ref->document);
  task.ignore();  // awaited below
  closing_.insert_or_assign(path, std::make_pair(closingId, task));
  std::exception_ptr failure;
  try {
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  // A later close of the same path may have replaced the entry before this one resumes. With ids 1
  // and 2, the first close sees 2 and leaves that entry in place.
  if (auto it = closing_.find(path); it != closing_.end() && it->second.first == closingId) closing_.erase(it);
  if (failure) std::rethrow_exception(failure);
}

// ---- Connection loss and recovery

async::Task<void> SyncClient::onRoomDisconnect() {
  // This function is not a coroutine: its loop and the closing of the streams are finished when
  // the call returns.
  for (const auto& [path, ref] : openDocuments_) {
    // A vector kept from an earlier loss stays. It marks what the room last saw, and a newer one
    // could cover local edits that were never sent.
    if (!pendingStateVectors_.contains(path)) {
      // Ahead of the runtime's held calls: edits held behind a merge never
      // reached the room, so the vector must predate them.
      auto record = [this, alive = lifetime_.weak(), path = path, weakRef = std::weak_ptr<RefCount>(ref)] {
        // May run only after a merge, when the path may have been closed, opened anew or given a
        // vector, so everything is tested again.
        auto ref = weakRef.lock();
        if (alive.expired() || !ref || findOpen(path) != ref || pendingStateVectors_.contains(path)) return;
        try {
          pendingStateVectors_.insert_or_assign(path, ref->document->getStateVector());
        } catch (...) {
          log().warning("unable to record the state vector of " + path + ": " +
                        describeError(std::current_exception()));
        }
      };
      // A failure here is logged so that the remaining documents are still marked and the streams
      // still closed.
      try {
        requireDocumentRuntime().runFirst(std::move(record));
      } catch (...) {
        log().warning("unable to record the state vector of " + path + ": " +
                      describeError(std::current_exception()));
      }
    }
    ref->document->setSynced(false);
  }
  // Emptied before the inputs close, so a reader's end callback finds no entry for its path and
  // returns.
  auto streams = std::exchange(streams_, {});
  for (auto& [path, state] : streams) state->closeInputStream();
  return async::readyFuture();
}

async::Task<void> SyncClient::onRoomReconnect() {
  co_await async::bind(lifetime_);
  // Iterates over a copy, because opens and closes may change the list while a re-attach is
  // awaited. Documents are handled one after another, and one that fails does not stop the rest.
  const auto snapshot = openDocuments_;
  for (const auto& [path, ref] : snapshot) {
    if (!configs_.contains(path) || findOpen(path) != ref) continue;
    try {
      co_await reattach(path, ref);
    } catch (...) {
      log().warning("unable to re-attach document " + path + ": " + describeError(std::current_exception()));
    }
  }
}

std::optional<async::Future<void>> SyncClient::runtimeBusy() {
  auto free = requireDocumentRuntime().whenFree();
  // A future that is done but failed is returned as well, so that the caller's co_await raises the
  // error and does not take the runtime for free.
  if (free.isDone() && !free.hasError()) return std::nullopt;
  return free;
}

async::Task<void> SyncClient::reattach(std::string path, RefCountPtr ref) {
  co_await async::bind(lifetime_);
  // The vector recorded at the disconnect may still be waiting for a merge.
  while (auto busy = runtimeBusy()) co_await *busy;
  // The path may have been closed or opened anew during the wait.
  if (findOpen(path) != ref || !configs_.contains(path)) co_return;
  QByteArray vector;
  if (auto pending = pendingStateVectors_.find(path); pending != pendingStateVectors_.end()) {
    vector = pending->second;
    pendingStateVectors_.erase(pending);
  } else {
    vector = ref->document->getStateVector();
  }
  // A copy, since a close can erase the entry during the awaits below.
  const auto config = configs_.at(path);
  std::optional<OpenResult> result;
  std::exception_ptr failure;
  try {
    result = co_await openStream(config, path, base64Encode(vector));
  } catch (...) {
    failure = std::current_exception();
  }
  // The document may have been closed while the room was answering. The new stream is then shut
  // and the function returns without an error, as nothing is left to attach.
  const bool stillOpen = findOpen(path) == ref && configs_.contains(path);
  if (failure || !stillOpen) {
    // Keep the vector the room last saw for the next recovery.
    if (stillOpen && !pendingStateVectors_.contains(path)) pendingStateVectors_.insert_or_assign(path, vector);
    if (result) {
      result->state->closeInputStream();
      result->iterator->cancel();
    }
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // Installed first, so that edits from now on go to the room; the state
  // relative to the vector covers every edit made since the vector was taken.
  streams_.insert_or_assign(path, result->state);
  try {
    // getState answers at once only while no merge runs; the stream is
    // installed already, so edits held meanwhile go to it as well.
    while (auto busy = runtimeBusy()) co_await *busy;
    // A close during the wait has already taken the stream out of streams_. No reader is attached
    // yet, so the iterator has to be cancelled here.
    if (findOpen(path) != ref || !configs_.contains(path)) {
      result->state->closeInputStream();
      result->iterator->cancel();
      co_return;
    }
    // Another connection loss empties streams_. Throwing leads to the clean-up below, which keeps
    // the vector for the next recovery.
    if (auto it = streams_.find(path); it == streams_.end() || it->second != result->state) {
      throw RoomServerException("the connection was lost while re-attaching " + path);
    }
    // Taken before the room's answer is applied, as it would otherwise send the room's own changes
    // back to it.
    const auto local = ref->document->getState(vector);
    if (!local.empty()) result->state->queueSync(toBytes(local));
    applySyncPayload(*ref, result->data);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (auto it = streams_.find(path); it != streams_.end() && it->second == result->state) streams_.erase(it);
    // Replaces even a vector recorded during this attempt. The older one may predate edits that
    // never reached the room, and the state relative to it still includes them.
    pendingStateVectors_.insert_or_assign(path, vector);
    result->state->closeInputStream();
    result->iterator->cancel();
    ref->document->setSynced(false);
    std::rethrow_exception(failure);
  }
  // Attached last, so chunks that follow the room's answer wait in the iterator and are applied
  // after it.
  attachStreamConsumer(ref, result->iterator, path, result->state);
}

}  // namespace tandrel
