#include "tandrel/client/short_lived_room.h"

#include "tandrel/wire/protocol.h"

namespace tandrel {

async::Task<std::shared_ptr<RoomClient>> openShortLivedRoom(Tandrel account, std::string projectId,
                                                            std::string roomName,
                                                            std::optional<std::string> clientName) {
  auto connecting = account.connectRoom(projectId, roomName, clientName);
  const RoomConnectionInfo info = co_await connecting;

  RoomClient::Options options;
  options.reconnectTimeout = async::Duration::zero();
  auto room =
      std::make_shared<RoomClient>(WebSocketClientProtocol::createFactory(info.roomUrl, info.jwt), std::move(options));
  std::exception_ptr failure;
  try {
    auto starting = room->start();
    co_await starting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    room->dispose();
    std::rethrow_exception(failure);
  }
  co_return room;
}

}  // namespace tandrel
