// Members of a project.

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

async::Future<ProjectMembersPage> Tandrel::getUsersInProjectPage(const std::string& projectId, std::int64_t count,
                                                                 std::int64_t offset,
                                                                 const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/users"), countQuery(count, offset, filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to get users in project. Status code: ");
        // A page may hold thousands of members: each is read on its own.
        ProjectMembersPage page;
        const Json answer = json::parseWithListItems(r.text(), "users", [&page](Json&& user) {
          if (user.is_object()) page.users.push_back(std::move(user));
        });
        (void)expectObject(answer);
        (void)lenient::account::objectsUnder(answer, "users");
        page.total = lenient::account::pageTotal(answer);
        return page;
      });
}

async::Future<std::vector<Json>> Tandrel::getUsersInProject(const std::string& projectId) const {
  return getUsersInProjectPage(projectId, 100, 0).then([](const ProjectMembersPage& page) { return page.users; });
}

async::Future<Json> Tandrel::addUserToProjectByEmail(const std::string& projectId, const std::string& email,
                                                     const QUrl& inviteRedirectUrl) const {
  const Json body = RecordWriter()
                          .always("project_id", projectId)
                          .always("email", email)
                          .always("invite_redirect_url", inviteRedirectUrl.toString(QUrl::FullyEncoded).toStdString())
                          .take();
  return send(postRequest(projectUrl(projectId, "/users"), body))
      .then(judgedObject("Failed to add user to project. Status code: "));
}

async::Future<void> Tandrel::updateUser(const std::string& projectId, const std::string& userId, bool isAdmin,
                                        bool isDeveloper, bool canCreateRooms, bool canCreateAgents,
                                        bool canUseLlmProxy) const {
  const Json body = RecordWriter()
                          .always("is_admin", isAdmin)
                          .always("is_developer", isDeveloper)
                          .always("can_create_rooms", canCreateRooms)
                          .always("can_create_agents", canCreateAgents)
                          .always("can_use_llm_proxy", canUseLlmProxy)
                          .take();
  return send(putRequest(projectUrl(projectId, "/users/" + seg(userId)), body))
      .then(judgeOnly("Failed to update user. Status code: "));
}

async::Future<Json> Tandrel::removeUserFromProject(const std::string& projectId, const std::string& userId) const {
  return send(deleteRequest(projectUrl(projectId, "/users/" + seg(userId))))
      .then(judgedObject("Failed to remove user from project. Status code: "));
}

async::Future<ProjectMembersPage> Tandrel::listAgentMembersByAgent(const std::string& projectId,
                                                                   const std::string& agent) const {
  return send(getRequest(projectUrl(projectId, "/members/by-agent/" + seg(agent)), {{"limit", "500"}, {"offset", "0"}}))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list agent members. Status code: ");
        return ProjectMembersPage::fromJson(r.object());
      });
}

}  // namespace tandrel
