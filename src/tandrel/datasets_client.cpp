/*
 * Stores the room client by reference, so the room must outlive it.
 */
#include "tandrel/datasets_client.h"

namespace tandrel {

DatasetsClient::DatasetsClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
