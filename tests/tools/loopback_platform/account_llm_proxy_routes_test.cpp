// The platform's model proxy, read and changed through the application's
// own account client: the usage a week and a month answer, the project
// without access, and the loggers.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"

#include <QDate>
#include <QDateTime>

#include <set>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Runs the application's client against a platform of its own for each test, signed in with the
// access token the platform hands out. One test reads usage rows and sums them up into providers,
// costs and days; the other takes a logger through its whole life. Project 0 is the one with proxy
// access and seeded loggers, project 1 the one without either.
class LoopbackLlmProxyTest : public ::testing::Test {
protected:
  LoopbackLlmProxyTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] const std::string& project(std::size_t index) const { return platform.data().projects.at(index).id; }
  // Gives the first moment of the local day with no zone suffix, so the text reads as local time.
  static std::string localMidnight(QDate day) {
    return day.startOfDay().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  }

  // The client is built from this platform's URL and token, so the platform must be declared
  // first; it is then also destroyed last.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackLlmProxyTest, UsageComesForTheLocalPeriodByHourOrDayWithFreeAndPricedRows) {
  const QDate today = QDate::currentDate();
  const std::string end = localMidnight(today.addDays(1));
  // Six days back up to tomorrow's midnight makes seven local days, today included.
  const auto week = waitFor(client.getCurrentUserLlmProxyUsage(project(0), localMidnight(today.addDays(-6)), end, "hour"));
  const auto month = waitFor(client.getCurrentUserLlmProxyUsage(project(0), localMidnight(today.addDays(-29)), end, "day"));
  // The bound is 720 rows. Seven days hold about 168 hours, so an hour must carry more than four
  // rows on average.
  ASSERT_GT(week.size(), 24u * 5 * 6);
  std::set<std::string> providers;
  bool priced = false;
  bool free = false;
  double weekCost = 0;
  for (const Json& row : week) {
    providers.insert(row["provider"].get<std::string>());
    priced |= row.contains("price") && !row.contains("cost");
    free |= row.contains("cost") && row["cost"].get<double>() == 0;
    // A row's cost wins over its price, and a row with neither adds 0.
    weekCost += row.value("cost", row.value("price", 0.0));
  }
  EXPECT_EQ(providers, (std::set<std::string>{"OpenAI", "anthropic", "loopback", "openai"}));
  EXPECT_TRUE(priced);
  EXPECT_TRUE(free);
  EXPECT_GT(weekCost, 0);
  std::set<std::string> days;
  for (const Json& row : month) days.insert(row["period_start"].get<std::string>());
  // The range covers 30 local days, today and the 29 before it; one of them may have no row.
  EXPECT_LE(days.size(), 30u);
  EXPECT_GE(days.size(), 29u);
  EXPECT_TRUE(days.contains(today.toString(Qt::ISODate).toStdString() + "T00:00:00")) << "local days, no zone";

  EXPECT_FALSE(waitFor(client.canUseLlmProxy(project(1))));
  EXPECT_NE(errorOf(client.getCurrentUserLlmProxyUsage(project(1), localMidnight(today), end, "hour"))
                .find("User does not have LLM proxy access to this project. Status code: 403"),
            std::string::npos);
  EXPECT_TRUE(waitFor(client.canUseLlmProxy(project(0))));
}

TEST_F(LoopbackLlmProxyTest, LoggersAreCreatedUpdatedAndDeleted) {
  auto loggers = waitFor(client.listLlmLoggers(project(0)));
  ASSERT_EQ(loggers.size(), 2u);
  EXPECT_EQ(loggers[0].destinationFeedId, "feed-orders");
  const LlmLogger made = waitFor(client.createLlmLogger(project(0), "feed-status", "", false, {{"a", "1"}}));
  EXPECT_EQ(made.annotations, (TextMap{{"a", "1"}}));
  waitFor(client.updateLlmLogger(project(0), made.id, "feed-status", "model == 'x'", true, {}));
  loggers = waitFor(client.listLlmLoggers(project(0)));
  // The new logger is listed after the two seeded ones, hence index 2 below.
  ASSERT_EQ(loggers.size(), 3u);
  EXPECT_EQ(loggers[2].filterExpression, "model == 'x'");
  EXPECT_TRUE(loggers[2].paused);
  EXPECT_NE(errorOf(client.createLlmLogger(project(0), "", "", false, {})).find("400"), std::string::npos);
  waitFor(client.deleteLlmLogger(project(0), made.id));
  EXPECT_NE(errorOf(client.deleteLlmLogger(project(0), made.id)).find("404"), std::string::npos);
  EXPECT_TRUE(waitFor(client.listLlmLoggers(project(1))).empty());
}

}  // namespace
}  // namespace tandrel::testing
