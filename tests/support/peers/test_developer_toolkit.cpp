#include "support/peers/test_developer_toolkit.h"

namespace tandrel::testing {

TestDeveloperToolkit::TestDeveloperToolkit(RoomToolHost& host) : host_(host) {
  HostedTool logs;
  logs.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  host_.addTool("developer", "logs", std::move(logs));
}

void TestDeveloperToolkit::sendRecord(HostedToolCall& call, const Json& type, const QByteArray& data) {
  call.sendChunk(BinaryContent(data, {{"type", type}}));
}

void TestDeveloperToolkit::sendRecord(HostedToolCall& call, const std::string& type, const Json& data) {
  sendRecord(call, Json(type), QByteArray::fromStdString(data.dump()));
}

void TestDeveloperToolkit::pushLog(RoomServerConnection& connection, const Json& header) {
  connection.pushPacked("developer.log", header);
}

}  // namespace tandrel::testing
