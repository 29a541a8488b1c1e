/*
 * Pins the rules behind the route pages without any window: how a route is summed up in a list,
 * which subdomains, ports and paths may be typed, and how form rows and routes turn into each
 * other. Routes come in two forms, one with a "spec" and an older one with room_name and port at
 * the top level, and both must read alike. Going from rows to a route trims the text and makes
 * ports numbers where it can; going back turns them into text again.
 */
#include "tandrel_studio/accounts/domains/route_rules.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The route of a record; a "spec" gets the metadata and domain every route carries.
Route routeFrom(const char* json) {
  Json record = Json::parse(json);
  // The older form has no "spec" and is parsed just as it is written.
  if (record.contains("spec")) {
    record["spec"]["metadata"] = {{"name", record["domain"]}, {"annotations", Json::object()}};
    record["spec"]["domain"] = record["domain"];
  }
  return Route::fromJson(record);
}

// A port name is printed like a number, and a route without paths has an empty summary. An agent's
// route reads "agent websocket" even when paths are stored with it. The older form has no path
// list, so its port is shown under "/".
TEST(RoutePathsSummary, PathsWithTheirPortsOrTheAgentsWebsocket) {
  const struct {
    const char* route;
    const char* summary;
  } cases[] = {
      {R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}},"paths":[{"path":"/","pathType":"prefix","targetPort":80},{"path":"/api","pathType":"prefix","targetPort":8080}]}})",
       "/ -> 80, /api -> 8080"},
      {R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}},"paths":[{"path":"/","pathType":"exact","targetPort":"web"}]}})",
       "/ -> web"},
      {R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}},"paths":[]}})", ""},
      {R"({"domain":"a","spec":{"backend":{"agent":{"name":"bot"}},"paths":[{"path":"/","pathType":"prefix","targetPort":80}]}})",
       "agent websocket"},
      {R"({"domain":"d","room_name":"r","port":8080})", "/ -> 8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(routePathsSummary(routeFrom(c.route)), c.summary) << c.route;
}

TEST(RouteBackendText, TheRoomWhenItHasANameElseTheAgent) {
  EXPECT_EQ(routeBackendText(routeFrom(R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}}}})")), "room/r");
  EXPECT_EQ(routeBackendText(routeFrom(R"({"domain":"a","spec":{"backend":{"agent":{"name":"bot"}}}})")), "agent/bot");
  // A room with an empty name does not count, so the text falls through to the agent, whose name
  // is empty here as well.
  EXPECT_EQ(routeBackendText(routeFrom(R"({"domain":"a","spec":{"backend":{"room":{"name":""}}}})")), "agent/");
  EXPECT_EQ(routeBackendLabel("agent"), "Agent");
  EXPECT_EQ(routeBackendLabel("room"), "Room");
  // A type that is not known is labelled as a room.
  EXPECT_EQ(routeBackendLabel("other"), "Room");
}

// The text is trimmed first, and blank text gives "required" before the rule is tried. Each part
// between dots must be non-empty and must not begin or end with a dash.
TEST(RouteSubdomainRule, LowerCaseDnsLabelsAfterTrimming) {
  const QString rule = QString::fromLatin1(kRouteSubdomainRule);
  const struct {
    const char* typed;
    std::optional<QString> error;
  } cases[] = {
      {"shop", std::nullopt},      {"a.b-c", std::nullopt},  {" shop ", std::nullopt},   {"x1", std::nullopt},
      {"", QStringLiteral("required")}, {"   ", QStringLiteral("required")},
      {"Shop", rule},              {"a b", rule},            {"a_b", rule},              {"a..b", rule},
      {".a", rule},                {"a.", rule},             {"-a", rule},               {"a-", rule},
  };
  for (const auto& c : cases) EXPECT_EQ(routeSubdomainError(c.typed), c.error) << c.typed;
  // A DNS label holds at most 63 characters.
  EXPECT_EQ(routeSubdomainError(QString(63, 'a')), std::nullopt);
  EXPECT_EQ(routeSubdomainError(QString(64, 'a')), rule);
  // The domain is built from the trimmed subdomain, so callers can pass the text as typed.
  EXPECT_EQ(routeDomain(" shop ", "S"), "shop.S");
}

// The result keeps the kind of port: digits become a JSON number ("08080" is 8080) and a name
// stays text. "1e3" and "9web" are neither, as a port name can't begin with a digit, and 0 and
// 65536 lie just outside the range.
TEST(RouteTargetPort, NumbersFromOneTo65535OrAPortName) {
  const QString rule = QString::fromLatin1(kRoutePortRule);
  const struct {
    const char* typed;
    std::optional<Json> port;
  } cases[] = {
      {"8080", Json(8080)},  {" 8080 ", Json(8080)}, {"08080", Json(8080)}, {"1", Json(1)},
      {"65535", Json(65535)}, {"web", Json("web")},  {"http-alt", Json("http-alt")},
      {"-1", std::nullopt},  {"0", std::nullopt},    {"99999", std::nullopt}, {"65536", std::nullopt},
      {"1e3", std::nullopt}, {"Web", std::nullopt},  {"web-", std::nullopt}, {"9web", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readTargetPort(c.typed), c.port) << c.typed;
  EXPECT_EQ(routePortError("99999"), rule);
  EXPECT_EQ(routePortError("1e3"), rule);
  // Blank text gets its own message, though readTargetPort gives nullopt for it as for a bad port.
  EXPECT_EQ(routePortError(" "), "required");
  EXPECT_EQ(routePortError("web"), std::nullopt);
  EXPECT_EQ(routePathError("api"), "must start with /");
  EXPECT_EQ(routePathError("  "), "required");
  EXPECT_EQ(routePathError(" /api "), std::nullopt);
}

TEST(RouteSpecOf, TheDefaultRowGivesExactlyTheRoomSpecification) {
  // An untouched row stands for "/", prefix and port 80 without stripping, so a form saved as it
  // opens sends this path.
  const RoutePath path = routePathOf(RoutePathDraft{});
  const RouteSpec spec = routeSpecOf("shop.S", routeDomain("shop", "S"), {QStringLiteral("room"), "r", ""}, {}, {path});
  EXPECT_EQ((Json{{"spec", spec.toJson()}}), Json::parse(R"({"spec":{"version":"v1","kind":"Route","metadata":{"name":"shop.S","annotations":{}},"domain":"shop.S","backend":{"room":{"name":"r"}},"paths":[{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":80}]}})"));

  // An agent target carries no paths, whatever the rows hold.
  const RouteSpec agent = routeSpecOf("bot.S", "bot.S", {QStringLiteral("agent"), "", "bot"}, {}, {path});
  EXPECT_EQ(agent.toJson()["backend"], Json::parse(R"({"agent":{"name":"bot"}})"));
  EXPECT_EQ(agent.toJson()["paths"], Json::array());

  // The row id 3 does not reach the JSON, the path and the port are trimmed, and an empty path
  // type becomes prefix.
  RoutePathDraft typed{3, " /api ", "", " web ", true};
  EXPECT_EQ(routePathOf(typed).toJson(),
            Json::parse(R"({"path":"/api","pathType":"prefix","stripPrefix":true,"targetPort":"web"})"));
}

TEST(RoutePathDrafts, TheRoutesPathsTheOlderFormOrOneDefaultRow) {
  // Room and port of the older form become one row for "/", with the number 8080 turned into the
  // text its field shows.
  const auto older = routePathDrafts(routeFrom(R"({"domain":"d","room_name":"r","port":8080})"));
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0], (RoutePathDraft{0, "/", "prefix", "8080", false}));

  // The form needs a row to edit, so a route without paths gives one default row and not an empty
  // list.
  EXPECT_EQ(routePathDrafts(routeFrom(R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}}}})")),
            std::vector<RoutePathDraft>{RoutePathDraft{}});

  const auto two = routePathDrafts(routeFrom(
      R"({"domain":"a","spec":{"backend":{"room":{"name":"r"}},"paths":[{"path":"/","pathType":"exact","targetPort":"web","stripPrefix":true},{"path":"/api","pathType":"prefix","targetPort":8080}]}})"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (RoutePathDraft{0, "/", "exact", "web", true}));
  // Ids count up from 0 in the order of the paths, and a missing stripPrefix reads as false.
  EXPECT_EQ(two[1], (RoutePathDraft{1, "/api", "prefix", "8080", false}));
}

}  // namespace
}  // namespace tandrel::studio
