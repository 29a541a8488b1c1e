#pragma once

// One room of the loopback platform: a room server (without a port of its
// own: the platform's front door hands it the connections whose participant
// token it checked) with the room's services — storage, document sync,
// messaging, datasets, secrets, developer logs, queues, memory, containers,
// services and the registry of client toolkits. The room's state belongs to
// the room, not to a connection: a client that reconnects finds everything
// as it left it.
//
// A seeded room also has the sample files, table and document
// (room_fixtures.h) and its agent (loopback_agent.h) among the participants.
//
// Every connection is greeted ("connected", "room_ready") as the participant
// its token names. Misbehaviour: `setDropAfter` ends each new connection's
// TCP stream that long after it opened (once per connection);
// `dropConnections` ends every open one now; `setSlow` handles every request
// that much later.

#include "core/json.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_developer_toolkit.h"
#include "support/peers/test_memory_toolkit.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_queues_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/peers/test_services_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/test_toolkit_registry.h"
#include "tools/loopback_platform/loopback_agent.h"
#include "tools/loopback_platform/platform_signing.h"
#include "tools/loopback_platform/room_telemetry.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

namespace tandrel::loopback {

struct RoomIdentity {
  std::string projectId;
  std::string roomId;
  std::string roomName;
  std::string sessionId;
};

class LoopbackRoom final : public QObject {
public:
  using DownloadLink = std::function<std::string(const std::string& path)>;

  LoopbackRoom(RoomIdentity identity, const PlatformSigning& signing, bool seeded, DownloadLink downloadLink);
  ~LoopbackRoom() override;

  // A connection whose handshake (with its bearer token) is still unread.
  void accept(QTcpSocket* socket);

  void setDropAfter(std::optional<std::chrono::milliseconds> after) { dropAfter_ = after; }
  void setSlow(std::chrono::milliseconds delay) { server_.setMessageDelay(delay); }
  // A new connection is ready this long after it opened; meanwhile the room
  // tells its status three times ("room.status").
  void setProvisioning(std::chrono::milliseconds delay) { provisioning_ = delay; }
  // The session ends: every open connection is closed normally.
  void endSession();
  // Ends every open connection abruptly; returns how many there were.
  int dropConnections();

  [[nodiscard]] const RoomIdentity& identity() const { return identity_; }
  [[nodiscard]] int openConnections() const;
  // Connections that were greeted, over the room's life.
  [[nodiscard]] int connectionsGreeted() const { return greeted_; }
  [[nodiscard]] const std::string& startedAt() const { return startedAt_; }
  // The participants named by the tokens that connected, by participant id.
  [[nodiscard]] const std::map<std::string, std::string>& participantNames() const { return participantNames_; }

  [[nodiscard]] testing::TestRoomServer& server() { return server_; }
  [[nodiscard]] testing::RoomToolHost& host() { return host_; }
  [[nodiscard]] testing::TestStorageToolkit& storage() { return storage_; }
  [[nodiscard]] testing::TestSyncToolkit& sync() { return sync_; }
  [[nodiscard]] testing::TestMessagingToolkit& messaging() { return messaging_; }
  [[nodiscard]] testing::TestDatasetToolkit& datasets() { return datasets_; }
  // Its containers act on the images "loopback/echo", "loopback/fail" and
  // "loopback/forever" (see loopback_room.cpp).
  [[nodiscard]] testing::TestContainersToolkit& containers() { return containers_; }
  [[nodiscard]] testing::TestQueuesToolkit& queues() { return queues_; }
  // The log exports streamed to developer log listeners.
  [[nodiscard]] RoomTelemetrySource& telemetry() { return telemetry_; }
  // The room's agent; null in a room created empty.
  [[nodiscard]] LoopbackAgent* agent() const { return agent_.get(); }

private:
  void onConnection(testing::RoomServerConnection& connection);
  void greet(testing::RoomServerConnection& connection, const testing::RoomGreeting& greeting);

  RoomIdentity identity_;
  const PlatformSigning& signing_;
  std::string startedAt_;
  testing::TestRoomServer server_{testing::TestRoomServer::Listening::no};
  testing::RoomToolHost host_{server_};
  testing::TestToolkitRegistry registry_{server_};
  testing::TestStorageToolkit storage_{host_};
  testing::TestSyncToolkit sync_{host_};
  testing::TestMessagingToolkit messaging_{host_};
  testing::TestDatasetToolkit datasets_{host_};
  testing::TestSecretsToolkit secrets_{host_};
  testing::TestDeveloperToolkit developer_{host_};
  RoomTelemetrySource telemetry_{developer_};
  testing::TestQueuesToolkit queues_{host_};
  testing::TestMemoryToolkit memory_{host_};
  testing::TestContainersToolkit containers_{host_};
  testing::TestServicesToolkit services_{host_};
  std::unique_ptr<LoopbackAgent> agent_;
  std::optional<std::chrono::milliseconds> dropAfter_;
  std::chrono::milliseconds provisioning_{0};
  std::map<std::string, std::string> participantNames_;
  int greeted_ = 0;
};

}  // namespace tandrel::loopback
