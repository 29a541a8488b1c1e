#include "accounts_test_support.h"

#include "tandrel_studio/accounts/billing.h"
#include "tandrel_studio/accounts/checkout_success.h"
#include "tandrel_studio/accounts/project_api_keys.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <gtest/gtest.h>

namespace tandrel::studio {

void registerAccountRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

class AccountRoutesTest : public AccountsFixture {
protected:
  // The views are registered statically and would outlive the local registry, so they are cleared
  // for the tests that follow.
  ~AccountRoutesTest() override { NeighbourViews::clear(); }
};

TEST_F(AccountRoutesTest, TheTabsAreTheProjectPagesNeighbourViewsAndTheCheckoutPagesAreRoutes) {
  RouteRegistry registry;
  registerAccountRoutes(registry);
  // Lent by address, so it is declared before the views that may use it and is destroyed after
  // them.
  Tandrel lent = client();
  for (const auto& [name, isPage] : std::vector<std::pair<QString, std::function<bool(QWidget*)>>>{
           {"ProjectApiKeys", [](QWidget* w) { return dynamic_cast<ProjectApiKeys*>(w) != nullptr; }},
           {"Billing", [](QWidget* w) { return dynamic_cast<Billing*>(w) != nullptr; }}}) {
    NeighbourViewArguments arguments(std::vector<std::pair<QString, QString>>{{"project", "p1"}});
    arguments.lend("client", &lent);
    std::unique_ptr<QWidget> view(NeighbourViews::build(name, arguments));
    EXPECT_TRUE(isPage(view.get())) << name.toStdString();
    std::unique_ptr<QWidget> without(NeighbourViews::build(name, NeighbourViewArguments(std::vector<std::pair<QString, QString>>{{"project", "p1"}})));
    EXPECT_TRUE(dynamic_cast<NeighbourViewStandIn*>(without.get())) << "no client lent: " << name.toStdString();
  }
  QStringList patterns;
  for (const auto& route : registry.routes()) patterns << route->pattern().pattern();
  // Comparing the whole list also shows that neither tab was registered as a route.
  EXPECT_EQ(patterns, (QStringList{"/projects/{project_id}/checkout/credits-success",
                                   "/projects/{project_id}/checkout/add-payment-method-success"}));
}

}  // namespace
}  // namespace tandrel::studio
