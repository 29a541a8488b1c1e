// The storage client's single-content operations and the room's file
// notices; transfers are in storage_transfers.cpp.

#include "tandrel/services/storage_client.h"

#include "core/text_codec.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/services/storage_errors.h"
#include "tandrel/wire/packed_message.h"

#include <algorithm>
#include <utility>

namespace tandrel {

StorageClient::StorageClient(RoomConnection& room) : room_(room) {
  addFileHandler("storage.file.deleted", &StorageClient::onFileDeleted);
  addFileHandler("storage.file.moved", &StorageClient::onFileMoved);
  addFileHandler("storage.file.updated", &StorageClient::onFileUpdated);
}

StorageClient::~StorageClient() = default;

// Wraps a member function as a protocol handler, so the three notices share the connection check,
// the unpacking and the error path. The lambda holds a plain `this`, so the client must stay alive
// and in place for as long as the handler can be called.
void StorageClient::addFileHandler(const std::string& type, void (StorageClient::*onMessage)(const Json& header)) {
  room_.protocol().addHandler(
      type, makeProtocolHandler([this, onMessage](Protocol& protocol, std::uint64_t, std::string,
                                                  QByteArray payload) -> async::Task<void> {
        // A notice from a connection that has since been replaced counts as handled and is dropped
        // before its payload is unpacked, so it raises no event.
        if (!room_.isCurrentProtocol(protocol)) return async::readyFuture();
        try {
          (this->*onMessage)(unpackMessage(std::move(payload)).header);
        } catch (...) {
          // The lambda is a plain function, not a coroutine, so a throw would leave it directly
          // instead of arriving through the returned future.
          return async::Future<void>::failed(std::current_exception());
        }
        return async::readyFuture();
      }));
}

// The fields are read only for their checks: a header that lacks one throws before addEvent, so a
// malformed notice raises no event. The event is built without the values.
void StorageClient::onFileUpdated(const Json& header) {
  const RecordReader reader(header);
  (void)reader.text("path");
  (void)reader.text("participant_id");
  room_.addEvent(std::make_shared<FileUpdatedEvent>());
}

void StorageClient::onFileMoved(const Json& header) {
  const RecordReader reader(header);
  (void)reader.text("source_path");
  (void)reader.text("destination_path");
  (void)reader.text("participant_id");
  room_.addEvent(std::make_shared<FileMovedEvent>());
}

void StorageClient::onFileDeleted(const Json& header) {
  const RecordReader reader(header);
  (void)reader.text("path");
  (void)reader.text("participant_id");
  room_.addEvent(std::make_shared<FileDeletedEvent>());
}

// Shared by the calls that need only some single answer. `tool` is passed on without a move
// because the failure text below still needs it.
async::Task<ContentPtr> StorageClient::invokeTool(std::string tool, Json arguments) {
  co_await async::bind(lifetime_);
  auto content = co_await invokeForContent(room_, "storage", tool, std::move(arguments));
  if (!content) throw storage_errors::unexpectedReturnType(tool);
  co_return content;
}

async::Task<Json> StorageClient::invokeForJson(std::string tool, Json arguments) {
  co_await async::bind(lifetime_);
  // Built before the call below, which moves `tool` away; inside that call the order of evaluating
  // the arguments would not be guaranteed.
  std::string notJson = storage_errors::unexpectedReturnType(tool).message();
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  co_return co_await tandrel::invokeForJson(room_, "storage", std::move(tool), std::move(arguments), std::move(notJson));
}

async::Task<std::vector<StorageEntry>> StorageClient::list(std::string path) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["path"] = std::move(path);
  const Json result = co_await invokeForJson("list", std::move(arguments));
  auto entries = RecordReader(result).requiredList<StorageEntry>("files");
  // Stable, so entries with equal names keep the room's order. As an example of the ordering,
  // U+1F600 starts with the unit D83D and sorts before U+FF5E, whereas by UTF-8 bytes (F0 against
  // EF) it would come after.
  std::stable_sort(entries.begin(), entries.end(), [](const StorageEntry& a, const StorageEntry& b) {
    // Code-unit (UTF-16) order, which differs from UTF-8 byte order above U+E000.
    return toQString(a.name) < toQString(b.name);
  });
  co_return entries;
}

async::Task<std::optional<StorageEntry>> StorageClient::stat(std::string path) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["path"] = std::move(path);
  const Json result = co_await invokeForJson("stat", std::move(arguments));
  const RecordReader reader(result);
  // Only an explicit false means that the path is missing. When "exists" is absent or not a
  // boolean, the answer is read as an entry, and fails there if it lacks a name or "is_folder".
  if (const auto exists = reader.field("exists"); exists.isPresent() && exists.value->is_boolean() &&
                                                  !exists.value->get<bool>()) {
    co_return std::nullopt;
  }
  // The entry's fields lie at the top level of the answer, beside "exists".
  co_return StorageEntry::fromJson(result);
}

async::Task<bool> StorageClient::exists(std::string path) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["path"] = std::move(path);
  const Json result = co_await invokeForJson("exists", std::move(arguments));
  // Stricter than stat: here "exists" is the whole answer, so it must be a readable boolean and
  // nothing stands in for it.
  co_return RecordReader(result).boolean("exists");
}

async::Task<std::string> StorageClient::downloadUrl(std::string path) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["path"] = std::move(path);
  arguments["download"] = false;
  const Json result = co_await invokeForJson("download_url", std::move(arguments));
  co_return RecordReader(result).text("url");
}

// The content of the answer is ignored, but awaiting the call still matters: a failure reaches the
// caller only that way. `recursive` is sent even when false.
async::Task<void> StorageClient::delete_(std::string path, bool recursive) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["path"] = std::move(path);
  arguments["recursive"] = recursive;
  (void)co_await invokeTool("delete", std::move(arguments));
}

// Works like delete_: it completes once the room has answered with some single content, whatever
// that holds.
async::Task<void> StorageClient::move(std::string sourcePath, std::string destinationPath) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["source_path"] = std::move(sourcePath);
  arguments["destination_path"] = std::move(destinationPath);
  arguments["overwrite"] = false;
  (void)co_await invokeTool("move", std::move(arguments));
}

}  // namespace tandrel
