#pragma once

// RoomClient: a connection to a room (RoomConnection: lifecycle, requests,
// tools, events, the local participant) with the room's service clients on
// it. The service clients stand on the connection alone; the room client
// makes them, in this order, which is also the order their connection hooks
// run in: sync, storage, developer, messaging, agents, queues, datasets,
// memory, containers, services, secrets.

#include "tandrel/room/room_connection.h"
#include "tandrel/services/secrets_client.h"

#include <memory>
#include <optional>

namespace tandrel {

class AgentsClient;
class ContainersClient;
class DatasetsClient;
class DeveloperClient;
class MemoryClient;
class MessagingClient;
class QueuesClient;
class ServicesClient;
class StorageClient;
class SyncClient;

class RoomClient final : public RoomConnection {
public:
  struct Options {
    OAuthTokenRequestHandler oauthTokenRequestHandler;
    // None retries for ever, zero never, a positive duration bounds each run
    // of retries. Negative: ArgumentError.
    std::optional<async::Duration> reconnectTimeout;
    SecretRequestHandler secretRequestHandler;
  };

  // Calls the factory once for the first protocol (nothing opens yet) and
  // makes the service clients.
  explicit RoomClient(ProtocolFactory factory, Options options = {});
  ~RoomClient() override;

  [[nodiscard]] SyncClient& sync() const { return *sync_; }
  [[nodiscard]] StorageClient& storage() const { return *storage_; }
  [[nodiscard]] DeveloperClient& developer() const { return *developer_; }
  [[nodiscard]] MessagingClient& messaging() const { return *messaging_; }
  [[nodiscard]] AgentsClient& agents() const { return *agents_; }
  [[nodiscard]] QueuesClient& queues() const { return *queues_; }
  [[nodiscard]] DatasetsClient& datasets() const { return *datasets_; }
  [[nodiscard]] MemoryClient& memory() const { return *memory_; }
  [[nodiscard]] ContainersClient& containers() const { return *containers_; }
  [[nodiscard]] ServicesClient& services() const { return *services_; }
  [[nodiscard]] SecretsClient& secrets() const { return *secrets_; }

private:
  std::unique_ptr<SyncClient> sync_;
  std::unique_ptr<StorageClient> storage_;
  std::unique_ptr<DeveloperClient> developer_;
  std::unique_ptr<MessagingClient> messaging_;
  std::unique_ptr<AgentsClient> agents_;
  std::unique_ptr<QueuesClient> queues_;
  std::unique_ptr<DatasetsClient> datasets_;
  std::unique_ptr<MemoryClient> memory_;
  std::unique_ptr<ContainersClient> containers_;
  std::unique_ptr<ServicesClient> services_;
  std::unique_ptr<SecretsClient> secrets_;
};

}  // namespace tandrel
