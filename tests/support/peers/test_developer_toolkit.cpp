/*
 * Hosts one streamed tool and turns test data into binary record chunks on a given call, or into
 * messages pushed over a connection.
 */
#include "support/peers/test_developer_toolkit.h"

namespace tandrel::testing {

TestDeveloperToolkit::TestDeveloperToolkit(RoomToolHost& host) : host_(host) {
  host_.addTool("developer", "logs", HostedTool::streamed(nullptr));
}

void TestDeveloperToolkit::sendRecord(HostedToolCall& call, const Json& type, const QByteArray& data) {
  call.sendChunk(BinaryContent(data, {{"type", type}}));
}

void TestDeveloperToolkit::sendRecord(HostedToolCall& call, const std::string& type, const Json& data) {
  // The JSON goes out as its serialized text, through the byte overload above.
  sendRecord(call, Json(type), QByteArray::fromStdString(data.dump()));
}

void TestDeveloperToolkit::pushLog(RoomServerConnection& connection, const Json& header) {
  connection.pushPacked("developer.log", header);
}

}  // namespace tandrel::testing
