/*
 * Passes each operation on to the room connection and returns the connection's own task, adding no
 * coroutine or error handling. The connection is held by reference, so it must outlive this client
 * and its calls.
 */
#include "tandrel/services/agents_client.h"

#include "tandrel/room/room_connection.h"

#include <utility>

namespace tandrel {

AgentsClient::AgentsClient(RoomConnection& room) : room_(room) {}

async::Task<std::vector<ToolkitDescription>> AgentsClient::listToolkits() { return room_.listToolkits(); }

async::Task<ToolCallOutputPtr> AgentsClient::invokeTool(std::string toolkit, std::string tool, ToolInputPtr input) {
  return room_.invoke(std::move(toolkit), std::move(tool), std::move(input));
}

async::Task<void> AgentsClient::call(std::string name, std::string url, Json arguments) {
  return room_.call(std::move(name), std::move(url), std::move(arguments));
}

}  // namespace tandrel
