/*
 * Turns each queue operation into one call of the room's "queues" toolkit and checks the kind of
 * content that comes back. The operations build a JSON argument map and pass it through a common
 * call that rejects a missing result. Those that expect no data go on to require empty content,
 * while listing and receiving unpack JSON themselves.
 */
#include "tandrel/services/queues_client.h"

#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"

#include <utility>

namespace tandrel {

namespace {

RoomServerException unexpectedReturnType(const std::string& tool) {
  return RoomServerException("unexpected return type from queues." + tool);
}

Json nameArgument(std::string name) {
  Json arguments = Json::object();
  arguments["name"] = std::move(name);
  return arguments;
}

}  // namespace

Queue Queue::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {.name = reader.text("name"), .size = reader.integer("size")};
}

QueuesClient::QueuesClient(RoomConnection& room) : room_(room) {}

QueuesClient::~QueuesClient() = default;

async::Task<ContentPtr> QueuesClient::invoke(std::string tool, Json arguments) {
  co_await async::bind(lifetime_);
  // The tool name is passed without a move because the error below still needs it.
  auto content = co_await invokeForContent(room_, "queues", tool, std::move(arguments));
  // Callers test the kind of the content without a null check of their own; this line is what
  // allows that.
  if (!content) throw unexpectedReturnType(tool);
  co_return content;
}

async::Task<void> QueuesClient::invokeForEmpty(std::string tool, Json arguments) {
  co_await async::bind(lifetime_);
  const auto content = co_await invoke(tool, std::move(arguments));
  if (!contentAs<EmptyContent>(content)) throw unexpectedReturnType(tool);
}

async::Task<std::vector<Queue>> QueuesClient::list() {
  co_await async::bind(lifetime_);
  const auto content = co_await invoke("list", Json::object());
  // The pointer leads into the content, so the local above has to live until the list has been
  // read.
  const auto* json = contentAs<JsonContent>(content);
  if (!json) throw unexpectedReturnType("list");
  co_return RecordReader(json->json()).requiredList<Queue>("queues");
}

async::Task<void> QueuesClient::send(std::string name, Json message) {
  co_await async::bind(lifetime_);
  Json arguments = nameArgument(std::move(name));
  arguments["create"] = true;
  arguments["message"] = std::move(message);
  co_await invokeForEmpty("send", std::move(arguments));
}

async::Task<std::optional<Json>> QueuesClient::receive(std::string name) {
  co_await async::bind(lifetime_);
  Json arguments = nameArgument(std::move(name));
  arguments["create"] = true;
  // Asks the room to answer at once instead of holding the call until a message arrives.
  arguments["wait"] = false;
  const auto content = co_await invoke("receive", std::move(arguments));
  // Empty content means that there is no message and is a normal result, so it is tested before
  // the JSON check, which would treat it as an error.
  if (contentAs<EmptyContent>(content)) co_return std::nullopt;
  const auto* json = contentAs<JsonContent>(content);
  if (!json) throw unexpectedReturnType("receive");
  co_return json->json();
}

async::Task<void> QueuesClient::drain(std::string name) {
  co_await async::bind(lifetime_);
  co_await invokeForEmpty("drain", nameArgument(std::move(name)));
}

async::Task<void> QueuesClient::close(std::string name) {
  co_await async::bind(lifetime_);
  co_await invokeForEmpty("close", nameArgument(std::move(name)));
}

}  // namespace tandrel
