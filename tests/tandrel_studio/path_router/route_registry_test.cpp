// The route registry: rank order across folders, and stand-ins that give way
// to the page that registers their pattern.

#include "tandrel_studio/path_router/route_registry.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The builder returns null because these tests look at the order and identity of routes and build
// no page.
PathRoutePtr route(const char* pattern) {
  return PathRoute::make(pattern, [](QWidget*, const PathRouteMatch&) -> QWidget* { return nullptr; });
}

std::vector<QString> patterns(const RouteRegistry& registry) {
  std::vector<QString> out;
  for (const auto& r : registry.routes()) out.push_back(r->pattern().pattern());
  return out;
}

TEST(RouteRegistry, MatchesInRankOrderAndPagesReplaceTheirStandIns) {
  RouteRegistry registry;
  registry.addStandIn(80, route("/rooms/{room}"));
  registry.add(100, route("/counter"));
  registry.addStandIn(110, route("/"));
  registry.add(30, route("/tauth/callback"));
  // Equal ranks keep the order in which they were added, so this one follows "/counter".
  registry.add(100, route("/later-at-the-same-rank"));
  EXPECT_EQ(patterns(registry),
            (std::vector<QString>{"/tauth/callback", "/rooms/{room}", "/counter", "/later-at-the-same-rank", "/"}));

  const auto page = route("/rooms/{room}");
  registry.add(80, page);
  const auto routes = registry.routes();
  ASSERT_EQ(routes.size(), 5u);
  EXPECT_EQ(routes[1], page);
}

}  // namespace
}  // namespace tandrel::studio
