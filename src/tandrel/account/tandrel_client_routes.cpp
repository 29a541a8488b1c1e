// Routes and domains of a project, a room or a managed agent.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Builds the `.then` callback shared by the project, room and agent route listings, which differ
// only in path and message. judge sees the response first, so a response it rejects never reaches
// RoutesPage::fromJson. The closure keeps the bare pointer, not a copy of the text, so failure
// must outlive the request; the string literals passed here do.
auto readRoutes(const char* failure) {
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return RoutesPage::fromJson(r.object());
  };
}

// Nests the route under a "spec" key instead of sending its fields at the top level. createRoute
// and updateRoute both use it, so the two requests keep the same shape.
Json specBody(const RouteSpec& spec) {
  const Json body = RecordWriter()
                          .always("spec", spec)
                          .take();
  return body;
}

}  // namespace

async::Future<RoutesPage> Tandrel::listRoutesPage(const std::string& projectId, std::int64_t count,
                                                  std::int64_t offset, const std::string& filter) const {
  return send(getRequest(projectUrl(projectId, "/routes"), countQuery(count, offset, filter)))
      .then(readRoutes("Failed to list domains. Status code: "));
}

// Only the room name goes through seg; the slashes around it are part of the path itself and must
// stay outside that call.
async::Future<RoutesPage> Tandrel::listRoomRoutesPage(const std::string& projectId, const std::string& roomName,
                                                      std::int64_t count, std::int64_t offset,
                                                      const std::string& filter) const {
  return send(getRequest(projectUrl(projectId, "/rooms/" + seg(roomName) + "/routes"), countQuery(count, offset, filter)))
      .then(readRoutes("Failed to list room domains. Status code: "));
}

async::Future<RoutesPage> Tandrel::listAgentRoutesPage(const std::string& projectId, const std::string& agentName,
                                                       std::int64_t count, std::int64_t offset,
                                                       const std::string& filter) const {
  return send(getRequest(projectUrl(projectId, "/agents/" + seg(agentName) + "/routes"), countQuery(count, offset, filter)))
      .then(readRoutes("Failed to list agent domains. Status code: "));
}

async::Future<void> Tandrel::createRoute(const std::string& projectId, const RouteSpec& spec) const {
  return send(postRequest(projectUrl(projectId, "/routes"), specBody(spec)))
      .then(judgeOnly("Failed to create domain. Status code: "));
}

// The domain in the path picks the route to change, while the body carries the complete spec, not
// just the fields that differ.
async::Future<void> Tandrel::updateRoute(const std::string& projectId, const std::string& domain,
                                         const RouteSpec& spec) const {
  return send(putRequest(projectUrl(projectId, "/routes/" + seg(domain)), specBody(spec)))
      .then(judgeOnly("Failed to update domain. Status code: "));
}

// judgeOnly checks the response and yields no value, so callers learn of failure only through the
// future.
async::Future<void> Tandrel::deleteRoute(const std::string& projectId, const std::string& domain) const {
  return send(deleteRequest(projectUrl(projectId, "/routes/" + seg(domain))))
      .then(judgeOnly("Failed to delete domain. Status code: "));
}

}  // namespace tandrel
