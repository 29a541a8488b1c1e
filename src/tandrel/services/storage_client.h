#pragma once

// StorageClient: the room client's client of the room's "storage" toolkit,
// the room's file tree addressed by paths relative to its storage root.
// Created by the room client's constructor (`RoomClient::storage()`).
//
// Listing, stat, existence, link, delete and move are one tool call each with
// a JSON argument map. Transfers are streamed tool calls driven by pulls: the
// side that receives the bytes asks for every chunk (64 KiB unless the room
// asks for another size), so one chunk is in flight at a time.
//
// - `downloadStream` yields the room's binary chunks: the start chunk
//   (headers "kind": "start", "name", "mime_type", "size"), then the data
//   chunks ("kind": "data"). It asks for the next chunk only after it has
//   passed the previous one on. Reading starts when the stream is listened
//   to; cancelling the subscription ends the download.
// - `download` collects the whole file into a FileContent.
// - `uploadStream` sends a byte stream of the announced size (or of no
//   announced size: "size" is null and the room takes what arrives until the
//   input ends) and completes when the room ends the upload; source blocks
//   are cut and joined at chunk boundaries.
//
// Neither transfer fails silently on a short file: a download that ends
// before its announced size fails with "unexpected return type from
// storage.download"; an upload whose source ends early fails with "upload
// source ended after <N> of <M> bytes" and tells the room that the input
// ended abnormally (a "close" with status 1007), so the room does not keep a
// truncated file. A cancelled upload ends the same way.
//
// The room's "storage.file.updated", "storage.file.moved" and
// "storage.file.deleted" notices of the current connection become
// FileUpdatedEvent, FileMovedEvent and FileDeletedEvent on the room event
// stream.
//
// Failures are RoomServerExceptions (not retryable, no code): error content
// carries the room's text; a result of the wrong kind is "unexpected return
// type from storage.<tool>". Malformed entries fail with TypeError or
// FormatError. Its ChangeEmitter listeners are never notified.

#include "async/future.h"
#include "async/stream.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/services/storage_records.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/protocol.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// The named options of an upload.
struct StorageUploadOptions {
  // Empty or none: derived from the name (defaultUploadMimeType).
  std::optional<std::string> mimeType;
  // Empty or none: the last segment of the path.
  std::optional<std::string> name;
  bool overwrite = false;
  // Called with the length of each source block as the upload takes it, to
  // cut the room's next chunk: the bytes handed to room storage so far.
  std::function<void(std::int64_t bytes)> onBlockTaken;
  // When this completes (either way) before the room has stored the file,
  // the upload is aborted: the room is told that the input ended abnormally,
  // so it stores nothing, the source is cancelled, and the upload fails with
  // "upload cancelled".
  std::optional<async::Future<void>> cancellation;
};

class StorageClient final : public ChangeEmitter {
public:
  // The chunk size a download asks for, and an upload's default.
  static constexpr std::int64_t kChunkSize = 65536;

  explicit StorageClient(RoomConnection& room);
  ~StorageClient() override;

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // Entries of a folder, sorted by name in code-unit order (folders are not
  // put first).
  [[nodiscard]] async::Task<std::vector<StorageEntry>> list(std::string path);
  // None when the room says the path does not exist.
  [[nodiscard]] async::Task<std::optional<StorageEntry>> stat(std::string path);
  [[nodiscard]] async::Task<bool> exists(std::string path);
  // A link to the file ("download": false is always sent).
  [[nodiscard]] async::Task<std::string> downloadUrl(std::string path);
  // Deletes a file, or a folder with `recursive`.
  [[nodiscard]] async::Task<void> delete_(std::string path, bool recursive = false);
  // Never overwrites ("overwrite": false is always sent).
  [[nodiscard]] async::Task<void> move(std::string sourcePath, std::string destinationPath);

  // The room's chunks of one file (see above); single-subscription.
  [[nodiscard]] async::Task<async::Stream<ContentPtr>> downloadStream(std::string path);
  // The whole file with the name and MIME type the room gave.
  [[nodiscard]] async::Task<std::shared_ptr<const FileContent>> download(std::string path);

  // Sends `size` bytes (none: whatever the source yields) from `source`;
  // completes when the room ends the upload.
  [[nodiscard]] async::Task<void> uploadStream(std::string path, async::Stream<QByteArray> source,
                                               std::optional<std::int64_t> size, StorageUploadOptions options = {});
  // uploadStream of one block.
  [[nodiscard]] async::Task<void> upload(std::string path, QByteArray bytes, StorageUploadOptions options = {});

private:
  // The single result of `tool`; "unexpected return type" for a stream.
  async::Task<ContentPtr> invokeTool(std::string tool, Json arguments);
  async::Task<Json> invokeForJson(std::string tool, Json arguments);
  void addFileHandler(const std::string& type, void (StorageClient::*onMessage)(const Json& header));
  void onFileUpdated(const Json& header);
  void onFileMoved(const Json& header);
  void onFileDeleted(const Json& header);

  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
