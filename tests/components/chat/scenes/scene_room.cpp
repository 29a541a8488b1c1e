/*
 * Sets up the shared room: each connection is greeted as Ann, and the constructor waits until the
 * client has started, so callers of sceneRoom() get a connected one.
 */
#include "scene_room.h"

#include "support/test_support.h"
#include "tandrel/wire/protocol.h"

namespace tandrel::chat::scenes {

SceneRoom::SceneRoom() {
  server.setOnConnection([](testing::RoomServerConnection& connection) {
    testing::RoomGreeting greeting;
    greeting.attributes = Json{{"name", "Ann"}};
    testing::greetRoomClient(connection, greeting);
  });
  const QUrl url = server.url();
  client = std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
  testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
}

SceneRoom& sceneRoom() {
  // Never deleted, so no destructor runs at exit.
  static SceneRoom* room = new SceneRoom;
  return *room;
}

}  // namespace tandrel::chat::scenes
