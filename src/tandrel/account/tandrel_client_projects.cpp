// Projects, profiles and project settings.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

// Reads and changes projects, their settings, the caller's role and user profiles. Each method
// sends one request and handles the answer in a continuation, where the status is judged before
// the body is parsed. Calls about one project start from projectUrl, while the project list,
// creation and profiles use paths under "/accounts". Most results are handed back as plain JSON
// objects; the role becomes a record and the status a bool.
async::Future<std::vector<Json>> Tandrel::listProjects() const {
  return send(getRequest(url("/accounts/projects"))).then([](const HttpResponse& r) {
    judge(r, "Failed to list projects. Status code: ");
    return lenient::account::requiredObjectsUnder(r.object(), "projects");
  });
}

async::Future<Json> Tandrel::getProject(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId))).then([](const HttpResponse& r) {
    judge(r, "Failed to get project. Status code: ");
    return r.object();
  });
}

async::Future<Json> Tandrel::createProject(const std::string& name) const {
  return send(postRequest(url("/accounts/projects"), RecordWriter().always("name", name).take())).then([](const HttpResponse& r) {
    judge(r, "Failed to create project. Status code: ");
    return r.object();
  });
}

// Reads the same address as canUseLlmProxy but returns the whole role record.
async::Future<ProjectRoleInfo> Tandrel::getProjectRole(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/role"))).then([](const HttpResponse& r) {
    // Without this test ahead of judge, a caller could not catch lack of access separately from
    // other failures.
    if (r.status == 403) {
      throw ForbiddenException(failureText(r, "User does not have access to this project. Status code: "));
    }
    judge(r, "Failed to get project role. Status code: ");
    return ProjectRoleInfo::fromJson(r.object());
  });
}

async::Future<bool> Tandrel::getStatus(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/status"))).then([](const HttpResponse& r) {
    // An error answer is a failure, not a disabled project.
    judge(r, "Failed to get project status. Status code: ");
    const Json answer = r.object();
    auto enabled = json::field(answer, "enabled");
    // Presence is tested first because the value is dereferenced right after. Only the JSON
    // boolean true counts: a missing member, null, the number 1 or the string "true" all give
    // false.
    return enabled.isPresent() && *enabled.value == Json(true);
  });
}

async::Future<Json> Tandrel::getUserProfile(const std::string& userId) const {
  return send(getRequest(url("/accounts/profiles/" + seg(userId)))).then([](const HttpResponse& r) {
    // The text is the same as for other failures; only the exception type tells a 403 apart.
    if (r.status == 403) throw ForbiddenException(failureText(r, "Failed to get user profile. Status code: "));
    judge(r, "Failed to get user profile. Status code: ");
    return r.object();
  });
}

// The settings are the whole request body, passed on without a check of their members here.
async::Future<void> Tandrel::updateProjectSettings(const std::string& projectId, const Json& settings) const {
  return send(putRequest(projectUrl(projectId, "/settings"), settings)).then([](const HttpResponse& r) {
    judge(r, "Failed to update project settings. Status code: ");
  });
}

}  // namespace tandrel
