/*
 * Keeps only a reference to the room client, which must outlive it.
 */
#include "tandrel/queues_client.h"

namespace tandrel {

QueuesClient::QueuesClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
