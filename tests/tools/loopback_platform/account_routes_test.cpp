// The platform's REST answers, read by the application's own account client:
// every listing the project pages use parses, with the organisation's data.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_exception.h"

#include <QDateTime>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Waits for the future by pumping events, then tells whether it ended in an error of exactly the
// kind asked for. A future that succeeds, or fails with an unrelated error, gives false, so a test
// cannot pass on the wrong failure.
template <class Error, class T>
bool failsWith(const async::Future<T>& future) {
  pumpUntil([&] { return future.isDone(); });
  return future.hasError() && errorAs<Error>(future.error()) != nullptr;
}

// Each test gets its own platform and a client already signed in to it, so rooms created or
// failures switched on in one test do not reach the next.
class LoopbackAccountTest : public ::testing::Test {
protected:
  // The sign-in happens here, before the test body runs, so switches such as failRequests() or
  // setSlowAnswers() set in a test touch only the client calls that follow.
  LoopbackAccountTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  // The tests take the first project as their usual one; its id is read from the platform's data
  // rather than written out.
  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Must stay declared before the client: members are built in this order, and the client's
  // initialiser asks the running platform for its address and a token.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackAccountTest, ServesTheUserAndTheOrganisation) {
  const Json me = waitFor(client.getUserProfile("me"));
  EXPECT_EQ(me["email"], "ada@loopback.test");
  EXPECT_EQ(me["id"], platform.data().user.id);

  const auto projects = waitFor(client.listProjects());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0]["name"], "Research");
  EXPECT_EQ(projects[0]["project_key"], "research");
  // A missing key has to be left out of the answer altogether; a null value would still count as
  // contained.
  EXPECT_FALSE(projects[1].contains("project_key")) << "the second project has no key";
  EXPECT_EQ(projects[2]["name"], "Field Notes");
  EXPECT_EQ(waitFor(client.getProjectRole(research())).role, ProjectRole::admin);
  // The third project is the one where the same user is a plain member, which covers the role
  // without administration or developer rights.
  const auto member = waitFor(client.getProjectRole(platform.data().projects.at(2).id));
  EXPECT_EQ(member.role, ProjectRole::member);
  EXPECT_FALSE(member.isDeveloper);
  EXPECT_TRUE(waitFor(client.getStatus(research())));

  const auto rooms = waitFor(client.listRoomsPage(research(), 50, 0));
  EXPECT_EQ(rooms.total, 2);
  ASSERT_EQ(rooms.rooms.size(), 2u);
  EXPECT_EQ(rooms.rooms[0].name, "lobby");
  const auto grants = waitFor(client.listRoomGrantsByUser(research(), "me", 1000));
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[1].room.name, "design-review");
  EXPECT_TRUE(grants[0].permissions.storage.has_value());
}

TEST_F(LoopbackAccountTest, ServesTheAdministrationPages) {
  // With 130 members and a page of 100, the total has to count the whole listing and not the rows
  // returned.
  const auto members = waitFor(client.getUsersInProjectPage(research(), 100, 0));
  EXPECT_EQ(members.total, 130) << "the organisation and its generated colleagues";
  EXPECT_EQ(waitFor(client.getUsersInProjectPage(research(), 100, 0, std::string("grace"))).members.size(), 1u);
  // Limit 100 and offset 100 leave 130 - 100 = 30 keys for this page.
  const auto keys = waitFor(client.listApiKeysPage(research(), 100, 100));
  EXPECT_EQ(keys.total, 130);
  EXPECT_EQ(keys.keys.size(), 30u) << "a second page";

  const auto secrets = waitFor(client.listProjectSecretsPage(research(), 20, 0));
  ASSERT_EQ(secrets.secrets.size(), 2u);
  const auto secret = waitFor(client.getProjectSecret(research(), secrets.secrets[0].id));
  EXPECT_FALSE(secret.dataBase64.empty());

  const auto services = waitFor(client.listServicesPage(research(), 20, 0));
  ASSERT_EQ(services.services.size(), 2u);
  EXPECT_EQ(services.services[0].metadata.name, "notebook");

  EXPECT_GT(waitFor(client.getBalance(research())).balance, 0);
  EXPECT_EQ(waitFor(client.getRecentTransactions(research())).size(), 2u);
  const Json pricing = waitFor(client.getPricing());
  EXPECT_GT(pricing["loopback"]["scripted"]["output_tokens"].get<double>(), 0);
  // The pages that start empty still answer in their shapes.
  EXPECT_EQ(waitFor(client.listWebhooksPage(research(), 20, 0)).total, 0);
  // Agents, routes and feeds are asked of the second project, where these listings are empty.
  EXPECT_EQ(waitFor(client.listAgentsPage(platform.data().projects.at(1).id, 20, 0)).total, 0);
  EXPECT_EQ(waitFor(client.listRoutesPage(platform.data().projects.at(1).id, 20, 0, "")).total, 0);
  EXPECT_EQ(waitFor(client.listFeedsPage(platform.data().projects.at(1).id, 20, 0)).total, 0);
}

TEST_F(LoopbackAccountTest, UsageComesByHourOrByDayForTheWindowAsked) {
  const Timestamp now = Timestamp::systemNow();
  // The LL suffix carries the product in 64 bits: a day is 86,400,000,000 microseconds, too much
  // for a 32-bit int.
  const Timestamp dayAgo = Timestamp::fromMicros(now.micros() - 24LL * 3600 * 1'000'000);
  const Timestamp weekAgo = Timestamp::fromMicros(now.micros() - 7LL * 24 * 3600 * 1'000'000);
  const auto hourly = waitFor(client.getCurrentUserLlmProxyUsage(research(), dayAgo, now, "hour"));
  // The window seldom starts on a full hour, so the bound asks for 23 hours of rows, 5 * 23 = 115,
  // and not 24.
  EXPECT_GE(hourly.size(), 5u * 23);  // five series an hour
  const auto daily = waitFor(client.getCurrentUserLlmProxyUsage(research(), weekAgo, now, "day"));
  // Seven times 24 hours can touch eight calendar days when the window starts in mid-day, hence at
  // most 7 * 8 = 56 rows.
  EXPECT_LE(daily.size(), 7u * 8);  // seven series (five priced by cost, one by price, one free)
  // The same week is summed from hourly and from daily rows. Equal totals show that grouping by
  // day neither drops nor doubles an hour; the comparison allows the tiny rounding differences
  // that come from adding in another order.
  double hourlyTotal = 0;
  for (const Json& row : waitFor(client.getCurrentUserLlmProxyUsage(research(), weekAgo, now, "hour"))) {
    hourlyTotal += row["total"].get<double>();
  }
  double dailyTotal = 0;
  for (const Json& row : daily) dailyTotal += row["total"].get<double>();
  EXPECT_DOUBLE_EQ(dailyTotal, hourlyTotal);
}

TEST_F(LoopbackAccountTest, RoomsAreCreatedOnceAndConnectedWithATokenForThatRoom) {
  const Room created = waitFor(client.createRoom(research(), "scratch"));
  EXPECT_EQ(created.name, "scratch");
  EXPECT_TRUE(failsWith<NameInUseException>(client.createRoom(research(), "scratch")));
  // The extra true turns a name already in use from an error into the existing room, so the id
  // must be the one from the first call.
  EXPECT_EQ(waitFor(client.createRoom(research(), "scratch", true)).id, created.id);
  EXPECT_TRUE(failsWith<NotFoundException>(client.getRoom(research(), "nowhere")));

  const auto info = waitFor(client.connectRoom(research(), "lobby", std::string("tandrel.studio")));
  EXPECT_EQ(info.projectId, research());
  // The room's address is the rooms address with the name joined on directly, with no separator
  // added between them.
  EXPECT_EQ(info.roomUrl.toString(), platform.roomsUrl() + "lobby");
  EXPECT_FALSE(info.jwt.empty());
  EXPECT_TRUE(failsWith<NotFoundException>(client.connectRoom(research(), "nowhere")));
}

TEST_F(LoopbackAccountTest, RefusesRequestsWithoutALiveToken) {
  // The second client talks to the same platform but with a token that no sign-in gave out.
  Tandrel stranger(platform.apiUrl().toStdString(), "lbat_made_up");
  EXPECT_NE(errorOf(stranger.listProjects()).find("Status code: 401"), std::string::npos);
}

TEST_F(LoopbackAccountTest, FailsTheNextRequestsWithServerErrorsWhenSwitched) {
  // One failure is armed and the first call must show it, which also proves that the client does
  // not quietly retry a 500. The next call succeeds because the count is used up.
  platform.failRequests(1);
  EXPECT_NE(errorOf(client.listProjects()).find("Status code: 500"), std::string::npos);
  EXPECT_EQ(waitFor(client.listProjects()).size(), 3u);
}

TEST_F(LoopbackAccountTest, AnswersLateWhenSlow) {
  platform.setSlowAnswers(std::chrono::milliseconds(300));
  const qint64 start = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(waitFor(client.listProjects()).size(), 3u);
  // Only the lower bound is checked, since a busy machine may take longer than the 300 ms delay.
  EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - start, 300);
}

}  // namespace
}  // namespace tandrel::testing
