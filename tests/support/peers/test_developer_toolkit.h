#pragma once

// The room's "developer" toolkit for tests, on a RoomToolHost: the streamed
// "logs" call (answered "open"; the test sends the records), and the room's
// pushed "developer.log" messages.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace tandrel::testing {

class TestDeveloperToolkit final {
public:
  explicit TestDeveloperToolkit(RoomToolHost& host);

  [[nodiscard]] std::vector<HostedToolCallPtr> logCalls() const { return host_.callsOf("developer", "logs"); }

  // A log record chunk: binary content with header "type" and the data.
  static void sendRecord(HostedToolCall& call, const Json& type, const QByteArray& data);
  static void sendRecord(HostedToolCall& call, const std::string& type, const Json& data);
  // A pushed "developer.log" message with this header.
  static void pushLog(RoomServerConnection& connection, const Json& header);

private:
  RoomToolHost& host_;
};

}  // namespace tandrel::testing
