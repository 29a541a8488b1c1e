// The platform's routes, feeds and feed subscriptions, read and changed
// through the application's own account client.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Each test gets a fresh in-process platform and a client signed in to it, so the expected counts
// are those of the platform's starting data and changes in one test cannot reach another. The
// tests first check that data, then create, change and delete entries through the client. Steps
// inside a test build on each other, since ids and counts from earlier calls feed later ones.
class LoopbackDomainFeedTest : public ::testing::Test {
protected:
  LoopbackDomainFeedTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Must stay declared before the client: members are built in this order, and the client's
  // initializer already needs the platform's address and a token from signing in.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackDomainFeedTest, RoutesOfEachScopeAnOlderOneAndOneOutsideTheGrants) {
  const auto all = waitFor(client.listRoutesPage(research(), 100, 0, ""));
  EXPECT_EQ(all.total, 5);
  bool older = false;
  bool outside = false;
  for (const auto& route : all.routes) {
    // The flags gather over the whole page, so the checks do not depend on the order of the
    // routes.
    older |= route.domain == "legacy.pages.loopback.test" && route.spec.paths.size() == 1;
    outside |= route.spec.backend.room && route.spec.backend.room->name == "private-site";
  }
  EXPECT_TRUE(older);
  EXPECT_TRUE(outside);
  EXPECT_EQ(waitFor(client.listRoomRoutesPage(research(), "lobby", 100, 0, "")).total, 2);
  EXPECT_EQ(waitFor(client.listAgentRoutesPage(research(), "support-bot", 100, 0, "")).total, 1);
  // The upper-case search still has to find the lower-case legacy domain.
  EXPECT_EQ(waitFor(client.listRoutesPage(research(), 100, 0, "LEGACY")).total, 1);

  RouteSpec spec;
  spec.metadata.name = spec.domain = "shop.apps.loopback.test";
  spec.backend.room = RouteBackendTarget{"lobby"};
  spec.paths = {RoutePath{"/api", "prefix", false, 8080}};
  waitFor(client.createRoute(research(), spec));
  // The same domain a second time is a conflict, not an overwrite.
  EXPECT_NE(errorOf(client.createRoute(research(), spec)).find("409"), std::string::npos);
  // A target port can be a number or a name; the update swaps 8080 for "web" and the next listing
  // must give the name back.
  spec.paths[0].targetPort = "web";
  waitFor(client.updateRoute(research(), spec.domain, spec));
  EXPECT_EQ(waitFor(client.listRoutesPage(research(), 100, 0, "shop")).routes.at(0).spec.paths.at(0).targetPort, "web");
  waitFor(client.deleteRoute(research(), spec.domain));
  // Back to the starting five, so the refused duplicate left nothing behind either.
  EXPECT_EQ(waitFor(client.listRoutesPage(research(), 100, 0, "")).total, 5);
}

TEST_F(LoopbackDomainFeedTest, FeedsRecordTheirBatchesAndTheFlakyOneRefusesItsSecond) {
  const auto feeds = waitFor(client.listFeedsPage(research(), 100, 0));
  ASSERT_EQ(feeds.total, 4);
  EXPECT_EQ(waitFor(client.listRoomFeedsPage(research(), "design-review", 100, 0, "")).total, 2)
      << "its subscription's feed and the public one";
  const std::vector<Json> batch = {Json(1), Json(2)};
  // One batch is sent three times: accepted, refused with 503, accepted again. The refusal hits a
  // single call, so the order of these lines matters.
  waitFor(client.publishFeedBatch(research(), "feed-flaky", batch));
  EXPECT_NE(errorOf(client.publishFeedBatch(research(), "feed-flaky", batch)).find("503"), std::string::npos);
  waitFor(client.publishFeedBatch(research(), "feed-flaky", batch));
  EXPECT_NE(errorOf(client.publishFeedMessage(research(), "feed-audit", Json::object())).find("409"), std::string::npos)
      << "a paused feed refuses";

  const Feed made = waitFor(client.createFeed(research(), "clicks", "", "public", false, {}, std::nullopt));
  waitFor(client.updateFeed(research(), made.id, "clicks2", "d", true, {}, Json::object()));
  const auto subscriptions = waitFor(client.listFeedSubscriptions(research(), "feed-orders"));
  // Asserted, not just expected, because the next line indexes both entries.
  ASSERT_EQ(subscriptions.size(), 2u);
  EXPECT_NE(subscriptions[0].room, subscriptions[1].room) << "in two rooms";
  const auto created = waitFor(client.createFeedSubscription(research(), "feed-orders", "lobby", "/more", {}));
  EXPECT_FALSE(created.filenameDatetimeFormat);
  waitFor(client.updateFeedSubscription(research(), "feed-orders", created.id, {}, std::string("YYYY")));
  waitFor(client.deleteFeedSubscription(research(), "feed-orders", created.id));
  waitFor(client.deleteFeed(research(), made.id));
}

}  // namespace
}  // namespace tandrel::testing
