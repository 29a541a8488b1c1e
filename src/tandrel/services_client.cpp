/*
 * Binds this client to a room client that must outlive it.
 */
#include "tandrel/services_client.h"

namespace tandrel {

ServicesClient::ServicesClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
