/*
 * Pins how API scopes are read from JSON, written in a canonical form and built from presets. Each
 * area of a scope is optional: an absent area stays absent, while a present one, even empty, is
 * written with its defaults filled in. The same table drives the scope and the agent's room grant,
 * so the two forms cannot drift apart unnoticed. Malformed areas raise a TypeError, apart from the
 * dataset area, which has looser rules of its own.
 */
#include "tandrel/specs/api_scope.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Input text and the exact canonical text expected for it, key order included.
struct RoundTrip {
  const char* in;
  const char* out;
};

// Null counts as missing, both for a member, which then takes its default, and when the dataset
// key is chosen: {"dataset": null, "datasets": {...}} goes on to "datasets", but {"dataset": "x",
// "database": {}} stops at "x" and yields no area. An unset "allowed_toolkits" is the exception
// among lists, as it is written as null.
const RoundTrip kRoundTrips[] = {
    {"{}", "{}"},
    // The dataset area: the first of three keys that is not missing decides,
    // and a non-object there leaves the area absent without failing.
    {R"({"dataset": true})", "{}"},
    {R"({"dataset": "x", "database": {}})", "{}"},
    {R"({"database": {"tables": [{"name": "t"}]}})",
     R"({"dataset":{"tables":[{"name":"t","write":false,"read":true,"alter":false}],"list_tables":true}})"},
    {R"({"datasets": {}})", R"({"dataset":{"list_tables":true}})"},
    {R"({"dataset": null, "datasets": {"list_tables": false}})", R"({"dataset":{"list_tables":false}})"},
    {R"({"dataset": {"tables": [{"alter": true, "namespace": ["a", "b"], "name": "t", "write": null}]}})",
     R"({"dataset":{"tables":[{"name":"t","namespace":["a","b"],"write":false,"read":true,"alter":true}],)"
     R"("list_tables":true}})"},
    // Defaults appear explicitly; unset lists are left out, empty ones kept.
    {R"({"memory": {"memories": [{"name": "m"}]}})",
     R"({"memory":{"list":true,"memories":[{"name":"m","permissions":{"create":true,"drop":true,)"
     R"("inspect":true,"query":true,"upsert":true,"ingest":true,"recall":true,"optimize":true}}]}})"},
    {R"({"memory": {"memories": [{"permissions": {"drop": false}, "namespace": ["n"], "name": "m"}]}})",
     R"({"memory":{"list":true,"memories":[{"name":"m","namespace":["n"],"permissions":{"create":true,)"
     R"("drop":false,"inspect":true,"query":true,"upsert":true,"ingest":true,"recall":true,"optimize":true}}]}})"},
    {R"({"storage": {"paths": []}})", R"({"storage":{"paths":[]}})"},
    {R"({"storage": {}})", R"({"storage":{}})"},
    {R"({"sync": {"paths": [{"read_only": true, "path": "/a"}, {"path": "/b"}]}})",
     R"({"sync":{"paths":[{"path":"/a","read_only":true},{"path":"/b","read_only":false}]}})"},
    {R"({"agents": {}})",
     R"({"agents":{"register_agent":true,"register_public_toolkit":true,"register_private_toolkit":true,)"
     R"("call":true,"use_agents":true,"use_tools":true,"allowed_toolkits":null}})"},
    {R"({"agents": {"use_tools": false, "allowed_toolkits": []}})",
     R"({"agents":{"register_agent":true,"register_public_toolkit":true,"register_private_toolkit":true,)"
     R"("call":true,"use_agents":true,"use_tools":false,"allowed_toolkits":[]}})"},
    {R"({"admin": {"anything": [1, 2]}})", R"({"admin":{}})"},
    {R"({"messaging": {"broadcast": null, "send": false}})",
     R"({"messaging":{"broadcast":true,"list":true,"send":false}})"},
    {R"({"queues": {"list": false, "receive": [], "send": ["a"]}})",
     R"({"queues":{"send":["a"],"receive":[],"list":false}})"},
    {R"({"containers": {"run": [], "pull": ["p"]}})",
     R"({"containers":{"logs":true,"pull":["p"],"run":[],"use_containers":true}})"},
    {R"({"secrets": {"request_oauth_token": [{"client_id": "c", "endpoint": "e"}]}})",
     R"({"secrets":{"request_oauth_token":[{"endpoint":"e","client_id":"c"}]}})"},
    // Areas come out in the fixed order; unknown keys disappear.
    {R"({"services": {}, "tunnels": {"ports": ["80"]}, "unknown": 1, "llm": {"models": ["m"]},
        "developer": {}, "livekit": {"breakout_rooms": ["r"]}})",
     R"({"livekit":{"breakout_rooms":["r"]},"developer":{"logs":true},"llm":{"models":["m"]},)"
     R"("tunnels":{"ports":["80"]},"services":{"list":true}})"},
};

// Three checks per row: the canonical text, that reading it again is stable, and that the room
// grant reads the same input alike.
TEST(ApiScope, ReadsAndWritesTheCanonicalForm) {
  for (const auto& c : kRoundTrips) {
    const Json in = Json::parse(c.in);
    const Json scope = ApiScope::fromJson(in).toJson();
    // Compared as text because the order of areas and members is part of the canonical form.
    EXPECT_EQ(json::dump(scope), c.out) << c.in;
    // Reading the canonical form again changes nothing.
    EXPECT_EQ(ApiScope::fromJson(scope).toJson(), scope) << c.in;
    // An agent's room grant is a scope under another name.
    EXPECT_EQ(AgentRoomGrant::fromJson(in).toJson(), scope) << c.in;
  }
}

// Outside the dataset area a non-object is an error and not an absent area, so {"queues": true}
// throws where {"dataset": true} does not. Inside an area nothing is converted: a port must be the
// string "80", not a number, and "yes" is no boolean.
TEST(ApiScope, FailsOnNonObjectAreasMissingNamesAndWrongKinds) {
  const char* failing[] = {
      "[]",
      R"({"queues": true})",
      R"({"livekit": []})",
      R"({"admin": "x"})",
      R"({"services": 1})",
      R"({"dataset": {"tables": [{}]}})",
      R"({"dataset": {"tables": ["t"]}})",
      R"({"dataset": {"list_tables": "yes"}})",
      R"({"memory": {"memories": [{"name": 1}]}})",
      R"({"memory": {"memories": [{"name": "m", "permissions": []}]}})",
      R"({"sync": {"paths": [{"read_only": true}]}})",
      R"({"storage": {"paths": [{"path": "/a", "read_only": "yes"}]}})",
      R"({"secrets": {"request_oauth_token": [{"endpoint": "e"}]}})",
      R"({"agents": {"allowed_toolkits": ["a", 1]}})",
      R"({"messaging": {"send": 1}})",
      R"({"llm": {"models": "m"}})",
      R"({"tunnels": {"ports": [8080]}})",
  };
  for (const char* text : failing) {
    EXPECT_THROW((void)ApiScope::fromJson(Json::parse(text)), TypeError) << text;
  }
}

// Fixes which areas each preset grants. Adding an area to a preset widens what its holders may do,
// so such a change has to show up here.
TEST(ApiScope, PresetsHoldTheirAreasWithDefaults) {
  const std::string full = json::dump(ApiScope::full().toJson());
  // Each of the fifteen areas is present. Those without defaults to fill in are written as empty
  // objects, which still differ from absent areas.
  EXPECT_EQ(full,
            R"({"livekit":{},"queues":{"list":true},"messaging":{"broadcast":true,"list":true,"send":true},)"
            R"("dataset":{"list_tables":true},"memory":{"list":true},"sync":{},"storage":{},)"
            R"("containers":{"logs":true,"use_containers":true},"developer":{"logs":true},)"
            R"("agents":{"register_agent":true,"register_public_toolkit":true,"register_private_toolkit":true,)"
            R"("call":true,"use_agents":true,"use_tools":true,"allowed_toolkits":null},"llm":{},"admin":{},)"
            R"("secrets":{},"tunnels":{},"services":{"list":true}})");

  // Reduces a scope to its area names in written order, each followed by a space, which is why the
  // expected strings end in one.
  auto areas = [](const ApiScope& scope) {
    std::string keys;
    // Kept in a variable because items() refers to the object it is called on; looping over a
    // temporary's items could leave the loop with a dangling reference.
    const Json written = scope.toJson();
    for (const auto& [key, value] : written.items()) keys += key + " ";
    return keys;
  };
  // The user preset leaves out memory, admin and tunnels.
  EXPECT_EQ(areas(ApiScope::userDefault()),
            "livekit queues messaging dataset sync storage containers developer agents llm secrets services ");
  // The agent preset has memory but no secrets, and like the user preset lacks admin and tunnels.
  EXPECT_EQ(areas(ApiScope::agentDefault()),
            "livekit queues messaging dataset memory sync storage containers developer agents llm services ");

  // Each call builds a new scope; the three presets differ.
  ApiScope first = ApiScope::full();
  const ApiScope second = ApiScope::full();
  EXPECT_EQ(first.toJson(), second.toJson());
  // Removing an area from one scope must not show in the next full() call, which would happen if
  // the calls shared state.
  first.admin.reset();
  EXPECT_NE(first.toJson(), ApiScope::full().toJson());
  EXPECT_NE(ApiScope::userDefault().toJson(), ApiScope::agentDefault().toJson());
  EXPECT_NE(ApiScope::userDefault().toJson(), ApiScope::full().toJson());
}

TEST(ApiScope, AgentRoomGrantHoldsTheSameGrants) {
  ApiScope scope = ApiScope::agentDefault();
  // Replaces the preset's storage area with a specific path, so a grant that was merely built from
  // defaults would not match.
  scope.storage = StorageGrant{.paths = std::vector<StoragePathGrant>{{.path = "/x", .readOnly = true}}};
  const AgentRoomGrant grant = AgentRoomGrant::fromApiScope(scope);
  // Compared as an ApiScope, so the check covers the typed grants themselves; the next line covers
  // what is written.
  EXPECT_EQ(static_cast<const ApiScope&>(grant), scope);
  EXPECT_EQ(grant.toJson(), scope.toJson());
}

}  // namespace
}  // namespace tandrel
