#pragma once

// The room's "services" toolkit for tests, on a RoomToolHost: "list"
// answers {"services_json", "service_states"} as set here; "restart"
// records the service id and answers empty content.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <string>
#include <vector>

namespace tandrel::testing {

class TestServicesToolkit final {
public:
  explicit TestServicesToolkit(RoomToolHost& host);

  Json servicesJson = Json::array();   // JSON texts of service documents
  Json serviceStates = Json::array();  // state objects
  std::vector<std::string> restarted;  // service ids, in order

private:
  RoomToolHost& host_;
};

}  // namespace tandrel::testing
