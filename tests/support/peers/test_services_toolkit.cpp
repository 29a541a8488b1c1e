#include "support/peers/test_services_toolkit.h"

namespace tandrel::testing {

TestServicesToolkit::TestServicesToolkit(RoomToolHost& host) : host_(host) {
  host_.addTool("services", "list", HostedTool::answering([this](HostedToolCall&) {
                  return std::make_shared<JsonContent>(
                      Json{{"services_json", servicesJson}, {"service_states", serviceStates}});
                }));
  host_.addTool("services", "restart", HostedTool::answering([this](HostedToolCall& call) {
                  const auto* content = contentAs<JsonContent>(call.input());
                  restarted.push_back(content ? content->json().value("service_id", "") : std::string());
                  return std::make_shared<EmptyContent>();
                }));
}

}  // namespace tandrel::testing
