/*
 * Opens a room connection in three steps: ask the account for the connection details, make a
 * client that does not reconnect, and start it under a time limit. The caller receives either a
 * ready client or an exception.
 */
#include "tandrel/client/short_lived_room.h"

#include "async/waiting.h"
#include "tandrel/wire/protocol.h"

namespace tandrel {

std::shared_ptr<RoomClient> makeShortLivedRoomClient(const RoomConnectionInfo& info) {
  RoomClient::Options options;
  options.reconnectTimeout = async::Duration::zero();
  return std::make_shared<RoomClient>(WebSocketClientProtocol::createFactory(info.roomUrl, info.jwt),
                                      std::move(options));
}

// The shared pointer is taken by value so that the coroutine keeps the client alive while
// suspended.
async::Task<void> startShortLivedRoom(std::shared_ptr<RoomClient> room) {
  std::exception_ptr failure;
  try {
    auto starting = room->start();
    auto bounded = async::withTimeout(starting, kShortLivedRoomReadyTimeout, [] {
      return std::make_exception_ptr(async::TimeoutError("The room did not become ready within 30 seconds."));
    });
    co_await bounded;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    room->dispose();
    std::rethrow_exception(failure);
  }
}

// No clean-up is needed here: if `connectRoom` fails no client exists yet, and if the start fails
// `startShortLivedRoom` has already disposed of it.
async::Task<std::shared_ptr<RoomClient>> openShortLivedRoom(Tandrel account, std::string projectId,
                                                            std::string roomName,
                                                            std::optional<std::string> clientName) {
  auto connecting = account.connectRoom(projectId, roomName, clientName);
  const RoomConnectionInfo info = co_await connecting;
  auto room = makeShortLivedRoomClient(info);
  auto starting = startShortLivedRoom(room);
  co_await starting;
  co_return room;
}

}  // namespace tandrel
