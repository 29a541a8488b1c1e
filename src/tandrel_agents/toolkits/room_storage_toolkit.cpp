/*
 * Offers an agent seven tools on the storage of rooms shared with it: list, read, search, link,
 * write, copy and delete. Each tool pairs a JSON schema with a coroutine that checks its arguments
 * first and then hands an action to the shared ToolkitRoomAccess, which runs it with a RoomClient
 * for the chosen room. Reading, searching and copying go through one download helper with a common
 * size limit; writing and copying share one upload helper. The access object is the only state the
 * tools have in common, and each tool holds it by shared pointer.
 */
#include "tandrel_agents/toolkits/room_storage_toolkit.h"

#include <QStringList>
#include <utility>

#include "core/errors.h"
#include "core/text_codec.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_agents/toolkits/room_storage_files.h"
#include "tandrel_agents/toolkits/room_storage_grep.h"

namespace tandrel {

namespace {

using Access = std::shared_ptr<const ToolkitRoomAccess>;

constexpr const char* kRoomDescription = "The shared room whose storage should be used.";

// The checked path: trimmed, backslashes as slashes, no "." or ".."
// segment; the storage root only where `rootAllowed`.
std::string requirePathField(const Json& arguments, std::string_view field, bool rootAllowed) {
  const Json& value = toolArgument(arguments, field);
  if (!value.is_string()) throw RoomServerException(std::string(field) + " is required.");
  QString path = QString::fromStdString(value.get<std::string>()).trimmed();
  // Done before the split, so that "docs\..\a" is seen as three segments and refused like
  // "docs/../a".
  path.replace(u'\\', u'/');
  const auto segments = path.split(u'/');
  // Stays true while all segments are empty, so "", "/" and "\\" all count as the storage root.
  bool root = true;
  for (const auto& segment : segments) {
    if (segment == u"." || segment == u"..") {
      throw RoomServerException(std::string(field) + " may not contain . or .. segments.");
    }
    if (!segment.isEmpty()) root = false;
  }
  if (root && !rootAllowed) throw RoomServerException(std::string(field) + " is required.");
  // Only the ends are trimmed and the slashes unified: " \docs\a.txt " becomes "/docs/a.txt".
  // Leading and doubled slashes are kept.
  return path.toStdString();
}

// An empty string is accepted and writes an empty file; only a missing or non-string value is
// refused.
std::string requireText(const Json& arguments) {
  const Json& value = toolArgument(arguments, "text");
  if (!value.is_string()) throw RoomServerException("text is required.");
  return value.get<std::string>();
}

// Unlike a text to write, an empty pattern is refused. A malformed one leaves as the FormatError
// of BoundedPattern::compile, not as a RoomServerException.
BoundedPattern requirePattern(const Json& arguments) {
  const Json& value = toolArgument(arguments, "pattern");
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    throw RoomServerException("pattern is required.");
  }
  return BoundedPattern::compile(QString::fromStdString(value.get<std::string>()));
}

// Size and times are optional in an entry; an unknown one is left out of the object instead of
// being written as null.
Json entryJson(const StorageEntry& entry) {
  Json out = Json::object();
  out["name"] = entry.name;
  out["is_folder"] = entry.isFolder;
  if (entry.size) out["size"] = *entry.size;
  if (entry.createdAt) out["created_at"] = entry.createdAt->toIso8601();
  if (entry.updatedAt) out["updated_at"] = entry.updatedAt->toIso8601();
  return out;
}

// Invalid UTF-8 turns into replacement characters and does not fail, so a file wrongly labelled as
// text still gives a readable answer.
QString decodeLossy(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

ContentPtr text(const QString& value) { return std::make_shared<TextContent>(value.toStdString()); }
ContentPtr text(const char* value) { return std::make_shared<TextContent>(value); }

// Every download of these tools passes here, which holds them all to kMaxFileBytes. The client is
// taken by reference and must outlive the returned task.
async::Task<std::shared_ptr<const FileContent>> download(RoomClient& room, std::string path) {
  return downloadWithinLimit(room.storage(), std::move(path), RoomStorageToolkit::kMaxFileBytes);
}

// The schema of a tool on one room: "room_name" first.
Json roomToolSchema(const ToolkitRoomAccess& access, std::vector<std::string> required, const Json& properties) {
  Json all = Json::object();
  all["room_name"] = access.roomProperty(kRoomDescription);
  for (const auto& [key, value] : properties.items()) all[key] = value;
  // `required` is a copy, so the caller's list is untouched: {"path"} becomes {"room_name",
  // "path"}.
  required.insert(required.begin(), "room_name");
  return toolInputSchema(required, std::move(all));
}

// The tools' work, as coroutines that own their arguments (a call may
// outlive the toolkit that started it).

async::Task<ContentPtr> listFiles(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  const auto path = requirePathField(arguments, "path", true);
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
  // The action must therefore exist until its task has finished; the same holds for the actions
  // below.
  ToolkitRoomAccess::Action action = [path](RoomClient& client) -> async::Task<ContentPtr> {
    const auto entries = co_await client.storage().list(path);
    Json files = Json::array();
    for (const auto& entry : entries) files.push_back(entryJson(entry));
    co_return std::make_shared<JsonContent>(Json{{"files", std::move(files)}});
  };
  co_return co_await access->withRoom(room, std::move(action));
}

// Fetches the whole file on each call, even when only a later slice is wanted, since the offset is
// applied after the download.
async::Task<ContentPtr> readFile(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  const auto path = requirePathField(arguments, "path", true);
  const auto offset = toolInteger(arguments, "offset", 0, 0);
  ToolkitRoomAccess::Action action = [path, offset](RoomClient& client) -> async::Task<ContentPtr> {
    const auto file = co_await download(client, path);
    // A file that is not text-like is returned whole as file content, and the offset has no effect
    // on it.
    if (!isTextLikeFile(file->mimeType(), file->name())) co_return file;
    // The offset counts decoded characters, not bytes: "é" takes two bytes in UTF-8 but moves the
    // offset by one.
    co_return text(sliceStorageText(decodeLossy(file->data()), offset, RoomStorageToolkit::kTextLimit));
  };
  co_return co_await access->withRoom(room, std::move(action));
}

async::Task<ContentPtr> grepFile(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  const auto path = requirePathField(arguments, "path", true);
  // Compiled before withRoom is called, so a bad pattern is reported without any file being
  // fetched. Capturing the pattern below copies a shared pointer and does not compile it again.
  const auto pattern = requirePattern(arguments);
  const auto offset = toolInteger(arguments, "offset", 0, 0);
  const auto before = toolInteger(arguments, "before", 0, 0);
  const auto after = toolInteger(arguments, "after", 0, 0);
  ToolkitRoomAccess::Action action = [path, pattern, offset, before,
                                      after](RoomClient& client) -> async::Task<ContentPtr> {
    const auto file = co_await download(client, path);
    if (!isTextLikeFile(file->mimeType(), file->name())) {
      // An ordinary answer, not an error, so that the agent reads the hint. The kind of file is
      // known only from the download, which is why the check comes after it.
      co_return text("grep_file only supports text-like files. Use read_file for binary files.");
    }
    co_return text(grepText(decodeLossy(file->data()), pattern, after, before, offset, RoomStorageToolkit::kTextLimit));
  };
  co_return co_await access->withRoom(room, std::move(action));
}

// Asks the storage service for a URL without fetching the file. The link is titled with the last
// path segment, "a.txt" for "/docs/a.txt".
async::Task<ContentPtr> fileDownloadUrl(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  const auto path = requirePathField(arguments, "path", true);
  ToolkitRoomAccess::Action action = [path](RoomClient& client) -> async::Task<ContentPtr> {
    const auto url = co_await client.storage().downloadUrl(path);
    co_return std::make_shared<LinkContent>(url, storageBasename(path));
  };
  co_return co_await access->withRoom(room, std::move(action));
}

// Path and bytes are taken by value, so they live in this coroutine's frame while the upload is
// suspended; the client is a reference that the caller must keep alive.
async::Task<void> uploadFile(RoomClient& client, std::string path, QByteArray bytes, std::string mimeType,
                             bool overwrite) {
  StorageUploadOptions options;
  options.mimeType = std::move(mimeType);
  // Derived from the target path, so a copy of "a.txt" to "b.txt" is stored under the name
  // "b.txt".
  options.name = storageBasename(path);
  options.overwrite = overwrite;
  co_await client.storage().upload(path, std::move(bytes), std::move(options));
}

async::Task<ContentPtr> writeFile(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  // The root is refused here, as it names no file.
  const auto path = requirePathField(arguments, "path", false);
  const auto body = requireText(arguments);
  const bool overwrite = toolFlag(arguments, "overwrite");
  ToolkitRoomAccess::Action action = [path, body, overwrite](RoomClient& client) -> async::Task<ContentPtr> {
    // The MIME type is "text/plain" whatever the ending of the path.
    co_await uploadFile(client, path, toBytes(body), "text/plain", overwrite);
    co_return text("the file was saved");
  };
  co_return co_await access->withRoom(room, std::move(action));
}

// Checks both rooms and both paths before anything is read, so a wrong destination costs no
// download. The MIME type is carried over from the source, while the name follows the destination
// path.
async::Task<ContentPtr> copyFile(Access access, Json arguments) {
  const auto sourceRoom = access->requireRoomField(arguments, "source_room_name");
  const auto sourcePath = requirePathField(arguments, "source_path", true);
  const auto destinationRoom = access->requireRoomField(arguments, "destination_room_name");
  const auto destinationPath = requirePathField(arguments, "destination_path", false);
  const bool overwrite = toolFlag(arguments, "overwrite");
  // Within one room a single withRoom call serves both the download and the upload.
  if (sourceRoom == destinationRoom) {
    ToolkitRoomAccess::Action copyHere = [sourcePath, destinationPath,
                                          overwrite](RoomClient& client) -> async::Task<ContentPtr> {
      const auto file = co_await download(client, sourcePath);
      co_await uploadFile(client, destinationPath, file->data(), file->mimeType(), overwrite);
      co_return text("the file was copied");
    };
    co_return co_await access->withRoom(sourceRoom, std::move(copyHere));
  }
  // Between two rooms the copy takes two withRoom calls in turn. The complete file is held in
  // memory in between, so nothing is written to the destination unless the download has succeeded.
  ToolkitRoomAccess::Action fetch = [sourcePath](RoomClient& client) -> async::Task<ContentPtr> {
    co_return co_await download(client, sourcePath);
  };
  const ContentPtr downloaded = co_await access->withRoom(sourceRoom, std::move(fetch));
  // An action can only return the general ContentPtr; the cast recovers the FileContent that
  // `fetch` is known to have produced.
  const auto file = std::dynamic_pointer_cast<const FileContent>(downloaded);
  ToolkitRoomAccess::Action store = [file, destinationPath, overwrite](RoomClient& client) -> async::Task<ContentPtr> {
    co_await uploadFile(client, destinationPath, file->data(), file->mimeType(), overwrite);
    co_return text("the file was copied");
  };
  co_return co_await access->withRoom(destinationRoom, std::move(store));
}

async::Task<ContentPtr> deleteFile(Access access, Json arguments) {
  const auto room = access->requireRoomField(arguments, "room_name");
  // Refusing the root matters most here: "" or "/" with `recursive` set would otherwise address
  // the entire storage.
  const auto path = requirePathField(arguments, "path", false);
  const bool recursive = toolFlag(arguments, "recursive");
  ToolkitRoomAccess::Action action = [path, recursive](RoomClient& client) -> async::Task<ContentPtr> {
    co_await client.storage().delete_(path, recursive);
    co_return std::make_shared<EmptyContent>();
  };
  co_return co_await access->withRoom(room, std::move(action));
}

using Work = async::Task<ContentPtr> (*)(Access, Json);

// `output` has to list every kind of content that `work` can return: readFile, for example,
// answers with text or with a file and so declares both.
ToolPtr makeTool(const Access& access, std::string name, std::string title, std::string description, Json inputSchema,
                 std::vector<ToolContentType> output, Work work) {
  ToolInfo info;
  info.name = std::move(name);
  info.description = std::move(description);
  info.title = std::move(title);
  info.inputSchema = std::move(inputSchema);
  info.outputSpec = ToolContentSpec(std::move(output));
  // The closure holds its own reference to the access object, so a tool that is still in use keeps
  // working after the toolkit is destroyed.
  return std::make_shared<FunctionTool>(std::move(info),
                                        [access, work](Json arguments) { return work(access, std::move(arguments)); });
}

// These are set during static initialisation, so a toolkit must not be constructed by the
// initialiser of a global in another source file.
const Json kString = "string";
const Json kBoolean = "boolean";
// Optional numbers are still listed as required in the schemas; the agent passes null to leave one
// out.
const Json kInteger = Json::array({"integer", "null"});

// Every property of a tool also appears in its required list, so a new property has to be added in
// both places. The names must equal those the work function reads from its arguments.
std::vector<ToolPtr> storageTools(const Access& access) {
  std::vector<ToolPtr> tools;
  Json properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage directory path to list.");
  tools.push_back(makeTool(access, "list_files_in_room", "list files in room", "list files in shared room storage",
                           roomToolSchema(*access, {"path"}, properties), {ToolContentType::json}, listFiles));

  // Starts from an empty object for each tool; otherwise the properties of the previous tool would
  // leak into this schema.
  properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage file path to read.");
  properties["offset"] = toolProperty(kInteger, "Optional character offset for text files.");
  tools.push_back(makeTool(access, "read_file", "read file", "read a file from shared room storage",
                           roomToolSchema(*access, {"path", "offset"}, properties),
                           {ToolContentType::text, ToolContentType::file}, readFile));

  properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage file path to search.");
  properties["pattern"] = toolProperty(kString, "A regular-expression pattern that each line is searched for.");
  properties["offset"] = toolProperty(kInteger, "Optional match offset.");
  properties["before"] = toolProperty(kInteger, "Optional number of context lines before each match.");
  properties["after"] = toolProperty(kInteger, "Optional number of context lines after each match.");
  tools.push_back(makeTool(access, "grep_file", "grep file",
                           "search a text file in shared room storage with a regular expression",
                           roomToolSchema(*access, {"path", "pattern", "offset", "before", "after"}, properties),
                           {ToolContentType::text}, grepFile));

  properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage file path.");
  tools.push_back(makeTool(access, "get_file_download_url", "get file download url",
                           "get a temporary download URL for a file in shared room storage",
                           roomToolSchema(*access, {"path"}, properties), {ToolContentType::link}, fileDownloadUrl));

  properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage file path to write.");
  properties["text"] = toolProperty(kString, "The text content to write.");
  properties["overwrite"] = toolProperty(kBoolean, "Whether to overwrite an existing file.");
  tools.push_back(makeTool(access, "write_file", "write file", "write a text file to shared room storage",
                           roomToolSchema(*access, {"path", "text", "overwrite"}, properties), {ToolContentType::text},
                           writeFile));

  properties = Json::object();
  // This tool has two room fields and no "room_name", so it builds its schema with toolInputSchema
  // directly instead of roomToolSchema.
  properties["source_room_name"] = access->roomProperty("The shared room to copy the file from.");
  properties["source_path"] = toolProperty(kString, "The room storage file path to copy from.");
  properties["destination_room_name"] = access->roomProperty("The shared room to copy the file to.");
  properties["destination_path"] = toolProperty(kString, "The room storage file path to copy to.");
  properties["overwrite"] = toolProperty(kBoolean, "Whether to overwrite an existing destination file.");
  tools.push_back(makeTool(
      access, "copy_file", "copy file", "copy a file between explicitly shared room storage",
      toolInputSchema({"source_room_name", "source_path", "destination_room_name", "destination_path", "overwrite"},
                      properties),
      {ToolContentType::text}, copyFile));

  properties = Json::object();
  properties["path"] = toolProperty(kString, "The room storage path to delete.");
  properties["recursive"] = toolProperty(kBoolean, "Whether to recursively delete directories.");
  tools.push_back(makeTool(access, "delete_file", "delete file", "delete a file or directory from shared room storage",
                           roomToolSchema(*access, {"path", "recursive"}, properties), {ToolContentType::empty},
                           deleteFile));
  return tools;
}

// Runs before any part of the toolkit is constructed, so an empty room list throws without leaving
// a half-built object. The emptiness check has to follow the normalisation, which can drop names.
std::shared_ptr<const ToolkitRoomAccess> makeAccess(Tandrel account, std::string projectId,
                                                    const std::vector<std::string>& rooms) {
  auto allowed = normalizeToolkitRooms(rooms);
  if (allowed.empty()) {
    throw ArgumentError("rooms", "RoomStorageToolkit requires at least one allowed room.");
  }
  return std::make_shared<const ToolkitRoomAccess>(std::move(account), std::move(projectId), std::move(allowed),
                                                   "room-storage-toolkit");
}

}  // namespace

// Delegates because the base class needs the finished tools, and these need the access object,
// before the member access_ exists.
RoomStorageToolkit::RoomStorageToolkit(Tandrel account, std::string projectId, const std::vector<std::string>& rooms)
    : RoomStorageToolkit(makeAccess(std::move(account), std::move(projectId), rooms)) {}

// The base class is initialised before access_, so storageTools still sees a valid pointer and the
// move afterwards only gives up the parameter's own reference.
RoomStorageToolkit::RoomStorageToolkit(std::shared_ptr<const ToolkitRoomAccess> access)
    : Toolkit("room_storage", "room storage", "tools for interacting with explicitly shared room storage",
              storageTools(access)),
      access_(std::move(access)) {}

}  // namespace tandrel
