// The services client against the test services toolkit over real sockets,
// and the runtime state's reading rules and time accessors.

#include "support/room_client_fixture.h"

#include "support/peers/test_services_toolkit.h"
#include "tandrel/services/services_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Checks how the services client joins two lists from one answer: services, which arrive as JSON
// texts inside the JSON, and runtime states, which are keyed by service id. The tests fill the
// toolkit or replace its "list" tool, then compare the parsed result or the error.
// ServiceRuntimeState is also read directly, without a connection, to fix its number and time
// rules.
class ServicesClientTest : public RoomClientFixture {
protected:
  ServicesClient& servicesClient() {
    if (!client) startClient();
    return client->services();
  }
  TestServicesToolkit services{host};
};

// Returns a dumped document, not a Json object, because the listing carries its services as text
// that the client parses a second time.
std::string serviceText(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"metadata", {{"name", name}}}, {"external", {{"url", "https://" + name + ".test/mcp"}}}}
      .dump();
}

TEST_F(ServicesClientTest, ListsServicesWithTheirStatesAndRestarts) {
  auto& api = servicesClient();
  services.servicesJson = {serviceText("s2", "weather"), serviceText("s1", "search")};
  // Three states for two services: "s1" appears twice, and "s2" has nothing but its id, which
  // exercises the defaults.
  services.serviceStates = {{{"service_id", "s1"}, {"state", "running"}, {"restart_count", 1}},
                            {{"service_id", "s2"}},
                            {{"service_id", "s1"}, {"state", "restarting"}, {"restart_count", 2.9},
                             {"container_id", "c9"}, {"last_exit_code", 137}, {"started_at", 1.5}}};
  const auto result = waitFor(api.listWithState());
  ASSERT_EQ(result.services.size(), 2u);
  EXPECT_EQ(result.services[0].id, "s2");  // the room's order
  EXPECT_EQ(result.services[1].metadata.name, "search");
  ASSERT_EQ(result.states.size(), 2u);
  const auto& s1 = result.states.at("s1");  // the later state wins
  EXPECT_EQ(s1.state, "restarting");
  // The fraction is cut off, not rounded: 2.9 reads as 2.
  EXPECT_EQ(s1.restartCount, 2);
  EXPECT_EQ(s1.containerId, "c9");
  EXPECT_EQ(s1.lastExitCode, 137);
  // Times are in seconds and may have a fraction: 1.5 becomes 1500 ms. QDateTime equality compares
  // the instant, so the local time spec is checked on its own in the next line.
  EXPECT_EQ(s1.startedAtTime(), QDateTime::fromMSecsSinceEpoch(1500, Qt::LocalTime));
  EXPECT_EQ(s1.startedAtTime()->timeSpec(), Qt::LocalTime);
  const auto& s2 = result.states.at("s2");
  // A state without "state" reads as "unknown" and its missing count as 0.
  EXPECT_EQ(s2.state, "unknown");
  EXPECT_EQ(s2.restartCount, 0);
  EXPECT_FALSE(s2.startedAtTime());
  EXPECT_EQ(host.lastCall()->arguments()["json"], Json::object());

  // The plain list returns the services alone, without the states.
  EXPECT_EQ(waitFor(api.list()).size(), 2u);
  waitFor(api.restart("s1"));
  EXPECT_EQ(services.restarted, (std::vector<std::string>{"s1"}));
}

TEST(ServiceRuntimeStates, ReadNumbersLenientlyAndNeverThrowFromTheirTimes) {
  // Optional numbers never fail the reading. Text such as "1.5" or "3" and the boolean are ignored
  // and not converted, which leaves no value, or 0 for the count, while 1.9 is cut to 1.
  const auto state = ServiceRuntimeState::fromJson(Json{{"service_id", "s"},
                                                        {"started_at", "1.5"},
                                                        {"restart_scheduled_at", -0.0005},
                                                        {"restart_count", "3"},
                                                        {"last_exit_code", 1.9},
                                                        {"last_exit_at", true}});
  EXPECT_FALSE(state.startedAt);
  EXPECT_FALSE(state.startedAtTime());
  // -0.5 ms rounds half away from zero.
  EXPECT_EQ(state.restartScheduledAtTime()->toMSecsSinceEpoch(), -1);
  EXPECT_EQ(state.restartCount, 0);
  EXPECT_EQ(state.lastExitCode, 1);
  EXPECT_FALSE(state.lastExitAt);

  // 8.64e15 ms is the last representable time; beyond it gives none.
  const auto edge = ServiceRuntimeState::fromJson(
      Json{{"service_id", "s"}, {"started_at", 8.64e12}, {"restart_scheduled_at", 8.64e12 + 1}, {"restart_count", 1e300}});
  // 8.64e12 s times 1000 is exactly the limit of 8.64e15 ms. One second more gives 8.64e15 + 1000
  // ms, so the accessor returns nothing.
  EXPECT_EQ(edge.startedAtTime()->toMSecsSinceEpoch(), 8'640'000'000'000'000);
  EXPECT_FALSE(edge.restartScheduledAtTime());
  // 1e300 does not fit an integer, so the count falls back to 0.
  EXPECT_EQ(edge.restartCount, 0);
  EXPECT_FALSE(ServiceRuntimeState::fromJson(Json{{"service_id", "s"}, {"started_at", -1e300}}).startedAtTime());

  // The leniency covers numbers only: a missing id, or a state or container id that is not text,
  // throws.
  EXPECT_THROW((void)ServiceRuntimeState::fromJson(Json{{"state", "running"}}), TypeError);
  EXPECT_THROW((void)ServiceRuntimeState::fromJson(Json{{"service_id", "s"}, {"state", 1}}), TypeError);
  EXPECT_THROW((void)ServiceRuntimeState::fromJson(Json{{"service_id", "s"}, {"container_id", 1}}), TypeError);
}

TEST_F(ServicesClientTest, MalformedListingsFail) {
  auto& api = servicesClient();
  const std::string listError = "unexpected return type from services.list";
  struct Case {
    Json answer;
    std::string text;
  };
  // In order: states missing, states not a list, a service that is not text, a service text that
  // parses to a list instead of an object, and a state that is not an object.
  const std::vector<Case> cases = {
      {Json{{"services_json", Json::array()}}, listError},
      {Json{{"services_json", Json::array()}, {"service_states", "none"}}, listError},
      {Json{{"services_json", {1}}, {"service_states", Json::array()}}, listError},
      {Json{{"services_json", {"[1]"}}, {"service_states", Json::array()}}, listError},
      {Json{{"services_json", Json::array()}, {"service_states", {"s1"}}}, listError},
  };
  for (const auto& c : cases) {
    // Adding a tool under the same name replaces the previous one, so each round answers with its
    // own case.
    host.addTool("services", "list", HostedTool::replying(std::make_shared<JsonContent>(c.answer)));
    EXPECT_EQ(roomErrorOf(api.listWithState()).message(), c.text) << c.answer.dump();
  }
  host.addTool("services", "list", HostedTool::replying(std::make_shared<TextContent>("services")));
  EXPECT_EQ(roomErrorOf(api.list()).message(), listError);

  host.addTool("services", "list", HostedTool::replying(std::make_shared<JsonContent>(
                                       Json{{"services_json", {"{not json"}}, {"service_states", Json::array()}})));
  // Text that cannot be parsed keeps its FormatError and is not turned into the room error used
  // for a wrong shape. The future is pumped to its end before its error is read.
  auto notJson = api.listWithState();
  ASSERT_TRUE(pumpUntil([&] { return notJson.isDone(); }));
  EXPECT_TRUE(errorAs<FormatError>(notJson.error()));
  host.addTool("services", "list", HostedTool::replying(std::make_shared<JsonContent>(
                                       Json{{"services_json", {R"({"id":"s"})"}}, {"service_states", Json::array()}})));
  // This one parses to an object but lacks "metadata", so it fails later, while the service's
  // fields are read, with a TypeError.
  auto noMetadata = api.listWithState();
  ASSERT_TRUE(pumpUntil([&] { return noMetadata.isDone(); }));
  EXPECT_TRUE(errorAs<TypeError>(noMetadata.error()));
  host.addTool("services", "restart", HostedTool::replying(std::make_shared<ErrorContent>("not allowed")));
  EXPECT_EQ(roomErrorOf(api.restart("s")).message(), "not allowed");
}

}  // namespace
}  // namespace tandrel::testing
