/*
 * Turns each container operation into a call of a tool in the room's "containers" toolkit. A
 * method builds the JSON arguments and passes them to one of two helpers: invokeForJson when the
 * answer matters, invokeIgnoringResult when it doesn't. Answers are then read by the record types'
 * fromJson, in most cases after a check of the one field the operation depends on. The coroutines
 * await async::bind(lifetime_) before they touch a member, and new ones should do the same. exec
 * and logs are plain functions that start their object on the room and return it without waiting.
 */
#include "tandrel/services/containers_client.h"

#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/services/containers_errors.h"

#include <utility>

namespace tandrel {

namespace {

// Uses credentialJson, not toJson, so the email never goes out. No credentials give an empty list,
// not null.
Json credentialList(const std::vector<DockerSecret>& credentials) {
  Json list = Json::array();
  for (const auto& credential : credentials) list.push_back(credential.credentialJson());
  return list;
}

// A map with A=1 becomes [{"key":"A","value":"1"}]; an empty map becomes an empty list.
Json environmentList(const TextMap& env) {
  Json list = Json::array();
  for (const auto& [key, value] : env) list.push_back(Json{{"key", key}, {"value", value}});
  return list;
}

}  // namespace

// The room is held by reference, so it must outlive this client and the calls in progress.
ContainersClient::ContainersClient(RoomConnection& room) : room_(room) {}

ContainersClient::~ContainersClient() = default;

async::Task<Json> ContainersClient::invokeForJson(std::string tool, Json arguments, std::string word) {
  co_await async::bind(lifetime_);
  // The text comes from the same function the callers throw from, so an answer that isn't JSON and
  // one that lacks its key field read alike. The word can differ from the tool: "list_containers"
  // fails as "containers.list".
  std::string notJson = containers_errors::unexpectedReturnType(word).message();
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  co_return co_await tandrel::invokeForJson(room_, "containers", std::move(tool), std::move(arguments),
                                            std::move(notJson));
}

async::Task<void> ContainersClient::invokeIgnoringResult(std::string tool, Json arguments) {
  // The answer is dropped but still awaited, so a failed call reaches the caller as an exception.
  co_await async::bind(lifetime_);
  (void)co_await invokeForContent(room_, "containers", std::move(tool), std::move(arguments));
}

async::Task<std::string> ContainersClient::run(ContainerRunRequest request) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["image"] = std::move(request.image);
  arguments["command"] = std::move(request.command);
  arguments["working_dir"] = toJsonValue(request.workingDir);
  arguments["env"] = environmentList(request.env);
  // These keys have no counterpart in ContainerRunRequest. They are still written, so the map has
  // the same fifteen keys for every request.
  arguments["mount_path"] = nullptr;
  arguments["mount_subpath"] = nullptr;
  arguments["role"] = nullptr;
  arguments["participant_name"] = nullptr;
  arguments["ports"] = Json::array();
  arguments["credentials"] = Json::array();
  arguments["name"] = nullptr;
  arguments["mounts"] = toJsonValue(request.mounts);
  arguments["template"] = toJsonValue(request.template_);
  arguments["writable_root_fs"] = request.writableRootFs;
  arguments["private"] = toJsonValue(request.private_);
  const Json result = co_await invokeForJson("run", std::move(arguments), "run");
  const auto id = json::field(result, "container_id");
  // The id must be JSON text; a number such as 42 is refused, not converted.
  if (!id.isPresent() || !id.value->is_string()) throw containers_errors::unexpectedReturnType("run");
  co_return id.value->get<std::string>();
}

async::Task<std::vector<RoomContainer>> ContainersClient::list(std::optional<bool> all) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["all"] = toJsonValue(all);
  const Json result = co_await invokeForJson("list_containers", std::move(arguments), "list");
  const auto containers = json::field(result, "containers");
  // Checked before the reader runs, so a missing list is reported as a RoomServerException; a
  // malformed entry fails later with the reader's own error.
  if (!containers.isPresent() || !containers.value->is_array()) throw containers_errors::unexpectedReturnType("list");
  co_return RecordReader(result).requiredList<RoomContainer>("containers");
}

async::Task<void> ContainersClient::stop(std::string containerId, bool force) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["container_id"] = std::move(containerId);
  arguments["force"] = force;
  co_await invokeIgnoringResult("stop_container", std::move(arguments));
}

async::Task<void> ContainersClient::deleteContainer(std::string containerId) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["container_id"] = std::move(containerId);
  co_await invokeIgnoringResult("delete_container", std::move(arguments));
}

async::Task<ContainerExitStatus> ContainersClient::waitForExitStatus(std::string containerId) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["container_id"] = std::move(containerId);
  const Json result = co_await invokeForJson("wait_for_exit", std::move(arguments), "wait_for_exit");
  const auto code = json::field(result, "exit_code");
  // An integer is required: 137 passes, while 137.0 and "137" are refused. Without this check a
  // bad code would surface as the reader's error instead.
  if (!code.isPresent() || !code.value->is_number_integer()) {
    throw containers_errors::unexpectedReturnType("wait_for_exit");
  }
  co_return ContainerExitStatus::fromJson(result);
}

// Keeps the code and drops the reason, message and out-of-memory flag. A non-zero code is an
// ordinary result here, not a failure.
async::Task<std::int64_t> ContainersClient::waitForExit(std::string containerId) {
  co_await async::bind(lifetime_);
  const auto status = co_await waitForExitStatus(std::move(containerId));
  co_return status.exitCode;
}

async::Task<void> ContainersClient::pullImage(std::string tag, std::vector<DockerSecret> credentials) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["tag"] = std::move(tag);
  arguments["credentials"] = credentialList(credentials);
  co_await invokeIgnoringResult("pull_image", std::move(arguments));
}

async::Task<std::vector<ContainerImage>> ContainersClient::listImages() {
  co_await async::bind(lifetime_);
  const Json result = co_await invokeForJson("list_images", Json::object(), "list_images");
  const auto images = json::field(result, "images");
  if (!images.isPresent() || !images.value->is_array()) throw containers_errors::unexpectedReturnType("list_images");
  co_return RecordReader(result).requiredList<ContainerImage>("images");
}

async::Task<void> ContainersClient::deleteImage(std::string image) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  // The key is "image" here but "image_id" in inspectImage; the two are not interchangeable.
  arguments["image"] = std::move(image);
  co_await invokeIgnoringResult("delete_image", std::move(arguments));
}

async::Task<ContainerImageInspection> ContainersClient::inspectImage(std::string imageId) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["image_id"] = std::move(imageId);
  const Json result = co_await invokeForJson("inspect_image", std::move(arguments), "inspect_image");
  // No field is checked first, so a JSON answer without "image" or "target" fails with the
  // reader's error, not with the "inspect_image" text.
  co_return ContainerImageInspection::fromJson(result);
}

// The session is given the room, not this client, and nothing here ties it to lifetime_.
std::shared_ptr<ExecSession> ContainersClient::exec(std::string command, std::string containerId, bool tty) {
  return ExecSession::start(room_, std::move(command), std::move(containerId), tty);
}

LogStream ContainersClient::logs(std::string containerId) { return LogStream::start(room_, std::move(containerId)); }

}  // namespace tandrel
