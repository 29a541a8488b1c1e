#pragma once

// The room's side of toolkits that clients host, for tests: it answers
// "room.register_toolkit" with a new id ({"id": "toolkit-<n>"}, or what
// `registerAnswer` returns), records every registration and unregistration,
// calls hosted tools ("room.tool_call.<toolkit>") and collects their
// answers ("room.tool_call_response", sent under the call's message id).
//
// Installs its handlers on the server when constructed and removes them
// when destroyed; it must not outlive the server.

#include "core/json.h"
#include "support/peers/test_room_server.h"
#include "tandrel/wire/content.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestToolkitRegistry final {
public:
  explicit TestToolkitRegistry(TestRoomServer& server);
  ~TestToolkitRegistry();
  TestToolkitRegistry(const TestToolkitRegistry&) = delete;
  TestToolkitRegistry& operator=(const TestToolkitRegistry&) = delete;

  // Replaces the answer to a registration (none: hold it; the test answers
  // through the recorded message's connection).
  std::function<std::optional<ContentPtr>(const RoomServerMessage& request)> registerAnswer;

  // The "room.register_toolkit" and "room.unregister_toolkit" requests, in
  // order.
  [[nodiscard]] std::vector<RoomServerMessage> registrations() const;
  [[nodiscard]] std::vector<RoomServerMessage> unregistrations() const;

  // Sends "room.tool_call.<toolkit>" with this header (and tail); the
  // message id, under which the answer comes back.
  std::uint64_t call(RoomServerConnection& connection, const std::string& toolkit, const Json& header,
                     const QByteArray& tail = {});
  // A call of `tool` with the content as its arguments.
  std::uint64_t callTool(RoomServerConnection& connection, const std::string& toolkit, const std::string& tool,
                         const Content& arguments, const std::string& callerId = "caller-1");
  // Sends "room.tool_call_request_chunk.<toolkit>".
  void sendRequestChunk(RoomServerConnection& connection, const std::string& toolkit, const Json& header,
                        const QByteArray& tail = {});

  // The answer to the call `id` (pumping real events until it came), or
  // null when it did not come in time.
  ContentPtr waitForAnswer(std::uint64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether an answer to `id` has come.
  [[nodiscard]] bool hasAnswer(std::uint64_t id) const { return answers_.contains(id); }
  [[nodiscard]] std::size_t answerCount() const { return answers_.size(); }

private:
  TestRoomServer& server_;
  int nextId_ = 1;
  std::map<std::uint64_t, ContentPtr> answers_;
};

}  // namespace tandrel::testing
