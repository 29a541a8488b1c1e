/*
 * Checks how a deployment's own settings are read, laid over the built-in configuration and
 * fetched from the API host. Parsing turns a status and a body into a value whose unusable members
 * are empty; overlaying replaces only what that value holds, and fetching joins both steps over
 * HTTP. A failure at any stage gives the empty value, so the built-in configuration stays in
 * force. The fetch tests use a real local server but a fake clock for the time limit.
 */
#include "session/deployment_config.h"

#include "async/clock.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::TestAccountServer;

// The rooms address is deliberately on another host than the API, so a test can tell a websocket
// address that was kept from one derived from the API address.
TandrelConfig base(const std::string& apiUrl = "https://api.example.test") {
  TandrelConfig::Values v;
  v.apiUrl = apiUrl;
  v.billingUrl = "https://accounts.example.test";
  v.websocketUrl = "wss://rooms.example.test";
  v.studioUrl = "https://studio.example.test";
  v.maildomains = {"a.test", "b.test"};
  // The same domains as in the list above, as one text; an overlay has to replace both forms
  // together.
  v.tandrelMailDomain = "a.test,b.test";
  v.domains = {"pages.test"};
  v.registryHost = "registry.example.test";
  return TandrelConfig(v);
}

// Wraps a value as the "domains" member of a body; the value need not be an object.
QByteArray domains(const Json& value) { return QByteArray::fromStdString(Json{{"domains", value}}.dump()); }

TEST(DeploymentConfig, ReadsOnlyUsableTexts) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    DeploymentConfig expected;
  };
  const std::vector<Case> cases = {
      {"bare api host and padded mail", 200, domains({{"api", "api.deploy.test"}, {"mail", "  mail.deploy.test "}}),
       {.api = "https://api.deploy.test", .mail = "mail.deploy.test"}},
      {"schemes are kept, their case matters", 200,
       domains({{"studio", "http://studio.test"}, {"docs", "docs.test"}, {"accounts", "HTTPS://acc.test"},
                {"api", "https://api.test"}}),
       {.studio = "http://studio.test",
        .docs = "https://docs.test",
        .accounts = "https://HTTPS://acc.test",
        .api = "https://api.test"}},
      {"empty, blank and numbers count as absent", 200,
       domains({{"studio", ""}, {"accounts", "   "}, {"api", 5}, {"pages", nullptr}}), {}},
      {"the other four trimmed", 201,
       domains({{"pages", " p.test "}, {"registry", "r.test"}, {"sparkslates", " s.test"}, {"unknown", "x"}}),
       {.pages = "p.test", .registry = "r.test", .sparkslates = "s.test"}},
      {"status 404", 404, domains({{"api", "api.deploy.test"}}), {}},
      {"a list", 200, "[1, 2]", {}},
      {"domains as a list", 200, R"({"domains": ["api.deploy.test"]})", {}},
      {"invalid JSON", 200, "{", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parseDeploymentConfig(c.status, c.body);
    EXPECT_EQ(config.studio, c.expected.studio);
    EXPECT_EQ(config.docs, c.expected.docs);
    EXPECT_EQ(config.accounts, c.expected.accounts);
    EXPECT_EQ(config.api, c.expected.api);
    EXPECT_EQ(config.mail, c.expected.mail);
    EXPECT_EQ(config.pages, c.expected.pages);
    EXPECT_EQ(config.registry, c.expected.registry);
    EXPECT_EQ(config.sparkslates, c.expected.sparkslates);
  }
}

// Overlays an empty value first, which must change nothing, and then one with every member set.
TEST(DeploymentConfig, OverlaysOnlyWhatItHolds) {
  auto same = applyDeploymentConfig(base(), {});
  EXPECT_EQ(same.values().apiUrl, base().apiUrl());
  EXPECT_EQ(same.websocketUrl(), "wss://rooms.example.test") << "kept, not derived";
  EXPECT_EQ(same.maildomains(), base().maildomains());
  EXPECT_EQ(same.registryHost(), "registry.example.test");

  // base() sets no docs address, so this compares against whatever the configuration itself gives.
  EXPECT_EQ(same.docsUrl(), base().docsUrl());
  auto all = applyDeploymentConfig(base(), {.studio = "https://s.test",
                                            .docs = "https://docs.deploy.test",
                                            .accounts = "https://acc.test",
                                            .api = "https://api.deploy.test:8080/v1",
                                            .mail = "mail.test",
                                            .pages = "pages2.test",
                                            .registry = "reg2.test",
                                            .sparkslates = "slates.test"});
  EXPECT_EQ(all.apiUrl(), "https://api.deploy.test:8080/v1");
  // A new API address brings a new websocket address with it: https becomes wss, and host, port
  // and path are carried over. The built-in rooms address is lost.
  EXPECT_EQ(all.websocketUrl(), "wss://api.deploy.test:8080/v1");
  EXPECT_EQ(all.studioUrl(), "https://s.test");
  EXPECT_EQ(all.docsUrl(), "https://docs.deploy.test");
  EXPECT_EQ(all.billingUrl(), "https://acc.test");
  // One deployed mail domain replaces both built-in ones; it is not added to them.
  EXPECT_EQ(all.maildomains(), std::vector<std::string>{"mail.test"});
  EXPECT_EQ(all.tandrelMailDomain(), "mail.test");
  EXPECT_EQ(all.domains(), std::vector<std::string>{"pages2.test"});
  EXPECT_EQ(all.registryHost(), "reg2.test");
  EXPECT_EQ(all.sparkslatesDomain(), "slates.test");
  // Several route suffixes, separated by commas as in the build's own list.
  EXPECT_EQ(applyDeploymentConfig(base(), {.pages = " a.test, b.test ,"}).domains(),
            (std::vector<std::string>{"a.test", "b.test"}));
}

// A deployed API address may not lower https to http unless it points to this computer. In the
// first row the API address is refused, so the websocket address stays as well; in the last row
// the API was plain http already, so nothing is lowered.
TEST(DeploymentConfig, NeverMovesTheApiFromHttpsToPlainHttpBeyondLoopback) {
  struct Case {
    const char* current;
    const char* deployed;
    const char* apiUrl;
    const char* websocketUrl;
  };
  for (const auto& c : std::vector<Case>{
           {"https://api.example.test", "http://api.deploy.test", "https://api.example.test", "wss://rooms.example.test"},
           {"https://api.example.test", "http://127.0.0.1:8080", "http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
           {"https://api.example.test", "https://other.test", "https://other.test", "wss://other.test"},
           {"http://api.example.test", "http://api.deploy.test", "http://api.deploy.test", "ws://api.deploy.test"},
       }) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.deployed);
    auto config = applyDeploymentConfig(base(c.current), {.api = c.deployed, .mail = "mail.test"});
    EXPECT_EQ(config.apiUrl(), c.apiUrl);
    EXPECT_EQ(config.websocketUrl(), c.websocketUrl);
    // The mail domain is taken over in every row, so a refused API address does not discard the
    // rest of the settings.
    EXPECT_EQ(config.tandrelMailDomain(), "mail.test");
  }
}

class DeploymentFetchTest : public ::testing::Test {
protected:
  // Declared before scoped_, which holds on to it; the fetch timer then moves only when a test
  // advances the clock.
  async::FakeClock clock_;
  async::ScopedClock scoped_{clock_};
  TestAccountServer server_;
};

TEST_F(DeploymentFetchTest, FetchesConfigAtTheRootOfTheApiHost) {
  server_.answer("GET", "/config", HttpAnswer::json(200, {{"domains", {{"api", "api.deploy.test"}, {"mail", " m.test "}}}}));
  // The path /base/v1 is replaced by /config while the query is kept, which gives /config?x=1.
  auto config = testing::waitFor(base(server_.baseUrl().toStdString() + "/base/v1?x=1").withDeploymentConfig());
  EXPECT_EQ(server_.lastRequest().target, "/config?x=1");
  EXPECT_EQ(config.apiUrl(), "https://api.deploy.test");
  EXPECT_EQ(config.websocketUrl(), "wss://api.deploy.test");
  EXPECT_EQ(config.maildomains(), std::vector<std::string>{"m.test"});
  EXPECT_EQ(config.tandrelMailDomain(), "m.test");
  EXPECT_EQ(config.studioUrl(), "https://studio.example.test");
}

TEST_F(DeploymentFetchTest, ARefusalLeavesTheConfigurationUnchanged) {
  // The error status is not passed on: the future succeeds with the configuration it started from.
  server_.answer("GET", "/config", HttpAnswer::text(500, "down"));
  auto config = testing::waitFor(base(server_.baseUrl().toStdString()).withDeploymentConfig());
  EXPECT_EQ(config.apiUrl(), server_.baseUrl().toStdString());
  EXPECT_EQ(config.studioUrl(), "https://studio.example.test");
}

TEST_F(DeploymentFetchTest, WaitsAtMostFiveSeconds) {
  HttpAnswer late;
  late.noReply = true;
  server_.answer("GET", "/config", late);
  auto fetch = fetchDeploymentConfig(server_.baseUrl().toStdString());
  // The request must have arrived before the clock moves, or the time would pass before the fetch
  // has begun to wait.
  ASSERT_TRUE(server_.waitForRequests(1));
  // 4999 ms leave the fetch open even after queued work has run; one more makes 5000 and ends it,
  // with an empty value and not an error.
  clock_.advance(4999ms);
  testing::runQueued();
  EXPECT_FALSE(fetch.isDone());
  clock_.advance(1ms);
  EXPECT_TRUE(testing::waitFor(fetch).isEmpty());
}

TEST_F(DeploymentFetchTest, NoServerAndNoAddressGiveTheEmptyValue) {
  QString dead;
  {
    // The server lives just long enough to give a well-formed address on which nothing listens
    // afterwards, so the connection itself fails.
    TestAccountServer gone;
    dead = gone.baseUrl();
  }
  EXPECT_TRUE(testing::waitFor(fetchDeploymentConfig(dead.toStdString())).isEmpty());
  EXPECT_TRUE(testing::waitFor(fetchDeploymentConfig("not an address")).isEmpty());
}

}  // namespace
}  // namespace tandrel::studio
