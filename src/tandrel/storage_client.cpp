/*
 * Stores only the room reference; the room must outlive this client.
 */
#include "tandrel/storage_client.h"

namespace tandrel {

StorageClient::StorageClient(RoomClient& room) : room_(room) {}

}  // namespace tandrel
