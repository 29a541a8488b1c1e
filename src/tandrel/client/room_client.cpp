/*
 * Builds the room's service clients on top of the connection and shuts everything down before they
 * go. Each client receives this object as its connection, so the base class has to be complete
 * first, which C++ guarantees. Destruction runs the other way: the destructor body calls
 * `shutDown()` while the members still exist, then the clients are destroyed, and the connection
 * goes last.
 */
#include "tandrel/client/room_client.h"

#include "tandrel/datasets/datasets_client.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/services/agents_client.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/developer_client.h"
#include "tandrel/services/memory_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/services/queues_client.h"
#include "tandrel/services/services_client.h"
#include "tandrel/services/storage_client.h"

#include <utility>

namespace tandrel {

// Members are initialised in the header's declaration order, whatever order is written here, so
// moving a field there changes the order in which the clients are made. `reconnectTimeout` is read
// by the base before the two handlers are moved out of `options`.
RoomClient::RoomClient(ProtocolFactory factory, Options options)
    : RoomConnection(std::move(factory), RoomConnection::Options{.reconnectTimeout = options.reconnectTimeout}),
      sync_(std::make_unique<SyncClient>(*this)),
      storage_(std::make_unique<StorageClient>(*this)),
      developer_(std::make_unique<DeveloperClient>(*this)),
      messaging_(std::make_unique<MessagingClient>(*this)),
      agents_(std::make_unique<AgentsClient>(*this)),
      queues_(std::make_unique<QueuesClient>(*this)),
      datasets_(std::make_unique<DatasetsClient>(*this)),
      memory_(std::make_unique<MemoryClient>(*this)),
      containers_(std::make_unique<ContainersClient>(*this)),
      services_(std::make_unique<ServicesClient>(*this)),
      secrets_(std::make_unique<SecretsClient>(*this, std::move(options.oauthTokenRequestHandler),
                                               std::move(options.secretRequestHandler))) {}

// The service clients' hooks run once more while they still exist.
RoomClient::~RoomClient() { shutDown(); }

}  // namespace tandrel
