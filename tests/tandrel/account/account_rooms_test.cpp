// Rooms and connections.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using RoomsTest = AccountClientTest;

// Answer body for the rows that return a room. Its keys run id, name, while the expected outcomes
// run name, id, so a match shows that the body was parsed into a Room and written out again, not
// passed through.
const std::string kRoomsRoom = R"({"id":"r1","name":"lab","metadata":{"a":1},"annotations":{"k":"v"}})";

// Shared last step for getRoom and createRoom. Outcomes are compared as text, so both the key
// order and the compact spacing of the dump count.
auto roomJson(const Room& r) { return r.toJson().dump(); }

// Each row gives a label, a call, the expected method, target and request body, a kJson or kText
// constant, the canned answer and the expected outcome. The constant is kJson where the expected
// body is empty and kText where there is one. A 404 on getRoom becomes NotFound and a 409 on
// createRoom becomes NameInUse; the other refusals carry the status code and body in their
// message.
TEST_F(RoomsTest, Operations) {
  // A map that is present but empty. Passing it must put "permissions":{} in the body, while the
  // row that creates a room with only a name expects no permissions key at all, so empty and
  // absent have to stay distinct.
  const std::map<std::string, ApiScope> noPermissions;
  // The first listing row packs several reading rules into one answer: the non-object entry "x" is
  // skipped, absent or null metadata and annotations become {}, and a total of 7.9 is cut to 7. A
  // null rooms list gives an empty page with total 0. An empty filter string is still sent, as a
  // bare filter key without an equals sign, while an omitted filter adds nothing to the query.
  checkRows({
      {"listRoomsPage without filter", [](const Tandrel& c) { return c.listRoomsPage("p", 5, 10).then([](const RoomsPage& p) { return p.toJson().dump(); }); },
       "GET", "/accounts/projects/p/rooms?limit=5&offset=10&order_by=room_name", "", kJson,
       {200, kJson, R"({"rooms":["x",{"id":"1","name":"a"},{"id":"2","name":"b","metadata":null,"annotations":null}],"total":7.9})"},
       R"(ok: {"rooms":[{"name":"a","id":"1","metadata":{},"annotations":{}},{"name":"b","id":"2","metadata":{},"annotations":{}}],"total":7})"},
      {"listRoomsPage empty filter", [](const Tandrel& c) { return c.listRoomsPage("p", 5, 0, std::string()).then([](const RoomsPage& p) { return p.toJson().dump(); }); },
       "GET", "/accounts/projects/p/rooms?limit=5&offset=0&order_by=room_name&filter", "", kJson,
       {200, kJson, R"({"rooms":null})"}, R"(ok: {"rooms":[],"total":0})"},
      {"listRoomsPage refused", [](const Tandrel& c) { return c.listRoomsPage("p", 5, 0).then([](const RoomsPage&) { return done(); }); },
       "GET", "/accounts/projects/p/rooms?limit=5&offset=0&order_by=room_name", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list rooms. Status code: 400, body: x"},
      {"getRoom", [](const Tandrel& c) { return c.getRoom("p", "lab 1").then(roomJson); },
       "GET", "/accounts/projects/p/rooms/lab%201", "", kJson, {200, kJson, kRoomsRoom},
       R"(ok: {"name":"lab","id":"r1","metadata":{"a":1},"annotations":{"k":"v"}})"},
      {"getRoom not found", [](const Tandrel& c) { return c.getRoom("p", "x").then(roomJson); },
       "GET", "/accounts/projects/p/rooms/x", "", kJson, {404, kJson, "gone"}, "NotFound: room not found"},
      {"getRoom refused", [](const Tandrel& c) { return c.getRoom("p", "x").then(roomJson); },
       "GET", "/accounts/projects/p/rooms/x", "", kJson, {500, kJson, "e"}, "Tandrel: Failed to get room. Status code: 500, body: e"},
      {"getRoom bad annotations", [](const Tandrel& c) { return c.getRoom("p", "x").then(roomJson); },
       "GET", "/accounts/projects/p/rooms/x", "", kJson, {200, kJson, R"({"id":"1","name":"a","annotations":{"k":1}})"}, "TypeError"},
      {"createRoom with only a name", [](const Tandrel& c) { return c.createRoom("p", "lab").then(roomJson); },
       "POST", "/accounts/projects/p/rooms", R"({"name":"lab","if_not_exists":false})", kText, {200, kJson, kRoomsRoom},
       R"(ok: {"name":"lab","id":"r1","metadata":{"a":1},"annotations":{"k":"v"}})"},
      {"createRoom with everything", [noPermissions](const Tandrel& c) {
         // Creation drops null metadata members, so {"a":null,"b":1} is sent as {"b":1}. The
         // updateRoom rows expect the opposite: {"a":null} goes out unchanged, and metadata or
         // annotations given as nullopt are sent as explicit nulls instead of being left out.
         return c.createRoom("p", "lab", true, Json::parse(R"({"a":null,"b":1})"), TextMap{{"k", "v"}}, noPermissions).then(roomJson);
       },
       "POST", "/accounts/projects/p/rooms",
       R"({"name":"lab","if_not_exists":true,"metadata":{"b":1},"annotations":{"k":"v"},"permissions":{}})", kText,
       {201, kJson, kRoomsRoom}, R"(ok: {"name":"lab","id":"r1","metadata":{"a":1},"annotations":{"k":"v"}})"},
      {"createRoom name in use", [](const Tandrel& c) { return c.createRoom("p", "lab").then(roomJson); },
       "POST", "/accounts/projects/p/rooms", R"({"name":"lab","if_not_exists":false})", kText, {409, kJson, "taken"},
       "NameInUse: The room name is already in use"},
      {"createRoom refused", [](const Tandrel& c) { return c.createRoom("p", "lab").then(roomJson); },
       "POST", "/accounts/projects/p/rooms", R"({"name":"lab","if_not_exists":false})", kText, {400, kJson, "bad"},
       "Tandrel: Failed to create room. Status code: 400, body: bad"},
      {"updateRoom", [](const Tandrel& c) { return c.updateRoom("p", "old name", "new", std::nullopt, std::nullopt).then(done); },
       "PUT", "/accounts/projects/p/rooms/old%20name", R"({"name":"new","metadata":null,"annotations":null})", kText,
       {200, kJson, "{}"}, "ok: done"},
      {"updateRoom keeps nulls inside", [](const Tandrel& c) { return c.updateRoom("p", "r", "r", Json::parse(R"({"a":null})"), TextMap{}).then(done); },
       "PUT", "/accounts/projects/p/rooms/r", R"({"name":"r","metadata":{"a":null},"annotations":{}})", kText,
       {500, kJson, "x"}, "Tandrel: Failed to update room. Status code: 500, body: x"},
      {"deleteRoom", [](const Tandrel& c) { return c.deleteRoom("p", "r").then(done); },
       "DELETE", "/accounts/projects/p/rooms/r", "", kJson, {204, "", ""}, "ok: done"},
      {"deleteRoom refused", [](const Tandrel& c) { return c.deleteRoom("p", "r").then(done); },
       "DELETE", "/accounts/projects/p/rooms/r", "", kJson, {403, "", "x"}, "Tandrel: Failed to delete room. Status code: 403, body: x"},
  });
}

// Checks the connect calls for rooms and agents, which post to a connect path and turn the answer
// into a token, a project id and a parsed URL.
TEST_F(RoomsTest, Connections) {
  // Builds the call for one row, so that rows differ only in the optional client. With nullopt the
  // body must still hold the key, as "client":null.
  const auto room = [](std::optional<std::string> client) {
    // The client is captured by value because the returned lambda runs after this factory call has
    // ended; a reference to the parameter would dangle by then.
    return [client](const Tandrel& c) {
      return c.connectRoom("p", "my room", client).then([](const RoomConnectionInfo& i) {
        // The encoded form keeps the space in the path as %20, so the outcome can be compared with
        // the URL exactly as the answer spelled it.
        return i.jwt + " " + i.projectId + " " + i.roomUrl.toEncoded().toStdString();
      });
    };
  };
  // Needs no factory, since the agent rows all make the same call and differ only in the answer.
  // Its expected request body is an empty object.
  const auto agent = [](const Tandrel& c) {
    return c.connectAgent("p", "bot").then([](const AgentConnectionInfo& i) {
      return i.jwt + " " + i.projectId + " " + i.agentUrl.toEncoded().toStdString();
    });
  };
  // Holds room_name although the outcome text does not print it: the row whose answer lacks that
  // key expects a TypeError, so the field is required.
  const std::string roomAnswer = R"({"jwt":"t","room_name":"my room","project_id":"p","room_url":"wss://r.example/rooms/my%20room"})";
  // A malformed answer fails even with status 200: a missing field gives TypeError, and a URL with
  // a space in its host gives FormatError. A 404 becomes NotFound with a message that names the
  // kind of thing sought, while 429 and 500 keep the general form with status and body.
  checkRows({
      {"connectRoom without client", room(std::nullopt), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":null})", kText, {200, kJson, roomAnswer}, "ok: t p wss://r.example/rooms/my%20room"},
      {"connectRoom with client", room("tandrel.studio"), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":"tandrel.studio"})", kText, {200, kJson, roomAnswer}, "ok: t p wss://r.example/rooms/my%20room"},
      {"connectRoom not found", room(std::nullopt), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":null})", kText, {404, kJson, "x"}, "NotFound: Room not found"},
      {"connectRoom refused", room(std::nullopt), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":null})", kText, {429, kJson, "slow"}, "Tandrel: Failed to connect room. Status code: 429, body: slow"},
      {"connectRoom without room_name", room(std::nullopt), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":null})", kText, {200, kJson, R"({"jwt":"t","project_id":"p","room_url":"wss://r"})"}, "TypeError"},
      {"connectRoom bad url", room(std::nullopt), "POST", "/accounts/projects/p/rooms/my%20room/connect",
       R"({"client":null})", kText, {200, kJson, R"({"jwt":"t","room_name":"r","project_id":"p","room_url":"ws://a b"})"}, "FormatError"},
      {"connectAgent", agent, "POST", "/accounts/projects/p/agents/bot/connect", "{}", kText,
       {200, kJson, R"({"jwt":"a","agent_name":"bot","project_id":"p","agent_url":"wss://a.example/x"})"}, "ok: a p wss://a.example/x"},
      {"connectAgent not found", agent, "POST", "/accounts/projects/p/agents/bot/connect", "{}", kText,
       {404, kJson, "x"}, "NotFound: Agent not found"},
      {"connectAgent refused", agent, "POST", "/accounts/projects/p/agents/bot/connect", "{}", kText,
       {500, kJson, "x"}, "Tandrel: Failed to connect agent. Status code: 500, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
