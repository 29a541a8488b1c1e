/*
 * Tracks only whether the client is started: start() refuses a second call until dispose() clears
 * the flag, and the connection callbacks return ready futures.
 */
#include "tandrel/sync_client.h"

#include "core/errors.h"

namespace tandrel {

SyncClient::SyncClient(RoomClient& room) : room_(room) {}

void SyncClient::start() {
  if (started_) throw StateError("client already started");
  started_ = true;
}

void SyncClient::dispose() { started_ = false; }

async::Task<void> SyncClient::onRoomDisconnect() { return async::readyFuture(); }

async::Task<void> SyncClient::onRoomReconnect() { return async::readyFuture(); }

}  // namespace tandrel
