#pragma once

// The room's "services" toolkit for tests, on a RoomToolHost: "list"
// answers {"services_json", "service_states"} as set here; "restart"
// records the service id and answers empty content.
//
// `useSampleServices` makes it a small live room instead: five services (a
// running container service, one restarting, one with a scheduled restart,
// one on demand, an external endpoint) whose states are read off the clock
// (async::now()) at every "list": the restarting one runs after a few
// seconds, the scheduled one counts down and restarts; "restart" of a
// container service makes it restart for a few seconds with one restart more.

#include "core/json.h"
#include "core/timestamp.h"
#include "support/peers/room_tool_host.h"

#include <map>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestServicesToolkit final {
public:
  explicit TestServicesToolkit(RoomToolHost& host);

  Json servicesJson = Json::array();   // JSON texts of service documents
  Json serviceStates = Json::array();  // state objects
  std::vector<std::string> restarted;  // service ids, in order

  void useSampleServices();
  // The sample documents (JSON texts), in the room's order.
  [[nodiscard]] static Json sampleServicesJson();

private:
  struct LiveService {
    std::string state;
    std::string containerId;
    double startedAt = 0;      // seconds since the epoch
    double restartAt = 0;      // a restart under way or scheduled until then; 0: none
    std::int64_t restarts = 0;
  };
  [[nodiscard]] Json liveStates();

  RoomToolHost& host_;
  bool live_ = false;
  std::map<std::string, LiveService> services_;
};

}  // namespace tandrel::testing
