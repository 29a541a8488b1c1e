/*
 * Keeps only a reference to the room client, which must outlive it.
 */
#include "tandrel/memory_client.h"

namespace tandrel {

MemoryClient::MemoryClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
