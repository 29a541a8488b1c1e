// Routes and the route document.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using RoutesTest = AccountClientTest;

// Written with the keys in the order and spacing that RouteSpec produces, and with the optional
// members filled in, so the same text serves as input and as expected output. Adding a key here or
// changing the order would break the comparisons in both tests below.
const std::string kRouteSpec =
    R"({"version":"v1","kind":"Route","metadata":{"name":"web","annotations":{}},"domain":"a.example",)"
    R"("backend":{"room":{"name":"lab"}},"paths":[{"path":"/api","pathType":"exact","stripPrefix":true,"targetPort":8080}]})";

// Prints the routes and then the total after a space, because the total comes from the answer and
// need not equal the number of routes kept.
std::string routes(const RoutesPage& page) {
  // Starts as an explicit array so that a page without routes prints [] and not null.
  Json list = Json::array();
  for (const auto& route : page.routes) list.push_back(route.toJson());
  return list.dump() + " " + std::to_string(page.total);
}

// Runs without the client or server, on the parser alone. A full record, a bare spec and a record
// holding only a spec must all end in the same form. The older flat record becomes a spec with one
// path "/" of type prefix, named after its domain, with its port as targetPort.
TEST(RouteRecords, CurrentAndOlderForms) {
  // One input document with its expected result, which is plain text so that good and failing
  // inputs fit in the same table.
  struct Case {
    std::string in;
    std::string out;  // the route's JSON form and port, or a kind of error
  };
  // The port follows the JSON after a space, so the case with no paths ends in a bare space: its
  // port is empty. In the mixed case the room "x" is not an object and is dropped, the agent
  // stays, and the entry 3 in paths is skipped. A path object without targetPort is an error, not
  // skipped.
  for (const auto& c : std::vector<Case>{
           {R"({"domain":"a.example","spec":)" + kRouteSpec + "}", R"({"domain":"a.example","spec":)" + kRouteSpec + "} 8080"},
           {kRouteSpec, R"({"domain":"a.example","spec":)" + kRouteSpec + "} 8080"},
           {R"({"spec":)" + kRouteSpec + "}", R"({"domain":"a.example","spec":)" + kRouteSpec + "} 8080"},
           {R"({"domain":"old.example","room_name":"lab","port":"http","annotations":{"k":"v"}})",
            R"({"domain":"old.example","spec":{"version":"v1","kind":"Route","metadata":{"name":"old.example","annotations":{"k":"v"}},)"
            R"("domain":"old.example","backend":{"room":{"name":"lab"}},"paths":[{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":"http"}]}} http)"},
           {R"({"metadata":{"name":"n"},"domain":"d","backend":{"room":"x","agent":{"name":"bot"}},"paths":[{"targetPort":"p"},3]})",
            R"({"domain":"d","spec":{"version":"v1","kind":"Route","metadata":{"name":"n","annotations":{}},"domain":"d",)"
            R"("backend":{"agent":{"name":"bot"}},"paths":[{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":"p"}]}} p)"},
           {R"({"metadata":{"name":"n"},"domain":"d","backend":{}})",
            R"({"domain":"d","spec":{"version":"v1","kind":"Route","metadata":{"name":"n","annotations":{}},"domain":"d","backend":{},"paths":[]}} )"},
           {R"({"domain":"d","room_name":"lab","backend":null,"port":80})", "TypeError"},
           {R"({"domain":"d","room_name":"lab"})", "TypeError"},
           {R"({"metadata":{"name":"n"},"domain":"d","backend":{},"paths":[{"path":"/"}]})", "TypeError"},
           {R"({"spec":"x"})", "TypeError"},
       }) {
    // Only TypeError is caught, so an exception of another kind leaves the loop and fails the
    // test.
    try {
      const Route route = Route::fromJson(Json::parse(c.in));
      // Also catches an input that should have been refused but was parsed, since its JSON text
      // cannot equal "TypeError". The input is printed on failure because the cases share one
      // loop.
      EXPECT_EQ(route.toJson().dump() + " " + route.port(), c.out) << c.in;
    } catch (const TypeError&) {
      // Reached when parsing threw; a case that expected a route fails here, as its expected text
      // is not the error name.
      EXPECT_EQ("TypeError", c.out) << c.in;
    }
  }
}

// Checks the route calls of the client. Their error messages speak of domains, not routes, so the
// expected texts do too.
TEST_F(RoutesTest, Operations) {
  const RouteSpec spec = RouteSpec::fromJson(Json::parse(kRouteSpec));
  // The form a listed route has in answers and, after parsing and writing, in the outcome.
  const std::string route = R"({"domain":"a.example","spec":)" + kRouteSpec + "}";
  // A blank filter is left out of the query, whether "" or two spaces, but a filter with content
  // is sent untrimmed: " a.ex " becomes +a.ex+. In a listing the non-object entry 1 is skipped,
  // while an object that is not a valid route fails the whole page. The createRoute row answers
  // with plain text to show that a successful body is not parsed.
  checkRows({
      {"listRoutesPage", [](const Tandrel& c) { return c.listRoutesPage("p", 10, 0, "").then(routes); },
       "GET", "/accounts/projects/p/routes?count=10&offset=0", "", kJson,
       {200, kJson, R"({"routes":[)" + route + R"(,1],"total":1})"}, "ok: [" + route + "] 1"},
      {"listRoutesPage filter", [](const Tandrel& c) { return c.listRoutesPage("p", 10, 0, " a.ex ").then(routes); },
       "GET", "/accounts/projects/p/routes?count=10&offset=0&filter=+a.ex+", "", kJson, {200, kJson, "{}"}, "ok: [] 0"},
      {"listRoutesPage bad route", [](const Tandrel& c) { return c.listRoutesPage("p", 10, 0, "").then(routes); },
       "GET", "/accounts/projects/p/routes?count=10&offset=0", "", kJson,
       {200, kJson, R"({"routes":[{"domain":"d"}]})"}, "TypeError"},
      {"listRoutesPage refused", [](const Tandrel& c) { return c.listRoutesPage("p", 10, 0, "").then(routes); },
       "GET", "/accounts/projects/p/routes?count=10&offset=0", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list domains. Status code: 500, body: x"},
      {"listRoomRoutesPage", [](const Tandrel& c) { return c.listRoomRoutesPage("p", "lab", 10, 0, "  ").then(routes); },
       "GET", "/accounts/projects/p/rooms/lab/routes?count=10&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list room domains. Status code: 400, body: x"},
      {"listAgentRoutesPage", [](const Tandrel& c) { return c.listAgentRoutesPage("p", "bot", 10, 0, "").then(routes); },
       "GET", "/accounts/projects/p/agents/bot/routes?count=10&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list agent domains. Status code: 400, body: x"},
      {"createRoute", [spec](const Tandrel& c) { return c.createRoute("p", spec).then(done); },
       "POST", "/accounts/projects/p/routes", R"({"spec":)" + kRouteSpec + "}", kText, {200, "text/plain", "not read"}, "ok: done"},
      {"createRoute refused", [spec](const Tandrel& c) { return c.createRoute("p", spec).then(done); },
       "POST", "/accounts/projects/p/routes", R"({"spec":)" + kRouteSpec + "}", kText, {409, kJson, "x"},
       "Tandrel: Failed to create domain. Status code: 409, body: x"},
      {"updateRoute", [spec](const Tandrel& c) { return c.updateRoute("p", "a.example", spec).then(done); },
       "PUT", "/accounts/projects/p/routes/a.example", R"({"spec":)" + kRouteSpec + "}", kText, {400, kJson, "x"},
       "Tandrel: Failed to update domain. Status code: 400, body: x"},
      {"deleteRoute", [](const Tandrel& c) { return c.deleteRoute("p", "a.example").then(done); },
       "DELETE", "/accounts/projects/p/routes/a.example", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete domain. Status code: 400, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
