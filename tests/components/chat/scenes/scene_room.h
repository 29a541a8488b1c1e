#pragma once

// The room the feed scenes show: a test room server in this process in
// which Ann is the local participant, with storage (each scene puts the
// files it shows) and datasets. Made on first use; it lives as long as the
// program.

#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel/client/room_client.h"

#include <memory>

namespace tandrel::chat::scenes {

struct SceneRoom {
  SceneRoom();

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestDatasetToolkit datasets{host};
  std::unique_ptr<RoomClient> client;
};

SceneRoom& sceneRoom();

}  // namespace tandrel::chat::scenes
