#pragma once

// The room's "storage" toolkit for tests, on a RoomToolHost: an in-memory
// file tree with listing, stat, existence, links, delete and move, and the
// pull-driven streamed "download" and "upload" as the room serves them.
//
// Download: the first request chunk ("kind": "start", "path", "chunk_size")
// is answered with the start chunk ("name", "mime_type", "size"); every
// "pull" with the next data chunk (`downloadChunkSize`, else the requested
// size); the output is closed after the last byte. Misbehaviour switches
// change the announced size or stop early.
//
// Upload: the start chunk is answered with a pull, every data chunk with the
// next pull until the announced size has arrived (with no size, "size"
// null, until the input ends); then the file is stored,
// "storage.file.updated" is pushed and the output closed. A "close" with a
// status other than 1000 aborts the upload (nothing is stored); a normal
// "close" before the announced size stores what arrived, as a room that
// trusts its client would. Without "overwrite" true, an upload onto an
// existing file is refused with error content "already exists: <path>",
// when it starts and again when it would be stored.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::testing {

struct StoredFile {
  QByteArray data;
  std::string mimeType;
  // What "stat" says of the file: its update time (none: the toolkit's
  // fixed time), and whether it tells the size at all.
  std::optional<std::string> updatedAt;
  bool statTellsSize = true;
};

struct UploadRecord {
  Json start;                        // the start chunk's headers
  QByteArray data;                   // the data received (unless discarded)
  std::int64_t received = 0;         // the number of data bytes received
  std::vector<qsizetype> chunkSizes; // the data chunks' sizes, in order
  std::vector<Json> pulls;           // the pulls sent, in order
  std::optional<std::int64_t> closeStatus;  // the first "close" of the input
  std::optional<std::string> closeMessage;
  bool stored = false;
  bool aborted = false;
  std::optional<std::string> refused;  // the error content it was refused with
};

class TestStorageToolkit final {
public:
  explicit TestStorageToolkit(RoomToolHost& host);

  // The room's files by path ("folder/name.txt"); folders are implied.
  std::map<std::string, StoredFile> files;

  // Download: the size of every data chunk (none: the requested chunk
  // size), the size announced in the start chunk (none: the file's size),
  // and how many bytes to send before closing (none: all).
  std::optional<std::int64_t> downloadChunkSize;
  std::optional<std::int64_t> announcedSize;
  std::optional<std::int64_t> sendLimit;

  // Upload: what every pull carries as "chunk_size" (none: no key).
  std::optional<Json> pullChunkSize;
  // Upload: whether the bytes are kept; when not, they are only counted and
  // the file is stored empty (transfers of any size in little memory).
  bool keepUploadedData = true;
  // Upload: once a transfer has received this many bytes it is refused with
  // error content "storage quota exceeded" and nothing is stored (a room
  // that fails half-way).
  std::optional<std::int64_t> failUploadsAfter;

  // The address "download_url" answers for a path (none:
  // "https://storage.test/" and the path).
  std::function<std::string(const std::string& path)> downloadUrl;
  // Paths whose "download_url" is refused with error content "not found: <path>".
  std::set<std::string> refusedDownloadUrls;

  // Every download's request chunks (headers), and every upload.
  [[nodiscard]] const std::vector<std::vector<Json>>& downloads() const { return downloads_; }
  [[nodiscard]] const std::vector<UploadRecord>& uploads() const { return uploads_; }

  // Pushes a file notice to the client.
  static void pushUpdated(RoomServerConnection& connection, const std::string& path,
                          const std::string& participantId = "agent");
  static void pushMoved(RoomServerConnection& connection, const std::string& from, const std::string& to,
                        const std::string& participantId = "agent");
  static void pushDeleted(RoomServerConnection& connection, const std::string& path,
                          const std::string& participantId = "agent");

private:
  struct DownloadState {
    std::string path;
    QByteArray data;
    std::int64_t chunkSize = 0;
    std::int64_t sent = 0;
    std::int64_t limit = 0;
    bool started = false;
  };

  void addSimpleTools();
  ContentPtr onDownloadChunk(HostedToolCall& call, const ContentPtr& chunk);
  ContentPtr onUploadChunk(HostedToolCall& call, const ContentPtr& chunk);
  void sendPull(HostedToolCall& call, UploadRecord& upload);
  [[nodiscard]] Json entryFor(const std::string& path) const;

  RoomToolHost& host_;
  std::vector<std::vector<Json>> downloads_;
  std::vector<UploadRecord> uploads_;
  std::map<std::string, std::size_t> downloadIndex_;  // tool call id -> downloads_
  std::map<std::string, DownloadState> downloadStates_;
  std::map<std::string, std::size_t> uploadIndex_;    // tool call id -> uploads_
};

}  // namespace tandrel::testing
