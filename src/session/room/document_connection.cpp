/*
 * Keeps one document open across retries, parameter changes and disposal by letting open runs
 * overlap while only the latest may publish its result. Update and dispose raise generation_, and
 * a run compares the number it took at its start after each open and each delay. A change of
 * parameters cancels no await; an outdated run ends itself when it resumes.
 */
#include "session/room/document_connection.h"

#include "core/errors.h"
#include "core/logging.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/client/room_client.h"

#include <algorithm>

namespace tandrel::studio {

namespace {

const Logger& log() {
  static const Logger logger("tandrel.studio.documents");
  return logger;
}

}  // namespace

void closeDocumentQuietly(RoomClient& room, const std::string& path) {
  room.sync().close(path).catchError([](std::exception_ptr) {});
}

DocumentConnection::DocumentConnection(RoomClient& room, std::string path, std::optional<VornSchema> schema)
    : room_(&room), path_(std::move(path)), schema_(std::move(schema)) {}

DocumentConnection::~DocumentConnection() {
  dispose();
  lifetime_.end();
}

async::Duration DocumentConnection::retryDelay(int retry) {
  // Retry 6 gives 0.5 s * 64 = 32 s, and retry 7 would give 64 s, already over the cap. Returning
  // early also keeps the shift small however long the retries go on.
  if (retry >= 7) return kRetryCap;
  return std::min<async::Duration>(kRetryBase * (std::int64_t(1) << retry), kRetryCap);
}

void DocumentConnection::start() {
  if (started_ || disposed_) return;
  started_ = true;
  startSync();
}

void DocumentConnection::update(RoomClient& room, std::string path, std::optional<VornSchema> schema) {
  // Stored before the early return, so a run still retrying passes the new schema at its next
  // open.
  schema_ = std::move(schema);
  if (&room == room_ && path == path_) return;
  ++generation_;
  document_.reset();
  error_ = nullptr;
  notifyListeners();
  if (started_ && !disposed_) closeDocumentQuietly(*room_, path_);
  room_ = &room;
  path_ = std::move(path);
  if (started_ && !disposed_) startSync();
}

void DocumentConnection::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  if (started_) closeDocumentQuietly(*room_, path_);
}

async::Task<void> DocumentConnection::startSync() {
  co_await async::bind(lifetime_);
  const int generation = ++generation_;
  // Room and path are kept per run, because update can replace the members during an await and a
  // stale run must close what it opened itself.
  RoomClient& room = *room_;
  const std::string path = path_;
  int retry = 0;
  for (;;) {
    VornDocumentPtr opened;
    std::exception_ptr failure;
    try {
      auto opening = room.sync().open(path, schema_);
      opened = co_await opening;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (isStale(generation)) {
        closeDocumentQuietly(room, path);
        co_return;
      }
      document_ = std::move(opened);
      error_ = nullptr;
      notifyListeners();
      co_return;
    }
    // A stale failure must not overwrite the state that now belongs to a newer run.
    if (isStale(generation)) co_return;
    log().info("Retrying to open document: " + path + " (" + std::to_string(retry) + ")");
    document_.reset();
    error_ = failure;
    notifyListeners();
    auto waiting = async::delay(retryDelay(retry));
    co_await waiting;
    ++retry;
    if (isStale(generation)) co_return;
  }
}

}  // namespace tandrel::studio
