/*
 * Checks how a location becomes a route and its parameters. The parser tries an ordered list of
 * routes, takes the first whose pattern consumes the whole path, and falls back to the not-found
 * route. The match it returns carries the route, the parameters and the location as it was given.
 * Further tests look at the two parts below that: compiling a single pattern, and the page keys
 * that routes hand out for their matches.
 */
#include "tandrel_studio/path_router/path_route.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// A table shaped like the application's, each route's builder unused.
class PathRouteMatchingTest : public ::testing::Test {
protected:
  // Matching looks at the pattern alone, so a null builder is enough here.
  static PathRoutePtr route(const char* pattern) { return PathRoute::make(pattern, nullptr); }

  // Members are initialised in the order they are declared, so notFound_ and routes_ must stay
  // above parser_, which is built from them.
  PathRoutePtr notFound_ = route("notFound");
  std::vector<PathRoutePtr> routes_ = {
      route("/projects/{project_id}/checkout/credits-success"),
      route("/tauth/callback"),
      route("/projects/{project_id}"),
      route("/projects/{project_id}/{tab}"),
      route("/projects/{project_id}/sessions/{session_id}"),
      route("/projects/{project_id}/rooms/{room_name}"),
      route("/counter"),
      route("/"),
  };
  PathRouteInformationParser parser_{notFound_, routes_};
};

TEST_F(PathRouteMatchingTest, PicksTheFirstRouteThatConsumesTheWholePath) {
  struct Case {
    const char* location;
    const char* pattern;  // "notFound" when nothing matches
    // Values stay percent-encoded, as the matcher sees them; they are not decoded.
    RouteParameters parameters;
  };
  // One trailing "/" or "." may follow a match, but not two: "/counter/" fits and "/counter//"
  // does not. A variable needs at least one character and stops at "/", which rules out
  // "/projects//agents"; ":", "=" and ";" are refused in it too. Paths are encoded before
  // matching, so "@" becomes "%40" and a plain space gives the same "my%20room" as one already
  // encoded. Query and fragment take no part in the match.
  const std::vector<Case> cases = {
      {"/", "/", {}},
      {"/counter", "/counter", {}},
      {"/counter/", "/counter", {}},
      {"/counter.", "/counter", {}},
      {"/counter//", "notFound", {}},
      {"/projects/p1", "/projects/{project_id}", {{"project_id", "p1"}}},
      {"/projects/p1/", "/projects/{project_id}", {{"project_id", "p1"}}},
      // The "." is part of the id: a variable may hold dots.
      {"/projects/p1.", "/projects/{project_id}", {{"project_id", "p1."}}},
      {"/projects/a@b", "/projects/{project_id}", {{"project_id", "a%40b"}}},
      {"/projects/p1/agents", "/projects/{project_id}/{tab}", {{"project_id", "p1"}, {"tab", "agents"}}},
      {"/projects/p1/checkout/credits-success", "/projects/{project_id}/checkout/credits-success",
       {{"project_id", "p1"}}},
      {"/projects/p1/sessions/s-9", "/projects/{project_id}/sessions/{session_id}",
       {{"project_id", "p1"}, {"session_id", "s-9"}}},
      {"/projects/p1/rooms/my%20room", "/projects/{project_id}/rooms/{room_name}",
       {{"project_id", "p1"}, {"room_name", "my%20room"}}},
      {"/projects/p1/rooms/my room", "/projects/{project_id}/rooms/{room_name}",
       {{"project_id", "p1"}, {"room_name", "my%20room"}}},
      {"/projects/p1/rooms/r?p=docs/a.txt#top", "/projects/{project_id}/rooms/{room_name}",
       {{"project_id", "p1"}, {"room_name", "r"}}},
      {"/tauth/callback?code=abc&state=xyz", "/tauth/callback", {}},
      {"/projects/a:b", "notFound", {}},
      {"/projects/a=b", "notFound", {}},
      {"/projects/a;b", "notFound", {}},
      {"/projects//agents", "notFound", {}},
      {"/projects/p1/rooms/r/extra", "notFound", {}},
      {"/elsewhere", "notFound", {}},
      {"", "notFound", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const auto match = parser_.parseRouteInformation(parseLocation(c.location));
    // The first pattern() gives the compiled pattern and the second its source text, so the
    // not-found route can be compared in the same way.
    EXPECT_EQ(match.route->pattern().pattern().toStdString(), c.pattern);
    EXPECT_EQ(match.parameters, c.parameters);
    // The location is kept for a path that matched nothing as well.
    EXPECT_EQ(match.uri, parseLocation(c.location));
  }
}

TEST_F(PathRouteMatchingTest, TheLocationKeepsItsQueryAndItsAt) {
  const auto match = parser_.parseRouteInformation(parseLocation("/projects/a@b?x=1"));
  EXPECT_EQ(match.uri.toString().toStdString(), "/projects/a@b?x=1");
  // The parameter comes from the encoded path and the uri from the original location, so the same
  // "@" reads differently in the two.
  EXPECT_EQ(match.parameter("project_id"), "a%40b");
  // An unknown name gives nullopt, not an empty string, so callers can tell absent from empty.
  EXPECT_EQ(match.parameter("nothing"), std::nullopt);
}

TEST(PathPatternTest, BracesOutsideExpressionsDoNotCompile) {
  // In turn: a stray closing brace, an unclosed one, an empty name, a brace inside an expression,
  // and a closing brace at the very end.
  for (const char* pattern : {"/a}b", "/a{b", "/a{}", "/{a{b}}", "/x/}"}) {
    SCOPED_TRACE(pattern);
    EXPECT_THROW(PathPattern{pattern}, FormatError);
  }
  EXPECT_EQ(PathPattern("/a/{x}-{y}").variables(), (std::vector<std::string>{"x", "y"}));
  // Two variables can share a segment when a literal divides them: here the "-" splits "1-2" into
  // x = 1 and y = 2.
  EXPECT_EQ(PathPattern("/a/{x}-{y}").match("/a/1-2"), (RouteParameters{{"x", "1"}, {"y", "2"}}));
  // Regex characters in literals are plain text.
  EXPECT_EQ(PathPattern("/a.b").match("/aXb"), std::nullopt);
}

TEST(PageKeyTest, PlainRoutesHaveOneKeyEachAndValueKeysCompareByValue) {
  auto a = PathRoute::make("/a", nullptr);
  auto b = PathRoute::make("/b", nullptr);
  PathRouteMatch ma{QUrl("/a"), {}, a, nullptr};
  PathRouteMatch mb{QUrl("/b"), {}, b, nullptr};
  EXPECT_EQ(a->keyFor(ma), a->keyFor(ma));
  // Without a key function the key belongs to the route, so two plain routes differ even though
  // both matches have empty parameters.
  EXPECT_FALSE(a->keyFor(ma) == b->keyFor(mb));
  EXPECT_EQ(PageKey::value(std::nullopt), PageKey::value(std::nullopt));
  EXPECT_EQ(PageKey::value("p"), PageKey::value("p"));
  EXPECT_FALSE(PageKey::value("p") == PageKey::value("q"));
  // A missing parameter is a value of its own: it equals another missing one, but not an empty
  // string.
  EXPECT_FALSE(PageKey::value(std::nullopt) == PageKey::value(""));
}

}  // namespace
}  // namespace tandrel::studio
