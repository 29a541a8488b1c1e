/*
 * Binds the client to its room, kept by reference.
 */
#include "tandrel/containers_client.h"

namespace tandrel {

ContainersClient::ContainersClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
