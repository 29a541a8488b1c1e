#pragma once

// The room client's document sync client (toolkit "sync"): keeps the
// synchronized documents opened by path. Created by the room client's
// constructor; the room client starts it, tells it about connection loss and
// recovery, and disposes it.
//
// One VornDocument per normalised path (normalizeSyncPath): opens of the same
// path share the document and its stream, counted by a reference count, and
// every `open` is matched by one `close` of the same path; the stream ends
// when the last reference is closed. Opens and closes of one path are
// serialised: an open waits for a close in progress, and concurrent opens of
// a new path send one start chunk and share its outcome.
//
// Each open is one streamed invocation of "sync"/"open". Request chunks are
// binary content: first {"kind": "start", "path", "create": true, "vector",
// "schema", "schema_path": null, "initial_json": null} with no data, then
// {"kind": "sync"} with each payload of the runtime as UTF-8 data. Response
// chunks: first {"kind": "state", "path", "schema"} with the document's state
// as data, then "state" or "sync" chunks with payloads for the runtime.
// "vector" is null on a first open; on re-attach it is the document's state
// vector as standard Base64.
//
// Connection loss closes every stream but keeps the documents, recording
// each one's state vector (once a merge in progress has ended, ahead of the
// edits the runtime held behind it, which never reached the room); local
// edits made meanwhile stay in the runtime. Re-attaching waits for the
// runtime to be free of merges where it needs its answers at once.
// On recovery every open document is re-attached: a new stream whose start
// chunk carries the recorded vector, the room's answer is applied, and the
// document's state relative to that vector (what the room lacks) is sent as
// the first "sync" payload. `VornDocument::isSynced` tells whether a
// document is attached and in step with the room.
//
// Failures are RoomServerExceptions (not retryable) with the texts of the
// room's errors or "unexpected return type from sync.open", "sync.open
// stream closed before the initial document state was returned", "Invalid
// return type from sync.open call", "sync.open stream returned a mismatched
// path", "Not connected to <path>".

#include "async/future.h"
#include "async/stream_queue.h"
#include "core/change_emitter.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/schema.h"
#include "tandrel/wire/content.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

class RoomConnection;

// Leading "./" (repeatedly), then leading "/" removed; "." becomes "".
// Nothing else changes.
[[nodiscard]] std::string normalizeSyncPath(std::string_view path);

class SyncClient final : public ChangeEmitter {
public:
  explicit SyncClient(RoomConnection& room);
  ~SyncClient() override;
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  [[nodiscard]] RoomConnection& room() const { return room_; }
  [[nodiscard]] bool isStarted() const { return started_; }

  // Marks the client started; StateError "client already started" when it is.
  void start();
  // Ends every stream and forgets every document (unregistering them from
  // the runtime); it may be started again. Disposing twice is harmless.
  void dispose();

  // The shared document of the path, once the room's state has been applied.
  // The schema goes to the room when the document is new; the document's
  // schema is the one the room answers with. A failed open leaves nothing
  // behind: every opener waiting for it fails too.
  [[nodiscard]] async::Task<VornDocumentPtr> open(std::string path, std::optional<VornSchema> schema = std::nullopt);
  // Releases one reference; the last ends the stream, waits for its reader
  // and unregisters the document (failing with the reader's failure, if
  // any, after unregistering).
  [[nodiscard]] async::Task<void> close(std::string path);

  // The open documents' normalised paths, in opening order.
  [[nodiscard]] std::vector<std::string> openPaths() const;
  // The open document of the path (normalised here), or null.
  [[nodiscard]] VornDocumentPtr document(std::string_view path) const;
  // The path's reference count; 0 when it is not open.
  [[nodiscard]] std::int64_t referenceCount(std::string_view path) const;

  // The connection's hooks, added by the constructor: start with the room,
  // dispose at its end, and the two below.

  // Run when the connection is lost, and when a reconnection attempt fails
  // for a reason other than a failed start-up.
  [[nodiscard]] async::Task<void> onRoomDisconnect();
  // Awaited by the connection after a reconnection has reopened the
  // protocol, before it reports the connection restored: re-attaches every
  // open document. A document that cannot be re-attached is logged and stays
  // not synced; its vector is kept for the next recovery.
  [[nodiscard]] async::Task<void> onRoomReconnect();

private:
  class StreamState;
  struct RefCount {
    VornDocumentPtr document;
    std::int64_t count = 1;
  };
  using RefCountPtr = std::shared_ptr<RefCount>;
  using Iterator = std::shared_ptr<async::StreamQueue<ContentPtr>>;
  struct OpenConfig {
    bool create = true;
    std::optional<Json> schema;
  };
  struct OpenResult;

  [[nodiscard]] RefCountPtr findOpen(const std::string& path) const;
  void removeOpen(const std::string& path);
  [[nodiscard]] async::Task<OpenResult> openStream(OpenConfig config, std::string path,
                                                   std::optional<std::string> vector);
  [[nodiscard]] async::Task<void> consumeOpenStream(RefCountPtr ref, Iterator iterator, std::string path,
                                                    std::shared_ptr<StreamState> state);
  void attachStreamConsumer(const RefCountPtr& ref, Iterator iterator, const std::string& path,
                            const std::shared_ptr<StreamState>& state);
  void applySyncPayload(RefCount& ref, const QByteArray& bytes);
  // Null when the runtime answers at once; else the future to wait for
  // before asking again.
  [[nodiscard]] static std::optional<async::Future<void>> runtimeBusy();
  [[nodiscard]] async::Task<void> reattach(std::string path, RefCountPtr ref);
  [[nodiscard]] async::Task<void> closeStreamAndUnregister(std::shared_ptr<StreamState> state, VornDocumentPtr document);
  [[nodiscard]] RuntimeDocument::SyncSender syncSender(const std::string& path);

  RoomConnection& room_;
  bool started_ = false;
  std::vector<std::pair<std::string, RefCountPtr>> openDocuments_;  // in opening order
  std::map<std::string, async::Future<RefCountPtr>> opening_;
  std::map<std::string, std::pair<std::uint64_t, async::Future<void>>> closing_;
  std::map<std::string, std::shared_ptr<StreamState>> streams_;
  std::map<std::string, OpenConfig> configs_;
  std::map<std::string, QByteArray> pendingStateVectors_;
  std::uint64_t nextClosingId_ = 1;
  async::Lifetime lifetime_;
  Subscription connectionHooks_;
};

}  // namespace tandrel
