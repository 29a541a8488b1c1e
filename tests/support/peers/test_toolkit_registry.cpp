/*
 * Plays the room for toolkits hosted by clients, by installing handlers on a shared test server.
 * Calls go out through a connection, and the message id that the push returns is the key under
 * which the response handler later files the answer. Waiting for an answer pumps events until that
 * key appears. Registrations are not stored here but read back from the server's own message
 * record.
 */
#include "support/peers/test_toolkit_registry.h"

#include "support/test_support.h"

namespace tandrel::testing {

TestToolkitRegistry::TestToolkitRegistry(TestRoomServer& server) : server_(server) {
  server_.setHandler("room.register_toolkit",
                     [this](RoomServerConnection&, const RoomServerMessage& message) -> std::optional<RoomReply> {
                       // Looked up on each request, so a test can set or change it after
                       // construction.
                       if (registerAnswer) {
                         auto answer = registerAnswer(message);
                         // An empty optional and a null content both hold the reply back.
                         if (!answer || !*answer) return std::nullopt;
                         return RoomReply::content(**answer);
                       }
                       Json id = Json::object();
                       // Only default answers use up a number: the first is "toolkit-1", however
                       // many custom answers came before.
                       id["id"] = "toolkit-" + std::to_string(nextId_++);
                       return RoomReply::content(JsonContent(id));
                     });
  server_.setHandler("room.unregister_toolkit", [](RoomServerConnection&, const RoomServerMessage&) {
    return std::optional<RoomReply>(RoomReply::content(EmptyContent()));
  });
  server_.setHandler("room.tool_call_response", [this](RoomServerConnection&, const RoomServerMessage& message) {
    try {
      answers_[message.id] = unpackContent(message.payload);
    } catch (...) {
      // Stored as an error so that a waiting test gets an answer at once instead of running into
      // its timeout.
      answers_[message.id] = std::make_shared<ErrorContent>("unreadable answer");
    }
    return std::optional<RoomReply>();
  });
}

TestToolkitRegistry::~TestToolkitRegistry() {
  // The handlers capture `this`, so they must be gone before the members are.
  for (const char* type : {"room.register_toolkit", "room.unregister_toolkit", "room.tool_call_response"}) {
    server_.removeHandler(type);
  }
}

std::vector<RoomServerMessage> TestToolkitRegistry::registrations() const {
  return server_.messagesOfType("room.register_toolkit");
}

std::vector<RoomServerMessage> TestToolkitRegistry::unregistrations() const {
  return server_.messagesOfType("room.unregister_toolkit");
}

std::uint64_t TestToolkitRegistry::call(RoomServerConnection& connection, const std::string& toolkit,
                                        const Json& header, const QByteArray& tail) {
  return connection.pushPacked("room.tool_call." + toolkit, header, tail);
}

std::uint64_t TestToolkitRegistry::callTool(RoomServerConnection& connection, const std::string& toolkit,
                                            const std::string& tool, const Content& arguments,
                                            const std::string& callerId) {
  Json header = Json::object();
  header["name"] = tool;
  header["arguments"] = arguments.header();
  // This id travels inside the header and is separate from the returned message id, which is the
  // one to wait on.
  header["tool_call_id"] = "call-" + std::to_string(server_.nextServerId());
  header["caller_id"] = callerId;
  return call(connection, toolkit, header, arguments.tail());
}

void TestToolkitRegistry::sendRequestChunk(RoomServerConnection& connection, const std::string& toolkit,
                                           const Json& header, const QByteArray& tail) {
  connection.pushPacked("room.tool_call_request_chunk." + toolkit, header, tail);
}

ContentPtr TestToolkitRegistry::waitForAnswer(std::uint64_t id, std::chrono::milliseconds timeout) {
  // The answer stays in the map, so waiting again for the same id returns it at once.
  if (!pumpUntil([&] { return answers_.contains(id); }, timeout)) return nullptr;
  return answers_.at(id);
}

}  // namespace tandrel::testing
