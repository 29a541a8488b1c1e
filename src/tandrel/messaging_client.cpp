/*
 * Records start and stop in two flags and keeps a reference to the room client, which must outlive
 * this object.
 */
#include "tandrel/messaging_client.h"

namespace tandrel {

MessagingClient::MessagingClient(RoomClient& room) : room_(room) {}

void MessagingClient::start() { started_ = true; }

async::Task<void> MessagingClient::stop() {
  stopped_ = true;
  started_ = false;
  return async::readyFuture();
}

void MessagingClient::onRoomReconnect() {}

void MessagingClient::clearCurrentConnectionState() {}

}  // namespace tandrel
