/*
 * Answers service lists and restarts either from JSON that a test sets or from a small simulated
 * room. The simulation has no timer: a restart only notes when it is due, and liveStates completes
 * it when a list is read at or after that time. Calling useSampleServices switches to the
 * simulation, and nothing here switches back.
 */
#include "support/peers/test_services_toolkit.h"

#include "async/clock.h"

namespace tandrel::testing {
namespace {

// Keeps fractions of a second: 1500 ms gives 1.5. Due times are set and compared on this one
// clock.
double servicesNowSeconds() { return double(async::now().millis()) / 1000.0; }

constexpr double kRestartSeconds = 4;
constexpr double kScheduledSeconds = 95;

}  // namespace

TestServicesToolkit::TestServicesToolkit(RoomToolHost& host) : host_(host) {
  host_.addTool("services", "list", HostedTool::answering([this](HostedToolCall&) {
                  // Only the states depend on live_; servicesJson is sent as it stands in both
                  // modes.
                  return std::make_shared<JsonContent>(
                      Json{{"services_json", servicesJson}, {"service_states", live_ ? liveStates() : serviceStates}});
                }));
  host_.addTool("services", "restart", HostedTool::answering([this](HostedToolCall& call) {
                  const auto* content = contentAs<JsonContent>(call.input());
                  const std::string id = content ? content->json().value("service_id", "") : std::string();
                  // Recorded before the checks below, so refused restarts appear in the list too,
                  // as does an empty id from input that is not JSON.
                  restarted.push_back(id);
                  if (live_) {
                    const auto found = services_.find(id);
                    // The external sample service has no entry in services_, and the stopped
                    // on-demand one has no container id, so both are refused here.
                    if (found == services_.end() || found->second.containerId.empty()) {
                      return std::static_pointer_cast<Content>(
                          std::make_shared<ErrorContent>("service " + id + " cannot be restarted"));
                    }
                    found->second.state = "restarting";
                    // A second restart before this time moves it further out, and the two count as
                    // one, because the counter only goes up on completion.
                    found->second.restartAt = servicesNowSeconds() + kRestartSeconds;
                  }
                  return std::static_pointer_cast<Content>(std::make_shared<EmptyContent>());
                }));
}

Json TestServicesToolkit::sampleServicesJson() {
  auto service = [](const char* id, const char* name, Json container) {
    Json document = {{"version", "v1"}, {"kind", "Service"}, {"id", id}, {"metadata", {{"name", name}}}};
    if (!container.is_null()) document["container"] = std::move(container);
    return document;
  };
  Json external = service("svc-docs", "docs-search", nullptr);
  external["external"] = {{"url", "https://search.example.com/mcp"}};
  return Json::array({
      service("svc-api", "api-gateway", {{"image", "registry.tandrel.dev/tandrel/gateway:2.1.0"}}).dump(),
      service("svc-indexer", "Indexer", {{"image", "registry.tandrel.dev/tandrel/indexer:0.9.3"}}).dump(),
      service("svc-reports", "nightly-reports", {{"image", "python:3.12-slim"}}).dump(),
      service("svc-pdf", "pdf-renderer", {{"image", "registry.tandrel.dev/tools/pdf:1.0.0"}, {"on_demand", true}}).dump(),
      external.dump(),
  });
}

void TestServicesToolkit::useSampleServices() {
  live_ = true;
  servicesJson = sampleServicesJson();
  const double now = servicesNowSeconds();
  // The values are state, container id, start time, restart time and restart count. The first
  // service has been up for 3 * 3600 + 125 = 10925 seconds. svc-docs is left out, so the list
  // reports no state for it.
  services_ = {
      {"svc-api", {"running", "4f1c2d3e5a6b7c8d9e0f", now - 3 * 3600 - 125, 0, 2}},
      {"svc-indexer", {"restarting", "9a8b7c6d5e4f", now - 20, now + kRestartSeconds, 5}},
      {"svc-reports", {"scheduled", "77aa88bb99cc00dd11ee", now - 86400, now + kScheduledSeconds, 0}},
      {"svc-pdf", {"stopped", "", 0, 0, 0}},
  };
}

Json TestServicesToolkit::liveStates() {
  const double now = servicesNowSeconds();
  Json states = Json::array();
  for (auto& [id, service] : services_) {
    // Covers both a restart under way and a scheduled one, since both keep their due time in
    // restartAt. The sample indexer, due after 4 seconds, turns from restarting with count 5 to
    // running with count 6.
    if (service.restartAt > 0 && now >= service.restartAt) {
      // The restart is done: a new container runs from now on.
      service.state = "running";
      service.startedAt = now;
      // Without this reset every later list would count the same restart again.
      service.restartAt = 0;
      ++service.restarts;
      // Moves the first character to the end so that the id changes: 9a8b7c6d5e4f becomes
      // a8b7c6d5e4f9. This needs a non-empty id, which holds because a restart without one is
      // refused.
      service.containerId = service.containerId.substr(1) + service.containerId.substr(0, 1);
    }
    Json state = {{"service_id", id}, {"state", service.state}, {"restart_count", service.restarts}};
    if (!service.containerId.empty()) state["container_id"] = service.containerId;
    if (service.startedAt > 0) state["started_at"] = service.startedAt;
    if (service.state == "scheduled") state["restart_scheduled_at"] = service.restartAt;
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace tandrel::testing
