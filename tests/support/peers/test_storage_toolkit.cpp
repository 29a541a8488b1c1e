/*
 * Keeps files in a map keyed by full path and serves the storage tools from it; a folder exists
 * only as long as some path starts with its prefix. The simple tools answer in one reply, while
 * downloads and uploads keep state between chunks, found by tool call id. The client's pulls pace
 * a download, and this side's pulls pace an upload. An upload enters the map in one step at its
 * end, so an aborted or refused one leaves the existing files as they were.
 */
#include "support/peers/test_storage_toolkit.h"

#include <algorithm>
#include <set>

namespace tandrel::testing {

namespace {

constexpr const char* kTime = "2025-01-02T03:04:05Z";

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart.
std::string textAt(const Json& object, const char* key) {
  const auto field = json::field(object, key);
  return field.isPresent() && field.value->is_string() ? field.value->get<std::string>() : std::string();
}

// Null and fractional values count as absent, which is how an upload with a null size becomes one
// of unknown size.
std::optional<std::int64_t> intAt(const Json& object, const char* key) {
  const auto field = json::field(object, key);
  if (!field.isPresent() || !field.value->is_number_integer()) return std::nullopt;
  return field.value->get<std::int64_t>();
}

std::string lastSegment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash keeps folder "doc" from matching "docs/a.txt". The root stays empty and so is a prefix
// of every path.
std::string childPrefix(const std::string& folder) { return folder.empty() ? folder : folder + "/"; }

ContentPtr json(Json value) { return std::make_shared<JsonContent>(std::move(value)); }

ContentPtr error(const std::string& text) { return std::make_shared<ErrorContent>(text); }

}  // namespace

TestStorageToolkit::TestStorageToolkit(RoomToolHost& host) : host_(host) {
  addSimpleTools();
  host_.addTool("storage", "download", HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
                  return onDownloadChunk(call, chunk);
                }));
  // The upload record is the account of an upload; the chunks themselves
  // are not kept, so that transfers of any size fit.
  HostedTool upload = HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
    return onUploadChunk(call, chunk);
  });
  upload.keepRequestChunks = false;
  host_.addTool("storage", "upload", std::move(upload));
}

// A path that is not in files is described as a folder without a check, so callers first make sure
// that it exists.
Json TestStorageToolkit::entryFor(const std::string& path) const {
  Json entry = Json::object();
  entry["name"] = lastSegment(path);
  const auto it = files.find(path);
  if (it != files.end()) {
    entry["is_folder"] = false;
    if (it->second.statTellsSize) entry["size"] = it->second.data.size();
  } else {
    entry["is_folder"] = true;
  }
  entry["created_at"] = kTime;
  entry["updated_at"] = it != files.end() && it->second.updatedAt ? *it->second.updatedAt : kTime;
  return entry;
}

void TestStorageToolkit::addSimpleTools() {
  // Input that is not JSON content becomes an empty object, so its path reads as the root.
  auto arguments = [](HostedToolCall& call) {
    const auto* content = contentAs<JsonContent>(call.input());
    return content ? content->json() : Json::object();
  };
  auto isFolder = [this](const std::string& path) {
    const std::string prefix = childPrefix(path);
    return std::any_of(files.begin(), files.end(), [&](const auto& entry) { return entry.first.starts_with(prefix); });
  };
  host_.addTool("storage", "list", HostedTool::answering([this, arguments](HostedToolCall& call) {
                  const std::string prefix = childPrefix(textAt(arguments(call), "path"));
                  std::set<std::string> children;
                  for (const auto& [path, file] : files) {
                    if (!path.starts_with(prefix)) continue;
                    const std::string rest = path.substr(prefix.size());
                    // With prefix "a/", the path "a/b/c.txt" leaves "b/c.txt" and adds the folder
                    // "a/b"; for "a/x.txt" no slash is found and the whole rest is taken. The set
                    // merges the files of one subfolder into a single child.
                    children.insert(prefix + rest.substr(0, rest.find('/')));
                  }
                  Json list = Json::array();
                  // Newest first, as a room may list them: the client sorts.
                  for (auto it = children.rbegin(); it != children.rend(); ++it) list.push_back(entryFor(*it));
                  return json({{"files", list}});
                }));
  host_.addTool("storage", "stat", HostedTool::answering([this, arguments, isFolder](HostedToolCall& call) {
                  const std::string path = textAt(arguments(call), "path");
                  if (!files.contains(path) && !isFolder(path)) return json({{"exists", false}});
                  Json entry = entryFor(path);
                  entry["exists"] = true;
                  return json(std::move(entry));
                }));
  host_.addTool("storage", "exists", HostedTool::answering([this, arguments, isFolder](HostedToolCall& call) {
                  const std::string path = textAt(arguments(call), "path");
                  return json({{"exists", files.contains(path) || isFolder(path)}});
                }));
  host_.addTool("storage", "download_url", HostedTool::answering([this, arguments](HostedToolCall& call) -> ContentPtr {
                  const std::string path = textAt(arguments(call), "path");
                  // Neither this refusal nor the links below look at files, so a path that holds
                  // no file still gets a link.
                  if (refusedDownloadUrls.contains(path)) return std::make_shared<ErrorContent>("not found: " + path);
                  if (downloadUrl) return json({{"url", downloadUrl(path)}});
                  return json({{"url", "https://storage.test/" + path}});
                }));
  host_.addTool("storage", "delete", HostedTool::answering([this, arguments, isFolder](HostedToolCall& call) -> ContentPtr {
                  const Json args = arguments(call);
                  const std::string path = textAt(args, "path");
                  // A stored file is removed whatever "recursive" says; the flag matters only once
                  // the path has turned out to be a folder.
                  if (files.erase(path)) return std::make_shared<EmptyContent>();
                  if (!isFolder(path)) return error("not found: " + path);
                  // The presence check has to come first, because args is const and indexing a
                  // const Json requires the key to exist.
                  if (!json::field(args, "recursive").isPresent() || !args["recursive"].get<bool>()) {
                    return error("folder is not empty: " + path);
                  }
                  // Removing everything below the prefix removes the folder as well, since it has
                  // no record of its own.
                  std::erase_if(files, [&](const auto& entry) { return entry.first.starts_with(childPrefix(path)); });
                  return std::make_shared<EmptyContent>();
                }));
  host_.addTool("storage", "move", HostedTool::answering([this, arguments](HostedToolCall& call) -> ContentPtr {
                  const Json args = arguments(call);
                  const std::string from = textAt(args, "source_path");
                  const std::string to = textAt(args, "destination_path");
                  const auto it = files.find(from);
                  // Only exact file paths can be moved: a folder is reported as not found, and a
                  // file moved onto itself as already existing.
                  if (it == files.end()) return error("not found: " + from);
                  if (files.contains(to)) return error("already exists: " + to);
                  // Taken out before the erase, which invalidates the iterator. The whole record
                  // travels, including its update time.
                  auto file = it->second;
                  files.erase(it);
                  files[to] = std::move(file);
                  return std::make_shared<EmptyContent>();
                }));
}

// Replies go out through call.sendChunk, and the return value is null on every path. A start
// copies the file into the call's state, each pull sends the next slice, and the output closes
// once the bytes sent reach the limit.
ContentPtr TestStorageToolkit::onDownloadChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (!binary) return nullptr;  // the input's final close
  auto index = downloadIndex_.find(call.toolCallId());
  if (index == downloadIndex_.end()) {
    // An index is kept rather than a pointer, because adding a later download can move the
    // vector's elements.
    index = downloadIndex_.emplace(call.toolCallId(), downloads_.size()).first;
    downloads_.emplace_back();
  }
  downloads_[index->second].push_back(binary->headers());
  auto& state = downloadStates_[call.toolCallId()];
  const std::string kind = textAt(binary->headers(), "kind");
  if (kind == "start") {
    state.path = textAt(binary->headers(), "path");
    const auto file = files.find(state.path);
    // started stays false for a missing file, so later pulls on this call send nothing.
    if (file == files.end()) {
      call.sendChunk(ErrorContent("not found: " + state.path));
      call.close();
      return nullptr;
    }
    // The download works on its own copy, so deleting or replacing the file meanwhile does not
    // change what is sent.
    state.data = file->second.data;
    // The test's setting wins over the client's request, and 65536 applies when neither gives a
    // size.
    state.chunkSize = downloadChunkSize.value_or(intAt(binary->headers(), "chunk_size").value_or(65536));
    // The limit decides when to close but does not cut a chunk: with limit 10, chunk size 4 and a
    // longer file, 4, 8 and then 12 bytes have gone out before the close.
    state.limit = sendLimit.value_or(state.data.size());
    state.started = true;
    Json start = Json::object();
    start["kind"] = "start";
    start["name"] = lastSegment(state.path);
    start["mime_type"] = file->second.mimeType;
    start["size"] = announcedSize.value_or(state.data.size());
    call.sendChunk(BinaryContent({}, start));
    // An empty file, or a limit of 0, has no data chunk after which to close, so the output ends
    // here.
    if (state.limit == 0) call.close();
  } else if (kind == "pull" && state.started) {
    // The last slice is shortened to what is left: 10 bytes in chunks of 4 go out as 4, 4 and 2.
    const std::int64_t count = std::min<std::int64_t>(state.chunkSize, state.data.size() - state.sent);
    call.sendChunk(BinaryContent(state.data.mid(qsizetype(state.sent), qsizetype(count)), {{"kind", "data"}}));
    state.sent += count;
    if (state.sent >= state.limit) call.close();
  }
  return nullptr;
}

// All pulls of an upload go through here, so upload.pulls matches what was sent to the client.
void TestStorageToolkit::sendPull(HostedToolCall& call, UploadRecord& upload) {
  Json pull = Json::object();
  pull["kind"] = "pull";
  if (pullChunkSize) pull["chunk_size"] = *pullChunkSize;
  upload.pulls.push_back(pull);
  call.sendChunk(BinaryContent({}, pull));
}

// The record in uploads_ holds all the state of an upload. The close of the input is handled
// first; then a start is answered with a pull, and data with either the next pull or the final
// store.
ContentPtr TestStorageToolkit::onUploadChunk(HostedToolCall& call, const ContentPtr& chunk) {
  auto index = uploadIndex_.find(call.toolCallId());
  if (index == uploadIndex_.end()) {
    index = uploadIndex_.emplace(call.toolCallId(), uploads_.size()).first;
    uploads_.emplace_back();
  }
  // Looked up afresh for each chunk, because a new upload can move the records and leave an older
  // reference dangling.
  auto& upload = uploads_[index->second];
  // Returns true after it has already sent the error and closed the output, so the caller must
  // then stop. Only a boolean true allows overwriting; the string "true" does not.
  auto refuseExisting = [&] {
    const std::string path = textAt(upload.start, "path");
    const auto overwrite = json::field(upload.start, "overwrite");
    if (!files.contains(path) || (overwrite.isPresent() && overwrite.value->is_boolean() && overwrite.value->get<bool>())) {
      return false;
    }
    upload.refused = "already exists: " + path;
    call.sendChunk(ErrorContent(*upload.refused));
    call.close();
    return true;
  };
  auto store = [&] {
    // Checked again because another upload or the test may have put a file at this path since the
    // start.
    if (refuseExisting()) return;
    const std::string path = textAt(upload.start, "path");
    // Replaces the whole record, so an overwritten file goes back to the fixed update time and to
    // telling its size.
    files[path] = StoredFile{upload.data, textAt(upload.start, "mime_type")};
    upload.stored = true;
    if (auto* connection = call.connection()) pushUpdated(*connection, path);
    call.close();
  };
  if (const auto* control = contentAs<ControlContent>(chunk)) {
    // Only the first close counts; one without a status is taken as 1000, a normal end.
    if (upload.closeStatus) return nullptr;
    upload.closeStatus = control->statusCode().value_or(1000);
    upload.closeMessage = control->message();
    // A client also closes its input after a complete upload, and without this check that close
    // would store the file a second time.
    if (upload.stored || upload.refused) return nullptr;
    if (*upload.closeStatus != 1000) {
      upload.aborted = true;
      call.close(*upload.closeStatus, "upload aborted");
    } else {
      store();  // trusts the client: what arrived is the file
    }
    return nullptr;
  }
  const auto* binary = contentAs<BinaryContent>(chunk);
  // Data may still be on its way when an upload is refused; it is dropped here without being
  // counted.
  if (!binary || upload.closeStatus || upload.refused) return nullptr;
  const std::string kind = textAt(binary->headers(), "kind");
  if (kind == "start") {
    upload.start = binary->headers();
    if (!refuseExisting()) sendPull(call, upload);
  } else if (kind == "data") {
    if (keepUploadedData) upload.data.append(binary->data());
    // Counted even when the bytes are discarded, since both the quota and the completion check
    // rely on this number.
    upload.received += binary->data().size();
    upload.chunkSizes.push_back(binary->data().size());
    // Tested before completion, so a quota equal to the file size still refuses: 100 bytes against
    // a quota of 100 are not stored.
    if (failUploadsAfter && upload.received >= *failUploadsAfter) {
      upload.refused = "storage quota exceeded";
      call.sendChunk(ErrorContent(*upload.refused));
      call.close();
      return nullptr;
    }
    const auto size = intAt(upload.start, "size");
    // With size 10 and chunks of 4, the totals 4 and 8 each bring another pull and 12 stores.
    // Without a size the pulls go on until the input closes. A size of 0 still gets the pull after
    // the start and is stored on an empty data chunk or on the close.
    if (!size || upload.received < *size) {
      sendPull(call, upload);
    } else {
      store();
    }
  }
  return nullptr;
}

// Like the other two push helpers, this only sends the notice and leaves files alone, so a test
// that wants both must change the map itself.
void TestStorageToolkit::pushUpdated(RoomServerConnection& connection, const std::string& path,
                                     const std::string& participantId) {
  connection.pushPacked("storage.file.updated", Json{{"path", path}, {"participant_id", participantId}});
}

void TestStorageToolkit::pushMoved(RoomServerConnection& connection, const std::string& from, const std::string& to,
                                   const std::string& participantId) {
  connection.pushPacked("storage.file.moved",
                        Json{{"source_path", from}, {"destination_path", to}, {"participant_id", participantId}});
}

void TestStorageToolkit::pushDeleted(RoomServerConnection& connection, const std::string& path,
                                     const std::string& participantId) {
  connection.pushPacked("storage.file.deleted", Json{{"path", path}, {"participant_id", participantId}});
}

}  // namespace tandrel::testing
