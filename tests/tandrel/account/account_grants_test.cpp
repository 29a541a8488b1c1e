// Room grants, agent room grants and agent grants.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using GrantsTest = AccountClientTest;

// Served inside grants as the room record. It has no metadata or annotations, so the agent room
// grant row can show that both read back as empty objects. Its name, lab, is what roomGrants
// prints.
const std::string kRoom = R"({"id":"r1","name":"lab"})";
// Has no configuration, and the rows that dump the agent expect "configuration":{} in its place.
// They also expect name ahead of id, although id comes first here.
const std::string kAgent = R"({"id":"a1","name":"bot"})";

// Flattens grants to text that a row can match: one grant of room lab to user u1 gives "lab/u1 ",
// and an empty list gives an empty string. Permissions are not printed, so a row using this shows
// that a grant was read, not what its permissions hold.
std::string roomGrants(const std::vector<ProjectRoomGrant>& grants) {
  std::string out;
  // The space stays after the last grant too, so expected texts end in "lab/u1 " and a total
  // appended later needs no separator of its own.
  for (const auto& g : grants) out += g.room.name + "/" + g.userId + " ";
  return out;
}

// Rows that send a body expect kText as the request's content type, and rows without one expect
// kJson. The refused rows answer with the body x, which is not JSON although labelled so, and
// expect it back word for word in the message, so the error path must not depend on parsing it.
TEST_F(GrantsTest, RoomGrants) {
  const ApiScope scope = ApiScope::userDefault();
  // The same dump goes into the served grant and into the expected request bodies, so the rows
  // hold whatever the default scope contains.
  const std::string permissions = scope.toJson().dump();
  // Complete grant for the rows that must succeed. The bad grant row builds its own text without
  // user_id and expects TypeError for the whole page, not a page with that grant left out.
  const std::string grant = R"({"room":)" + kRoom + R"(,"user_id":"u1","permissions":)" + permissions + "}";
  // An absent filter and an empty one are different requests here: std::nullopt adds nothing to
  // the query, while "" adds a bare &filter without an equals sign. The optional keeps the two
  // apart on their way into the call.
  const auto page = [](std::optional<std::string> filter) {
    // The filter is captured by copy because the returned lambda is stored in a row and runs
    // inside checkRows, after the parameter of page is gone.
    return [filter](const Tandrel& c) {
      return c.listRoomGrantsByUserPage("p", "me", 25, 50, filter).then([](const RoomGrantsPage& p) {
        // The first row serves the item "x", one grant and the total 2.7, and expects "lab/u1 2":
        // the item that is not an object is dropped and the fraction is cut off. With "total":true
        // and no list the text is just "0".
        return roomGrants(p.roomGrants) + std::to_string(p.total);
      });
    };
  };
  // The call passes no paging values, so limit=1000 and offset=0 in the expected targets come from
  // the client. The room name has to arrive in the path as my%20lab.
  const auto byRoom = [](const Tandrel& c) { return c.listRoomGrantsByRoom("p", "my lab").then(roomGrants); };
  // Ids are escaped as single path segments: u 1 becomes u%201 and r/1 becomes r%2F1, since a bare
  // slash would split the segment. The update row carries its ids in the body and expects the
  // fixed word unused at the end of the path. The create row answers 201 with an empty body and
  // still expects success, so that body must not be parsed.
  checkRows({
      {"listRoomGrantsByUserPage", page(std::nullopt), "GET",
       "/accounts/projects/p/room-grants/by-user/me?limit=25&offset=50&order_by=room_name", "", kJson,
       {200, kJson, R"({"room_grants":["x",)" + grant + R"(],"total":2.7})"}, "ok: lab/u1 2"},
      {"listRoomGrantsByUserPage empty filter", page(""), "GET",
       "/accounts/projects/p/room-grants/by-user/me?limit=25&offset=50&order_by=room_name&filter", "", kJson,
       {200, kJson, R"({"total":true})"}, "ok: 0"},
      {"listRoomGrantsByUserPage bad grant", page(std::nullopt), "GET",
       "/accounts/projects/p/room-grants/by-user/me?limit=25&offset=50&order_by=room_name", "", kJson,
       {200, kJson, R"({"room_grants":[{"room":)" + kRoom + R"(,"permissions":{}}]})"}, "TypeError"},
      {"listRoomGrantsByUserPage refused", page(std::nullopt), "GET",
       "/accounts/projects/p/room-grants/by-user/me?limit=25&offset=50&order_by=room_name", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list room grants by user. Status code: 400, body: x"},
      {"listRoomGrantsByUser", [](const Tandrel& c) { return c.listRoomGrantsByUser("p", "u 1", 500).then(roomGrants); },
       "GET", "/accounts/projects/p/room-grants/by-user/u%201?limit=500&offset=0&order_by=room_name", "", kJson,
       {200, kJson, R"({"room_grants":[)" + grant + "]}"}, "ok: lab/u1 "},
      {"listRoomGrantsByRoom", byRoom, "GET",
       "/accounts/projects/p/room-grants/by-room/my%20lab?limit=1000&offset=0&order_by=user_id", "", kJson,
       {200, kJson, R"({"room_grants":["s",)" + grant + "]}"}, "ok: lab/u1 "},
      {"listRoomGrantsByRoom empty", byRoom, "GET",
       "/accounts/projects/p/room-grants/by-room/my%20lab?limit=1000&offset=0&order_by=user_id", "", kJson,
       {200, kJson, "{}"}, "ok: "},
      {"listRoomGrantsByRoom not an object", byRoom, "GET",
       "/accounts/projects/p/room-grants/by-room/my%20lab?limit=1000&offset=0&order_by=user_id", "", kJson,
       {200, kJson, "[]"}, "TypeError"},
      {"listRoomGrantsByRoom refused", byRoom, "GET",
       "/accounts/projects/p/room-grants/by-room/my%20lab?limit=1000&offset=0&order_by=user_id", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list room grants by room. Status code: 400, body: x"},
      {"createRoomGrant", [scope](const Tandrel& c) { return c.createRoomGrant("p", "r1", "u1", scope).then(done); },
       "POST", "/accounts/projects/p/room-grants", R"({"room_id":"r1","user_id":"u1","permissions":)" + permissions + "}",
       kText, {201, kJson, ""}, "ok: done"},
      {"createRoomGrant refused", [scope](const Tandrel& c) { return c.createRoomGrant("p", "r1", "u1", scope).then(done); },
       "POST", "/accounts/projects/p/room-grants", R"({"room_id":"r1","user_id":"u1","permissions":)" + permissions + "}",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create room grant. Status code: 400, body: x"},
      {"createRoomGrantByEmail", [scope](const Tandrel& c) {
         // Inviting by email uses the same endpoint as createRoomGrant, but the body holds email
         // in place of user_id and adds invite_redirect_url.
         return c.createRoomGrantByEmail("p", "r1", "a@b.c", scope, QUrl("https://s.example/i")).then(done);
       },
       "POST", "/accounts/projects/p/room-grants",
       R"({"room_id":"r1","email":"a@b.c","permissions":)" + permissions + R"(,"invite_redirect_url":"https://s.example/i"})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create room grant. Status code: 400, body: x"},
      {"updateRoomGrant", [scope](const Tandrel& c) { return c.updateRoomGrant("p", "r1", "u1", scope).then(done); },
       "PUT", "/accounts/projects/p/room-grants/unused",
       R"({"room_id":"r1","user_id":"u1","permissions":)" + permissions + "}", kText, {400, kJson, "x"},
       "Tandrel: Failed to update room grant. Status code: 400, body: x"},
      {"deleteRoomGrant", [](const Tandrel& c) { return c.deleteRoomGrant("p", "r/1", "u 1").then(done); },
       "DELETE", "/accounts/projects/p/room-grants/r%2F1/u%201", "", kJson, {200, kJson, ""}, "ok: done"},
      {"deleteRoomGrant refused", [](const Tandrel& c) { return c.deleteRoomGrant("p", "r", "u").then(done); },
       "DELETE", "/accounts/projects/p/room-grants/r/u", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete room grant. Status code: 400, body: x"},
  });
}

TEST_F(GrantsTest, AgentGrants) {
  const auto agentRoomGrants = [](const Tandrel& c) {
    return c.listAgentRoomGrantsByRoom("p", "lab").then([](const std::vector<ProjectAgentRoomGrant>& grants) {
      Json list = Json::array();
      // toJson writes the whole record, so fields missing from the answer show up as their
      // defaults, such as "annotations":{} for the room.
      for (const auto& g : grants) list.push_back(g.toJson());
      return list.dump();
    });
  };
  const auto agentGrantsPage = [](const Tandrel& c) {
    // Dumps the page as a whole, which puts the total into the compared text: the string "3" in
    // the answer must come out as the number 3.
    return c.listAgentGrantsByUserPage("p", 10, 0).then([](const AgentGrantsPage& p) { return p.toJson().dump(); });
  };
  // Agent room grants carry an AgentRoomGrant, not an ApiScope, so the default agent scope is
  // converted before it is passed to the create and update calls.
  const AgentRoomGrant roomGrant = AgentRoomGrant::fromApiScope(ApiScope::agentDefault());
  const std::string roomPermissions = roomGrant.toJson().dump();
  // The text expected when a served grant has no permissions at all: it must read the same as
  // permissions given as an empty object.
  const std::string noAreas = AgentRoomGrant::fromJson(Json::object()).toJson().dump();
  // A grant without its agent fails the whole list with TypeError, while the stray item 1 is
  // skipped. Admin rights need a real boolean: "admin":"true" and missing permissions both read as
  // false, and true alone reads as true. The agent room grant update puts the escaped agent id in
  // the path and the raw one in the body, whereas updateAgentGrant ends its path in unused.
  checkRows({
      {"listAgentRoomGrantsByRoom", agentRoomGrants, "GET",
       "/accounts/projects/p/agent-room-grants/by-room/lab?limit=1000&offset=0&order_by=agent_name", "", kJson,
       {200, kJson, R"({"agent_room_grants":[1,{"agent":)" + kAgent + R"(,"room":)" + kRoom + "}]}"},
       R"(ok: [{"agent":{"name":"bot","id":"a1","configuration":{}},"room":{"name":"lab","id":"r1","metadata":{},"annotations":{}},"permissions":)" +
           noAreas + "}]"},
      {"listAgentRoomGrantsByRoom without agent", agentRoomGrants, "GET",
       "/accounts/projects/p/agent-room-grants/by-room/lab?limit=1000&offset=0&order_by=agent_name", "", kJson,
       {200, kJson, R"({"agent_room_grants":[{"room":)" + kRoom + "}]}"}, "TypeError"},
      {"listAgentRoomGrantsByRoom refused", agentRoomGrants, "GET",
       "/accounts/projects/p/agent-room-grants/by-room/lab?limit=1000&offset=0&order_by=agent_name", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list agent room grants by room. Status code: 400, body: x"},
      {"createAgentRoomGrant", [roomGrant](const Tandrel& c) { return c.createAgentRoomGrant("p", "a1", "r1", roomGrant).then(done); },
       "POST", "/accounts/projects/p/agent-room-grants",
       R"({"agent_id":"a1","room_id":"r1","permissions":)" + roomPermissions + "}", kText, {400, kJson, "x"},
       "Tandrel: Failed to create agent room grant. Status code: 400, body: x"},
      {"updateAgentRoomGrant", [roomGrant](const Tandrel& c) { return c.updateAgentRoomGrant("p", "a 1", "r1", roomGrant).then(done); },
       "PUT", "/accounts/projects/p/agent-room-grants/a%201",
       R"({"agent_id":"a 1","room_id":"r1","permissions":)" + roomPermissions + "}", kText, {400, kJson, "x"},
       "Tandrel: Failed to update agent room grant. Status code: 400, body: x"},
      {"deleteAgentRoomGrant", [](const Tandrel& c) { return c.deleteAgentRoomGrant("p", "a1", "r1").then(done); },
       "DELETE", "/accounts/projects/p/agent-room-grants/a1/r1", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete agent room grant. Status code: 400, body: x"},
      {"listAgentGrantsByUserPage", agentGrantsPage, "GET",
       "/accounts/projects/p/agent-grants/by-user/me?limit=10&offset=0&order_by=agent_name", "", kJson,
       {200, kJson, R"({"agent_grants":[{"agent":)" + kAgent + R"(,"user_id":"u","permissions":{"admin":"true"}},)"
                    R"({"agent":)" + kAgent + R"(,"user_id":"v","permissions":{"admin":true}},)"
                    R"({"agent":)" + kAgent + R"(,"user_id":"w"}],"total":"3"})"},
       R"(ok: {"agent_grants":[{"agent":{"name":"bot","id":"a1","configuration":{}},"user_id":"u","permissions":{"admin":false}},)"
       R"({"agent":{"name":"bot","id":"a1","configuration":{}},"user_id":"v","permissions":{"admin":true}},)"
       R"({"agent":{"name":"bot","id":"a1","configuration":{}},"user_id":"w","permissions":{"admin":false}}],"total":3})"},
      {"listAgentGrantsByUserPage filter", [](const Tandrel& c) {
         // The answer is a 400, so the expected text comes from the failure. The continuation is
         // there to turn the page future into the string future that a Call must return.
         return c.listAgentGrantsByUserPage("p", 10, 0, std::string("b")).then([](const AgentGrantsPage&) { return done(); });
       },
       "GET", "/accounts/projects/p/agent-grants/by-user/me?limit=10&offset=0&order_by=agent_name&filter=b", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list agent grants by user. Status code: 400, body: x"},
      {"createAgentGrantByEmail", [](const Tandrel& c) { return c.createAgentGrantByEmail("p", "a1", "a@b.c").then(done); },
       "POST", "/accounts/projects/p/agent-grants", R"({"agent_id":"a1","email":"a@b.c","permissions":{"admin":false}})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to create agent grant. Status code: 400, body: x"},
      {"updateAgentGrant", [](const Tandrel& c) { return c.updateAgentGrant("p", "a1", "u1", ManagedAgentGrant{true}).then(done); },
       "PUT", "/accounts/projects/p/agent-grants/unused", R"({"agent_id":"a1","user_id":"u1","permissions":{"admin":true}})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to update agent grant. Status code: 400, body: x"},
      {"deleteAgentGrant", [](const Tandrel& c) { return c.deleteAgentGrant("p", "a1", "u1").then(done); },
       "DELETE", "/accounts/projects/p/agent-grants/a1/u1", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete agent grant. Status code: 400, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
