// Managed agents of a project.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

// The query carries limit, offset and order_by=agent_name on each call, so that successive offsets
// step through one ordering. With limit 50 and offset 100, the page starts after the first 100
// agents. A filter that is set is sent as it stands, even when blank.
async::Future<AgentsPage> Tandrel::listAgentsPage(const std::string& projectId, std::int64_t limit,
                                                  std::int64_t offset,
                                                  const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/agents"), limitQuery(limit, offset, "agent_name", filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list agents. Status code: ");
        return AgentsPage::fromJson(r.object());
      });
}

async::Future<std::vector<ManagedAgent>> Tandrel::listAgents(const std::string& projectId) const {
  // Makes a single request, limit 1000 at offset 0, and keeps just the agents of that page. A
  // caller that wants another window uses listAgentsPage.
  return listAgentsPage(projectId, 1000, 0).then([](const AgentsPage& page) { return page.agents; });
}

async::Future<ManagedAgent> Tandrel::getAgent(const std::string& projectId, const std::string& agent) const {
  return send(getRequest(projectUrl(projectId, "/agents/" + seg(agent)))).then([](const HttpResponse& r) {
    // Has to come before judge, which throws a general TandrelException for any status from 400 up
    // and would hide the missing agent from callers that catch NotFoundException.
    if (r.status == 404) throw NotFoundException("agent not found");
    judge(r, "Failed to get agent. Status code: ");
    return ManagedAgent::fromJson(r.object());
  });
}

async::Future<ManagedAgent> Tandrel::createAgent(const std::string& projectId, const Json& configuration,
                                                 const std::map<std::string, ManagedAgentGrant>& permissions) const {
  Json grants = Json::object();
  // Keyed by user id. An empty map leaves an empty object, which is still sent under
  // "permissions".
  for (const auto& [userId, grant] : permissions) grants[userId] = grant.toJson();
  const Json body = RecordWriter()
                          .always("configuration", jsonMapWithoutNulls(configuration))
                          .always("if_not_exists", false)
                          .always("permissions", grants)
                          .take();
  return send(postRequest(projectUrl(projectId, "/agents"), body)).then([](const HttpResponse& r) {
    // Tested ahead of judge for the same reason as the 404 in getAgent: a 409 must reach the
    // caller as its own exception type.
    if (r.status == 409) throw NameInUseException("The agent name is already in use");
    judge(r, "Failed to create agent. Status code: ");
    return ManagedAgent::fromJson(r.object());
  });
}

async::Future<void> Tandrel::updateAgent(const std::string& projectId, const std::string& agent,
                                         const Json& configuration) const {
  const Json body = RecordWriter()
                          .always("configuration", jsonMapWithoutNulls(configuration))
                          .take();
  // No status is singled out here, so a missing agent does not surface as the NotFoundException
  // that getAgent throws.
  return send(putRequest(projectUrl(projectId, "/agents/" + seg(agent)), body))
      .then(judgeOnly("Failed to update agent. Status code: "));
}

async::Future<void> Tandrel::deleteAgent(const std::string& projectId, const std::string& agent) const {
  return send(deleteRequest(projectUrl(projectId, "/agents/" + seg(agent))))
      .then(judgeOnly("Failed to delete agent. Status code: "));
}

}  // namespace tandrel
