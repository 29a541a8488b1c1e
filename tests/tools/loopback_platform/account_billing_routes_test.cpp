// The platform's billing, read and written by the application's own account
// client: a checkout whose page pays and returns the browser, auto reload
// that changes the balance, and the switches that make it fail.

#include "platform_test_support.h"
#include "core/errors.h"
#include "tandrel/account/tandrel_client.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Runs the account client against a platform started afresh for each test, so billing is checked
// the way the application meets it. The fixture signs in and builds the client from the platform's
// address and the token in that answer. Members are constructed in the order of declaration, so
// platform has to stay ahead of client. Calls that should succeed go through waitFor, while those
// that should fail are pumped until done and then asked for their error. Plain exchange calls play
// the browser on the checkout pages.
class LoopbackBillingTest : public ::testing::Test {
protected:
  LoopbackBillingTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  // Projects are picked by their position in the platform's data, and at() throws if there are too
  // few.
  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }
  [[nodiscard]] const std::string& operations() const { return platform.data().projects.at(1).id; }

  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackBillingTest, ACheckoutPageOnThePlatformPaysAndReturnsToTheStudio) {
  // The starting figure matters: 500 plus the 2500 bought below must give 3000.
  EXPECT_EQ(waitFor(client.getBalance(operations())).balance, 500);
  EXPECT_EQ(waitFor(client.getSubscription(operations()))["subscribed"], false);
  const std::string studio = platform.apiUrl().toStdString() + "/projects/" + operations();
  const std::string address =
      waitFor(client.getCreditsCheckoutUrl(operations(), studio + "/checkout/credits-success", studio, 2500.0));
  // rfind with position 0 is a prefix test: the checkout must lie on this platform's own address.
  ASSERT_EQ(address.rfind(platform.apiUrl().toStdString() + "/checkout/", 0), 0u) << address;
  const PlainAnswer page = exchange("GET", QUrl(QString::fromStdString(address)));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.contentType.startsWith("text/html"));
  EXPECT_TRUE(page.body.contains("Buy 25.00 credits"));
  const PlainAnswer paid = exchange("GET", QUrl(QString::fromStdString(address + "/pay")));
  // The test reads the redirect itself, its status and its Location, instead of the page it leads
  // to.
  EXPECT_EQ(paid.status, 303);
  EXPECT_EQ(paid.location.toStdString(), studio + "/checkout/credits-success");
  EXPECT_EQ(waitFor(client.getBalance(operations())).balance, 3000);
  const auto transactions = waitFor(client.getRecentTransactions(operations()));
  ASSERT_FALSE(transactions.empty());
  // The newest transaction comes first, so the purchase is at the front.
  EXPECT_EQ(transactions.front().amount, 2500);
  EXPECT_EQ(exchange("GET", QUrl(QString::fromStdString(address + "/pay"))).status, 404) << "paid once";

  // This checkout has no quantity, so paying it sets the subscribed flag.
  const std::string method = waitFor(client.getCheckoutUrl(operations(), studio + "/checkout/add-payment-method-success", studio));
  EXPECT_EQ(exchange("GET", QUrl(QString::fromStdString(method + "/pay"))).status, 303);
  EXPECT_EQ(waitFor(client.getSubscription(operations()))["subscribed"], true);
}

TEST_F(LoopbackBillingTest, AutoReloadChangesTheBalanceRecord) {
  // The amount is passed before the threshold, and no budget is sent.
  waitFor(client.setAutoRecharge(operations(), true, 2000, 300, std::nullopt));
  Balance balance = waitFor(client.getBalance(operations()));
  EXPECT_EQ(balance.autoRechargeAmount, 2000);
  EXPECT_EQ(balance.autoRechargeThreshold, 300);
  EXPECT_FALSE(balance.monthlyBudget);
  // Turning auto reload off still sends 2000 and 300, yet both leave the record, while the budget
  // of 10000 is stored.
  waitFor(client.setAutoRecharge(operations(), false, 2000, 300, 10000.0));
  balance = waitFor(client.getBalance(operations()));
  EXPECT_FALSE(balance.autoRechargeAmount);
  EXPECT_EQ(balance.monthlyBudget, 10000);
}

TEST_F(LoopbackBillingTest, SwitchesMakeTheReloadAndEveryAdministrationWriteFail) {
  // 201 is a success code in HTTP, but the client must treat it as a failure of this call.
  platform.setRechargeStatus(201);
  auto save = client.setAutoRecharge(research(), true, 2000, 300, std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return save.isDone(); }));
  ASSERT_TRUE(save.hasError());
  EXPECT_EQ(failureTextForm(save.error()).find("Unable to update autorecharge") != std::string::npos, true);
  EXPECT_EQ(waitFor(client.getBalance(research())).autoRechargeAmount, 2000) << "the change was taken, the status was not 200";

  // From here on, creating a key and creating a project must both end in an error.
  platform.failAdministrationWrites(true);
  auto created = client.createApiKey(research(), "ci-2", "");
  created.ignore();
  ASSERT_TRUE(pumpUntil([&] { return created.isDone(); }));
  EXPECT_TRUE(created.hasError() && created.error());
  auto project = client.createProject("Robots");
  project.ignore();
  ASSERT_TRUE(pumpUntil([&] { return project.isDone(); }));
  EXPECT_TRUE(project.hasError() && project.error());
  EXPECT_EQ(waitFor(client.listApiKeysPage(research(), 10, 0)).total, 130) << "reads still work";
  EXPECT_FALSE(waitFor(client.connectRoom(research(), "lobby", std::string("tandrel.studio"))).jwt.empty())
      << "room connections are no administration writes";
}

}  // namespace
}  // namespace tandrel::testing
