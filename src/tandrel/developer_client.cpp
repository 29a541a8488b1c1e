/*
 * Ties a change emitter to its room, which must outlive it.
 */
#include "tandrel/developer_client.h"

namespace tandrel {

DeveloperClient::DeveloperClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
