// Projects, profiles and project settings.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using ProjectsTest = AccountClientTest;


// Shared by the role rows, which differ only in the answer. An unknown role such as "owner" reads
// as ProjectRole.none instead of failing, and is_developer counts only as a JSON true: the text
// "true" adds no suffix.
auto roleText(const Tandrel& c) {
  // The suffix comes from the developer flag, not from the role, so both fields show in one text:
  // role developer with the flag set gives "ProjectRole.developer dev", and admin without the flag
  // gives "ProjectRole.admin".
  return c.getProjectRole("p").then(
      [](const ProjectRoleInfo& i) { return toString(i.role) + (i.isDeveloper ? " dev" : ""); });
}

// Unlike the LLM logger list, a projects answer without its key is an error, and the message names
// the key. Entries that are not objects are still dropped, as "x" is in the first row. The single
// project calls return the server's JSON as it came, without a wrapper key.
TEST_F(ProjectsTest, Operations) {
  // The id "p/1" must arrive as p%2F1, or its slash would split it into two path segments. The
  // name "Ünï" is expected in the body as plain UTF-8, not as escapes. For roles and profiles a
  // 403 becomes Forbidden, while a 401 on the role stays an ordinary failure. The settings update
  // succeeds on a 204 with no body or content type, so its success must not depend on parsing an
  // answer.
  checkRows({
      {"listProjects", [](const Tandrel& c) { return c.listProjects().then([](const std::vector<Json>& l) { return Json(l).dump(); }); },
       "GET", "/accounts/projects", "", kJson, {200, kJson, R"({"projects":[{"id":"a"},"x"]})"}, R"(ok: [{"id":"a"}])"},
      {"listProjects without the key", [](const Tandrel& c) { return c.listProjects().then([](const std::vector<Json>& l) { return Json(l).dump(); }); },
       "GET", "/accounts/projects", "", kJson, {200, kJson, "{}"}, "TypeError: type 'null' is not a subtype of type 'List<dynamic>' for key 'projects'"},
      {"listProjects refused", [](const Tandrel& c) { return c.listProjects().then([](const std::vector<Json>&) { return done(); }); },
       "GET", "/accounts/projects", "", kJson, {500, kJson, "x"}, "Tandrel: Failed to list projects. Status code: 500, body: x"},
      {"getProject", [](const Tandrel& c) { return c.getProject("p/1").then(dumpJson); },
       "GET", "/accounts/projects/p%2F1", "", kJson, {200, kJson, R"({"id":"p/1","settings":{}})"}, R"(ok: {"id":"p/1","settings":{}})"},
      {"getProject refused", [](const Tandrel& c) { return c.getProject("p").then(dumpJson); },
       "GET", "/accounts/projects/p", "", kJson, {404, kJson, "no"}, "Tandrel: Failed to get project. Status code: 404, body: no"},
      {"createProject", [](const Tandrel& c) { return c.createProject("Ünï").then(dumpJson); },
       "POST", "/accounts/projects", R"({"name":"Ünï"})", kText, {201, kJson, R"({"id":"n"})"}, R"(ok: {"id":"n"})"},
      {"createProject refused", [](const Tandrel& c) { return c.createProject("x").then(dumpJson); },
       "POST", "/accounts/projects", R"({"name":"x"})", kText, {400, kJson, "bad"}, "Tandrel: Failed to create project. Status code: 400, body: bad"},
      {"getProjectRole", roleText, "GET", "/accounts/projects/p/role", "", kJson,
       {200, kJson, R"({"role":"developer","is_developer":true,"can_use_llm_proxy":true})"}, "ok: ProjectRole.developer dev"},
      {"getProjectRole unknown role", roleText, "GET", "/accounts/projects/p/role", "", kJson,
       {200, kJson, R"({"role":"owner","is_developer":"true"})"}, "ok: ProjectRole.none"},
      {"getProjectRole admin", roleText, "GET", "/accounts/projects/p/role", "", kJson,
       {200, kJson, R"({"role":"admin"})"}, "ok: ProjectRole.admin"},
      {"getProjectRole forbidden", roleText, "GET", "/accounts/projects/p/role", "", kJson,
       {403, kJson, "nope"}, "Forbidden: User does not have access to this project. Status code: 403, body: nope"},
      {"getProjectRole refused", roleText, "GET", "/accounts/projects/p/role", "", kJson,
       {401, kJson, "who"}, "Tandrel: Failed to get project role. Status code: 401, body: who"},
      {"getUserProfile", [](const Tandrel& c) { return c.getUserProfile("me").then(dumpJson); },
       "GET", "/accounts/profiles/me", "", kJson, {200, kJson, R"({"id":"u"})"}, R"(ok: {"id":"u"})"},
      {"getUserProfile forbidden", [](const Tandrel& c) { return c.getUserProfile("u 2").then(dumpJson); },
       "GET", "/accounts/profiles/u%202", "", kJson, {403, kJson, "f"}, "Forbidden: Failed to get user profile. Status code: 403, body: f"},
      {"getUserProfile refused", [](const Tandrel& c) { return c.getUserProfile("me").then(dumpJson); },
       "GET", "/accounts/profiles/me", "", kJson, {500, kJson, "f"}, "Tandrel: Failed to get user profile. Status code: 500, body: f"},
      {"updateProjectSettings", [](const Tandrel& c) { return c.updateProjectSettings("p", Json{{"room_version", "1.2"}}).then(done); },
       "PUT", "/accounts/projects/p/settings", R"({"room_version":"1.2"})", kText, {204, "", ""}, "ok: done"},
      {"updateProjectSettings refused", [](const Tandrel& c) { return c.updateProjectSettings("p", Json::object()).then(done); },
       "PUT", "/accounts/projects/p/settings", "{}", kText, {400, "", "x"}, "Tandrel: Failed to update project settings. Status code: 400, body: x"},
  });
}

// A server error is a failure, not a disabled project.
TEST_F(ProjectsTest, StatusJudgesErrorsBeforeReadingEnabled) {
  // One call for five answers, so the rows show that the outcome depends on the status code and
  // the body alone.
  const auto status = [](const Tandrel& c) {
    // Words keep a disabled project apart from a failure: both would be lost in a bare false.
    return c.getStatus("p").then([](bool enabled) { return std::string(enabled ? "enabled" : "disabled"); });
  };
  // Only a JSON true enables a project; the text "true" and a missing field both read as disabled.
  // That default applies just to a readable JSON object with a good status: the 500 fails although
  // its body is valid JSON without enabled, and the HTML page fails as a FormatError despite its
  // status of 200.
  checkRows({
      {"enabled", status, "GET", "/accounts/projects/p/status", "", kJson, {200, kJson, R"({"enabled":true})"}, "ok: enabled"},
      {"not the value true", status, "GET", "/accounts/projects/p/status", "", kJson, {200, kJson, R"({"enabled":"true"})"}, "ok: disabled"},
      {"without enabled", status, "GET", "/accounts/projects/p/status", "", kJson, {200, kJson, "{}"}, "ok: disabled"},
      {"server error", status, "GET", "/accounts/projects/p/status", "", kJson, {500, kJson, R"({"error":"x"})"},
       R"(Tandrel: Failed to get project status. Status code: 500, body: {"error":"x"})"},
      {"not json", status, "GET", "/accounts/projects/p/status", "", kJson, {200, "text/html", "<html>"}, "FormatError"},
  });
}

}  // namespace
}  // namespace tandrel::testing
