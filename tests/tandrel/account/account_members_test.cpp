// Members and managed agents.

#include "account_fixture.h"

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"

namespace tandrel::testing {
namespace {

using MembersTest = AccountClientTest;


// For the page type whose users are plain JSON values: they are dumped as they are, with no record
// type in between. An empty list with total 2 gives "[] 2", which shows that the total is taken
// from the answer and not counted from the list.
std::string agentMembersText(const ProjectMembersPage& page) { return Json(page.users).dump() + " " + std::to_string(page.total); }

// Writes members through toJson, which leaves out fields the answer did not have: a user served as
// {"id":"u"} prints as just that, with no null or false filled in. The tree comparison further
// down uses this same text for both of its readings.
std::string membersText(const ProjectMemberPage& page) {
  Json members = Json::array();
  for (const auto& member : page.members) members.push_back(member.toJson());
  // The total comes last after a space, so one member and a total of 3 give [{"id":"u"}] 3.
  return members.dump() + " " + std::to_string(page.total);
}

TEST_F(MembersTest, Members) {
  // std::nullopt and a filter of blanks must give the same target, without a filter parameter. A
  // filter with any other text is sent untrimmed, so " ann " becomes filter=+ann+.
  const auto page = [](std::optional<std::string> filter) {
    // The copy of the filter lives in the stored call, which checkRows runs later. The fixed 20
    // and 40 are the count and offset seen in the targets.
    return [filter](const Tandrel& c) { return c.getUsersInProjectPage("p", 20, 40, filter).then(membersText); };
  };
  // The item "x" in the users list is skipped and the string total "3" reads as 3. For updateUser
  // the five flags follow the order of the body: admin, developer, create rooms, create agents,
  // use the LLM proxy. Its good answer is an empty body, so success there must not depend on
  // parsing one.
  checkRows({
      {"getUsersInProjectPage", page(std::nullopt), "GET", "/accounts/projects/p/users?count=20&offset=40", "", kJson,
       {200, kJson, R"({"users":[{"id":"u"},"x"],"total":"3"})"}, R"(ok: [{"id":"u"}] 3)"},
      {"getUsersInProjectPage blank filter", page("  \t"), "GET", "/accounts/projects/p/users?count=20&offset=40", "",
       kJson, {200, kJson, R"({})"}, "ok: [] 0"},
      {"getUsersInProjectPage filter kept untrimmed", page(" ann "), "GET",
       "/accounts/projects/p/users?count=20&offset=40&filter=+ann+", "", kJson, {200, kJson, R"({})"}, "ok: [] 0"},
      {"getUsersInProjectPage refused", page(std::nullopt), "GET", "/accounts/projects/p/users?count=20&offset=40", "",
       kJson, {500, kJson, "x"}, "Tandrel: Failed to get users in project. Status code: 500, body: x"},
      {"getUsersInProject", [](const Tandrel& c) {
         // getUsersInProject returns the members without a total, so the describer puts 0 in its
         // place. The 0 in the expected text is that filler, not a reading of the served 900. The
         // unknown field x is lost because the record does not keep it.
         return c.getUsersInProject("p").then([](const std::vector<ProjectMember>& l) { return membersText({l, 0}); });
       },
       "GET", "/accounts/projects/p/users?count=100&offset=0", "", kJson, {200, kJson, R"({"users":[{"id":"a","x":1}],"total":900})"},
       R"(ok: [{"id":"a"}] 0)"},
      {"addUserToProjectByEmail", [](const Tandrel& c) {
         // The project id is sent twice, escaped as p%20q in the path and unchanged as "p q" in
         // the body. The redirect URL keeps its query as written.
         return c.addUserToProjectByEmail("p q", "a@b.c", QUrl("https://studio.example/invite?x=1")).then(dumpJson);
       },
       "POST", "/accounts/projects/p%20q/users",
       R"({"project_id":"p q","email":"a@b.c","invite_redirect_url":"https://studio.example/invite?x=1"})", kText,
       {200, kJson, R"({"ok":true})"}, R"(ok: {"ok":true})"},
      {"addUserToProjectByEmail refused", [](const Tandrel& c) {
         return c.addUserToProjectByEmail("p", "a", QUrl("https://s")).then(dumpJson);
       },
       "POST", "/accounts/projects/p/users", R"({"project_id":"p","email":"a","invite_redirect_url":"https://s"})",
       kText, {400, kJson, "x"}, "Tandrel: Failed to add user to project. Status code: 400, body: x"},
      {"updateUser", [](const Tandrel& c) { return c.updateUser("p", "u/1", true, false, true, false, true).then(done); },
       "PUT", "/accounts/projects/p/users/u%2F1",
       R"({"is_admin":true,"is_developer":false,"can_create_rooms":true,"can_create_agents":false,"can_use_llm_proxy":true})",
       kText, {200, kJson, ""}, "ok: done"},
      {"updateUser refused", [](const Tandrel& c) { return c.updateUser("p", "u", false, false, false, false, false).then(done); },
       "PUT", "/accounts/projects/p/users/u",
       R"({"is_admin":false,"is_developer":false,"can_create_rooms":false,"can_create_agents":false,"can_use_llm_proxy":false})",
       kText, {403, kJson, "x"}, "Tandrel: Failed to update user. Status code: 403, body: x"},
      {"removeUserFromProject", [](const Tandrel& c) { return c.removeUserFromProject("p", "u").then(dumpJson); },
       "DELETE", "/accounts/projects/p/users/u", "", kJson, {200, kJson, "{}"}, "ok: {}"},
      {"removeUserFromProject refused", [](const Tandrel& c) { return c.removeUserFromProject("p", "u").then(dumpJson); },
       "DELETE", "/accounts/projects/p/users/u", "", kJson, {404, kJson, "x"},
       "Tandrel: Failed to remove user from project. Status code: 404, body: x"},
      {"listAgentMembersByAgent", [](const Tandrel& c) { return c.listAgentMembersByAgent("p", "bot 1").then(agentMembersText); },
       "GET", "/accounts/projects/p/members/by-agent/bot%201?limit=500&offset=0", "", kJson,
       {200, kJson, R"({"users":[],"total":2})"}, "ok: [] 2"},
      {"listAgentMembersByAgent refused", [](const Tandrel& c) { return c.listAgentMembersByAgent("p", "b").then(agentMembersText); },
       "GET", "/accounts/projects/p/members/by-agent/b?limit=500&offset=0", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list agent members. Status code: 400, body: x"},
  });
}

TEST_F(MembersTest, ManagedAgents) {
  // Served by the rows that expect one agent back. Its configuration is not empty, so the expected
  // {"k":1} shows that the content is carried over and not replaced by the default {}.
  const std::string agent = R"({"id":"a1","name":"bot","configuration":{"k":1}})";
  // Rows capture this describer by copy, since their calls are stored and run later inside
  // checkRows.
  const auto agentJson = [](const ManagedAgent& a) { return a.toJson().dump(); };
  // Here an empty filter does reach the query, as a bare &filter, unlike the blank filter of the
  // member list. Two statuses have kinds of their own: 404 on getAgent gives NotFound and 409 on
  // createAgent gives NameInUse, both with fixed messages that leave out the body. Other refusals
  // keep the general text with status and body. listAgents expects a single request with
  // limit=1000, even though the answer reports a total of 5000.
  checkRows({
      {"listAgentsPage", [](const Tandrel& c) { return c.listAgentsPage("p", 10, 0).then([](const AgentsPage& p) { return p.toJson().dump(); }); },
       "GET", "/accounts/projects/p/agents?limit=10&offset=0&order_by=agent_name", "", kJson,
       {200, kJson, R"({"agents":[{"id":"1","name":"a","configuration":null},2],"total":1})"},
       R"(ok: {"agents":[{"name":"a","id":"1","configuration":{}}],"total":1})"},
      {"listAgentsPage empty filter", [](const Tandrel& c) { return c.listAgentsPage("p", 10, 0, std::string()).then([](const AgentsPage& p) { return p.toJson().dump(); }); },
       "GET", "/accounts/projects/p/agents?limit=10&offset=0&order_by=agent_name&filter", "", kJson,
       {200, kJson, R"({})"}, R"(ok: {"agents":[],"total":0})"},
      {"listAgentsPage refused", [](const Tandrel& c) { return c.listAgentsPage("p", 10, 0).then([](const AgentsPage&) { return done(); }); },
       "GET", "/accounts/projects/p/agents?limit=10&offset=0&order_by=agent_name", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to list agents. Status code: 500, body: x"},
      {"listAgents", [](const Tandrel& c) { return c.listAgents("p").then(dumpRecords<ManagedAgent>); },
       "GET", "/accounts/projects/p/agents?limit=1000&offset=0&order_by=agent_name", "", kJson,
       {200, kJson, R"({"agents":[{"id":"1","name":"a"}],"total":5000})"},
       R"(ok: [{"name":"a","id":"1","configuration":{}}])"},
      {"getAgent", [agentJson](const Tandrel& c) { return c.getAgent("p", "bot").then(agentJson); },
       "GET", "/accounts/projects/p/agents/bot", "", kJson, {200, kJson, agent},
       R"(ok: {"name":"bot","id":"a1","configuration":{"k":1}})"},
      {"getAgent not found", [agentJson](const Tandrel& c) { return c.getAgent("p", "bot").then(agentJson); },
       "GET", "/accounts/projects/p/agents/bot", "", kJson, {404, kJson, "x"}, "NotFound: agent not found"},
      {"getAgent refused", [agentJson](const Tandrel& c) { return c.getAgent("p", "bot").then(agentJson); },
       "GET", "/accounts/projects/p/agents/bot", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to get agent. Status code: 500, body: x"},
      {"createAgent", [agentJson](const Tandrel& c) {
         // Nulls are removed from the configuration at every depth shown, in objects and in lists:
         // "spec":{"a":null,"b":[null,1]} must be sent as "spec":{"b":[1]}. updateAgent does the
         // same, sending {"a":null,"b":2} as {"b":2}. The last argument maps user ids to their
         // grants.
         return c.createAgent("p", Json::parse(R"({"name":"bot","spec":{"a":null,"b":[null,1]}})"),
                              {{"u1", ManagedAgentGrant{true}}})
             .then(agentJson);
       },
       "POST", "/accounts/projects/p/agents",
       R"({"configuration":{"name":"bot","spec":{"b":[1]}},"if_not_exists":false,"permissions":{"u1":{"admin":true}}})",
       kText, {200, kJson, agent}, R"(ok: {"name":"bot","id":"a1","configuration":{"k":1}})"},
      {"createAgent name in use", [agentJson](const Tandrel& c) { return c.createAgent("p", Json::object(), {}).then(agentJson); },
       "POST", "/accounts/projects/p/agents", R"({"configuration":{},"if_not_exists":false,"permissions":{}})", kText,
       {409, kJson, "x"}, "NameInUse: The agent name is already in use"},
      {"createAgent refused", [agentJson](const Tandrel& c) { return c.createAgent("p", Json::object(), {}).then(agentJson); },
       "POST", "/accounts/projects/p/agents", R"({"configuration":{},"if_not_exists":false,"permissions":{}})", kText,
       {400, kJson, "x"}, "Tandrel: Failed to create agent. Status code: 400, body: x"},
      {"updateAgent", [](const Tandrel& c) { return c.updateAgent("p", "bot", Json::parse(R"({"a":null,"b":2})")).then(done); },
       "PUT", "/accounts/projects/p/agents/bot", R"({"configuration":{"b":2}})", kText, {200, kJson, ""}, "ok: done"},
      {"updateAgent refused", [](const Tandrel& c) { return c.updateAgent("p", "bot", Json::object()).then(done); },
       "PUT", "/accounts/projects/p/agents/bot", R"({"configuration":{}})", kText, {400, kJson, "x"},
       "Tandrel: Failed to update agent. Status code: 400, body: x"},
      {"deleteAgent", [](const Tandrel& c) { return c.deleteAgent("p", "bot").then(done); },
       "DELETE", "/accounts/projects/p/agents/bot", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to delete agent. Status code: 400, body: x"},
  });
}

// The members are read field by field, never as a tree: every answer,
// however odd, must read as the parsed tree read through
// ProjectMember::fromJson does, failures with the same texts.
std::string membersFromTree(const std::string& body) {
  // The whole reading sits in the try block because a failure is a result to compare too: broken
  // JSON, an answer that is not an object and a users value that is not a list must each give the
  // same text as the client's call.
  try {
    ProjectMemberPage page;
    // Members are collected while the text is being parsed, before the checks on the answer run.
    // If a later step throws, the page is dropped and the exception alone decides the outcome.
    const Json answer = json::parseWithListItems(body, "users", [&page](Json&& user) {
      // Items that are not objects are passed over without an error. From [1, "x", [{"id": "b"}],
      // {"id": "a"}] this keeps a alone, since the object inside the nested list is not an item of
      // users itself.
      if (user.is_object()) page.members.push_back(ProjectMember::fromJson(user));
    });
    (void)account::expectObject(answer);
    (void)lenient::account::objectsUnder(answer, "users");
    page.total = lenient::account::pageTotal(answer);
    // Wrapping the text in a finished future lets outcomeOf add the "ok: " prefix, just as it does
    // for a real call.
    return outcomeOf(async::Future<std::string>::value(membersText(page)));
  } catch (...) {
    // Keeps the thrown exception with its type, from which outcomeOf derives the kind, so the
    // failure text is built in the same way for both readings.
    return outcomeOf(async::Future<std::string>::failed(std::current_exception()));
  }
}

// Guards the agreement of two separate readers. A change to how ProjectMember::fromJson treats a
// field has to be matched by the client's own reading of the page, or a case here fails.
TEST_F(MembersTest, MembersReadAsTheirTreeWould) {
  struct MembersCase {
    std::string body;
    std::string outcome;  // "" where only the tree's reading says
  };
  // The first three bodies are not valid JSON: cut off, a missing value, and empty. After them
  // come valid answers of the wrong shape, then odd totals and odd fields. 18446744073709551615 is
  // the largest unsigned 64-bit value and must come back digit for digit as a field. A repeated
  // key takes its last value even if the earlier one had another type, so "id": ["a"], "id": "b"
  // reads as b.
  const MembersCase cases[] = {
      {R"({"users": [{"id": "a"}, )", "FormatError"},
      {R"({"users": [{"id": "a", "email": }]})", "FormatError"},
      {"", "FormatError"},
      {R"([{"users": []}])", "TypeError: type 'List' is not a subtype of type 'Map<String, dynamic>'"},
      {R"({"users": "x"})", "TypeError: type 'String' is not a subtype of type 'List<dynamic>' for key 'users'"},
      {R"({"users": null, "total": null})", "ok: [] 0"},
      {R"({"users": [1, "x", [{"id": "b"}], {"id": "a", "other": {"id": "c"}}], "total": 5})", R"(ok: [{"id":"a"}] 5)"},
      // Totals of every kind, as the lenient read takes them.
      {R"({"users": [], "total": "7"})", ""},
      {R"({"users": [], "total": 7.9})", ""},
      {R"({"users": [], "total": 18446744073709551615})", ""},
      {R"({"users": [], "total": [1]})", ""},
      {R"({"users": [], "total": {"n": 1}})", ""},
      {R"({"users": [], "total": true})", ""},
      // Fields of every kind, escapes, repeats (the last counts), lists and
      // objects where a text is read.
      {R"({"users": [{"id": "u\u00e9\n", "email": null, "first_name": 3, "last_name": -1.25e3, "is_admin": "true",
          "is_developer": true, "can_create_rooms": 0, "can_create_agents": false, "can_use_llm_proxy": 18446744073709551615}]})",
       R"(ok: [{"id":"ué\n","email":null,"first_name":3,"last_name":-1250.0,"is_admin":"true","is_developer":true,)"
       R"("can_create_rooms":0,"can_create_agents":false,"can_use_llm_proxy":18446744073709551615}] 0)"},
      {R"({"users": [{"id": "a", "id": "b", "is_admin": true, "is_admin": null}]})", R"(ok: [{"id":"b","is_admin":null}] 0)"},
      {R"({"users": [{"id": "a", "first_name": ["F", 1]}, {"id": "b", "email": {"at": "x"}}]})", ""},
      {R"({"users": [{"id": ["a"], "id": "b"}]})", R"(ok: [{"id":"b"}] 0)"},
      {R"({"users": [{"id": "a"}], "users": [{"id": "b"}], "total": 2})", ""},
  };
  for (const auto& c : cases) {
    // Uses the paged call because it returns the total as well, which the cases on totals need.
    const auto call = [](const Tandrel& t) { return t.getUsersInProjectPage("p", 20, 0).then(membersText); };
    // Each body is served with status 200, so a failure can come only from reading it, not from a
    // refusal.
    const std::string outcome = run(call, {200, kJson, c.body});
    // Checked for every case, including those with an expected text of their own. The body is
    // printed on a mismatch because the cases have no labels.
    EXPECT_EQ(outcome, membersFromTree(c.body)) << c.body;
    if (c.outcome.empty()) continue;
    // An expected text without a colon is a kind alone, as in the rows of the fixture. Successful
    // texts start with "ok:" and full failure texts have a colon after the kind, so both go to the
    // exact comparison.
    if (c.outcome.find(':') == std::string::npos) {
      // Takes one character more than the kind so that the colon is compared too: for FormatError,
      // 11 letters, the first 12 characters must be "FormatError:". That way a longer kind with
      // the same beginning does not match, and a shorter outcome simply compares unequal.
      EXPECT_EQ(outcome.substr(0, c.outcome.size() + 1), c.outcome + ":") << c.body;
    } else {
      // Full comparison pins the wording of the type errors and the exact dump of the members,
      // which agreement between the two readings alone would not do.
      EXPECT_EQ(outcome, c.outcome) << c.body;
    }
  }
}

}  // namespace
}  // namespace tandrel::testing
