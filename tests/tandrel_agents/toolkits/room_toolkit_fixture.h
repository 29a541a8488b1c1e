#pragma once

// Shared rooms for the client toolkits' tests: each room is a test room
// server of its own (greeting every connection) with the test storage
// toolkit, and the test account server hands out connections to them
// ("POST /accounts/projects/<project>/rooms/<room>/connect"); other rooms are
// answered with 404. Waits of the room clients go to the fake clock.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "async/async.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/room/toolkit.h"

namespace tandrel::testing {

struct SharedTestRoom {
  TestRoomServer server;
  RoomToolHost host{server};
  TestStorageToolkit storage{host};

  SharedTestRoom() {
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
  }
};

class RoomToolkitFixture : public ::testing::Test {
 protected:
  static constexpr const char* kProject = "p1";

  RoomToolkitFixture() {
    account.setResponder([this](const HttpRequest& request) -> std::optional<HttpAnswer> {
      const std::string prefix = std::string("/accounts/projects/") + kProject + "/rooms/";
      const std::string path = request.path().toStdString();
      if (request.method != "POST" || !path.starts_with(prefix) || !path.ends_with("/connect")) return std::nullopt;
      const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 8);
      const auto room = rooms.find(name);
      if (room == rooms.end()) return HttpAnswer::text(404, "no such room");
      return HttpAnswer::json(
          200, Json{{"jwt", "jwt-" + name},
                    {"room_name", name},
                    {"project_id", kProject},
                    {"room_url",
                     room->second->server.url("/rooms/" + QString::fromStdString(name)).toString().toStdString()}});
    });
  }
  ~RoomToolkitFixture() override { async::drainMicrotasks(); }

  SharedTestRoom& addRoom(const std::string& name) {
    auto& room = rooms[name];
    room = std::make_unique<SharedTestRoom>();
    return *room;
  }
  SharedTestRoom& room(const std::string& name) { return *rooms.at(name); }

  // The connect requests the account server received, as room names.
  [[nodiscard]] std::vector<std::string> connectedRooms() const {
    std::vector<std::string> out;
    for (const auto& request : account.requests()) {
      const auto path = request.path().toStdString();
      const auto rooms = path.find("/rooms/");
      out.push_back(path.substr(rooms + 7, path.size() - rooms - 7 - 8));
    }
    return out;
  }

  // Runs a tool of the toolkit locally with a JSON argument object.
  [[nodiscard]] static async::Future<ContentPtr> run(Toolkit& toolkit, const std::string& tool, Json arguments) {
    return toolkit.execute(tool, ToolContentInput::make(std::make_shared<JsonContent>(std::move(arguments))))
        .then([](const ToolCallOutputPtr& output) { return outputAs<ToolContentOutput>(output)->content(); });
  }

  // The text of a text result (fails the test for another kind).
  [[nodiscard]] static std::string textOf(const ContentPtr& content) {
    const auto* text = contentAs<TextContent>(content);
    EXPECT_NE(text, nullptr) << (content ? content->toString() : "null");
    return text ? text->text() : std::string();
  }

  [[nodiscard]] Tandrel accountClient() const { return Tandrel(account.baseUrl().toStdString(), "user-token"); }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  TestAccountServer account;
  std::map<std::string, std::unique_ptr<SharedTestRoom>> rooms;
};

}  // namespace tandrel::testing
