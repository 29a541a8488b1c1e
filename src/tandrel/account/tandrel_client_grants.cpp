// Room grants, agent room grants and agent grants.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

// Lists, creates, changes and removes three kinds of grant: user on room, agent on room, and user
// on agent. Lists go out as GETs with limit, offset and a fixed sort key; creates and updates
// carry the grant's ids or email and its permissions in a JSON body; deletes carry both ids in the
// path, having no body. The status is judged before an answer is read as records. Lists by room
// take the room's name, while creates, updates and deletes take its id, so the two must not be
// swapped.
async::Future<RoomGrantsPage> Tandrel::listRoomGrantsByUserPage(const std::string& projectId,
                                                                const std::string& userId, std::int64_t limit,
                                                                std::int64_t offset,
                                                                const std::optional<std::string>& filter) const {
  // A fixed sort key gives successive pages one order to cut from: with limit 50, the second page
  // is asked for with offset 50.
  return send(getRequest(projectUrl(projectId, "/room-grants/by-user/" + seg(userId)),
                         limitQuery(limit, offset, "room_name", filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list room grants by user. Status code: ");
        return RoomGrantsPage::fromJson(r.object());
      });
}

// Fetches the first page alone, so limit caps the whole result; a caller who needs later grants or
// a filter uses listRoomGrantsByUserPage.
async::Future<std::vector<ProjectRoomGrant>> Tandrel::listRoomGrantsByUser(const std::string& projectId,
                                                                           const std::string& userId,
                                                                           std::int64_t limit) const {
  return listRoomGrantsByUserPage(projectId, userId, limit, 0).then([](const RoomGrantsPage& page) {
    return page.roomGrants;
  });
}

async::Future<std::vector<ProjectRoomGrant>> Tandrel::listRoomGrantsByRoom(const std::string& projectId,
                                                                           const std::string& roomName) const {
  // Limit and offset are fixed, so 1000 grants are requested at most and no second request
  // follows; the returned list does not tell whether more exist.
  return send(getRequest(projectUrl(projectId, "/room-grants/by-room/" + seg(roomName)),
                         {{"limit", "1000"}, {"offset", "0"}, {"order_by", "user_id"}}))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list room grants by room. Status code: ");
        return lenient::account::readItems<ProjectRoomGrant>(r.object(), "room_grants", ProjectRoomGrant::fromJson);
      });
}

// The grant is named by the pair of room id and user id; updateRoomGrant and deleteRoomGrant need
// the same pair.
async::Future<void> Tandrel::createRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId, const ApiScope& permissions) const {
  const Json body = RecordWriter()
                          .always("room_id", roomId)
                          .always("user_id", userId)
                          .always("permissions", permissions)
                          .take();
  return send(postRequest(projectUrl(projectId, "/room-grants"), body))
      .then(judgeOnly("Failed to create room grant. Status code: "));
}

// Posts to the same URL as createRoomGrant but names the person by email in place of user_id and
// adds the invite redirect. Both use the same failure prefix, so that prefix alone does not tell
// which of the two failed.
async::Future<void> Tandrel::createRoomGrantByEmail(const std::string& projectId, const std::string& roomId,
                                                    const std::string& email, const ApiScope& permissions,
                                                    const QUrl& inviteRedirectUrl) const {
  // FullyEncoded keeps the redirect percent-encoded, so a space in its path goes out as %20, where
  // the default formatting would show it decoded. An empty QUrl becomes an empty string.
  const Json body = RecordWriter()
                          .always("room_id", roomId)
                          .always("email", email)
                          .always("permissions", permissions)
                          .always("invite_redirect_url", inviteRedirectUrl.toString(QUrl::FullyEncoded).toStdString())
                          .take();
  return send(postRequest(projectUrl(projectId, "/room-grants"), body))
      .then(judgeOnly("Failed to create room grant. Status code: "));
}

async::Future<void> Tandrel::updateRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId, const ApiScope& permissions) const {
  // Both ids must stay in this body, since the URL names neither the room nor the user.
  const Json body = RecordWriter()
                          .always("room_id", roomId)
                          .always("user_id", userId)
                          .always("permissions", permissions)
                          .take();
  // The grant is named by the body; the path's last segment is a fixed word.
  return send(putRequest(projectUrl(projectId, "/room-grants/unused"), body))
      .then(judgeOnly("Failed to update room grant. Status code: "));
}

async::Future<void> Tandrel::deleteRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId) const {
  // Room id first, user id second. They are encoded separately, so a slash inside an id becomes
  // %2F and the path keeps its two trailing segments.
  return send(deleteRequest(projectUrl(projectId, "/room-grants/" + seg(roomId) + "/" + seg(userId))))
      .then(judgeOnly("Failed to delete room grant. Status code: "));
}

async::Future<std::vector<ProjectAgentRoomGrant>> Tandrel::listAgentRoomGrantsByRoom(
    const std::string& projectId, const std::string& roomName) const {
  // The same fixed window as in listRoomGrantsByRoom, 1000 from offset 0, here sorted by agent
  // name.
  return send(getRequest(projectUrl(projectId, "/agent-room-grants/by-room/" + seg(roomName)),
                         {{"limit", "1000"}, {"offset", "0"}, {"order_by", "agent_name"}}))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list agent room grants by room. Status code: ");
        return lenient::account::readItems<ProjectAgentRoomGrant>(r.object(), "agent_room_grants", ProjectAgentRoomGrant::fromJson);
      });
}

namespace {

// Shared by create and update so that both send the same three fields; a key changed here changes
// both requests.
Json agentRoomGrantBody(const std::string& agentId, const std::string& roomId, const AgentRoomGrant& permissions) {
  const Json body = RecordWriter()
                          .always("agent_id", agentId)
                          .always("room_id", roomId)
                          .always("permissions", permissions)
                          .take();
  return body;
}

}  // namespace

async::Future<void> Tandrel::createAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId,
                                                  const AgentRoomGrant& permissions) const {
  return send(postRequest(projectUrl(projectId, "/agent-room-grants"), agentRoomGrantBody(agentId, roomId, permissions)))
      .then(judgeOnly("Failed to create agent room grant. Status code: "));
}

async::Future<void> Tandrel::updateAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId,
                                                  const AgentRoomGrant& permissions) const {
  // The path names just the agent. The room comes from the body, so agentRoomGrantBody must keep
  // room_id for this call to point at one grant.
  return send(putRequest(projectUrl(projectId, "/agent-room-grants/" + seg(agentId)),
                         agentRoomGrantBody(agentId, roomId, permissions)))
      .then(judgeOnly("Failed to update agent room grant. Status code: "));
}

async::Future<void> Tandrel::deleteAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId) const {
  // The agent id leads here, whereas deleteRoomGrant puts the room id first; for agent a1 and room
  // r1 the path ends in /agent-room-grants/a1/r1.
  return send(deleteRequest(projectUrl(projectId, "/agent-room-grants/" + seg(agentId) + "/" + seg(roomId))))
      .then(judgeOnly("Failed to delete agent room grant. Status code: "));
}

// Takes no user id: the path holds the fixed word "me", so a caller cannot name another user here.
async::Future<AgentGrantsPage> Tandrel::listAgentGrantsByUserPage(const std::string& projectId, std::int64_t limit,
                                                                  std::int64_t offset,
                                                                  const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/agent-grants/by-user/me"),
                         limitQuery(limit, offset, "agent_name", filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list agent grants by user. Status code: ");
        return AgentGrantsPage::fromJson(r.object());
      });
}

async::Future<void> Tandrel::createAgentGrantByEmail(const std::string& projectId, const std::string& agentId,
                                                     const std::string& email) const {
  // Permissions are a default-constructed ManagedAgentGrant, not a choice of the caller. Sending
  // others takes updateAgentGrant, which needs the user id rather than the email.
  const Json body = RecordWriter()
                          .always("agent_id", agentId)
                          .always("email", email)
                          .always("permissions", ManagedAgentGrant{})
                          .take();
  return send(postRequest(projectUrl(projectId, "/agent-grants"), body))
      .then(judgeOnly("Failed to create agent grant. Status code: "));
}

async::Future<void> Tandrel::updateAgentGrant(const std::string& projectId, const std::string& agentId,
                                              const std::string& userId,
                                              const ManagedAgentGrant& permissions) const {
  const Json body = RecordWriter()
                          .always("agent_id", agentId)
                          .always("user_id", userId)
                          .always("permissions", permissions)
                          .take();
  // The path ends in a fixed word, as in updateRoomGrant, so agent_id and user_id in the body are
  // what identify the grant.
  return send(putRequest(projectUrl(projectId, "/agent-grants/unused"), body))
      .then(judgeOnly("Failed to update agent grant. Status code: "));
}

async::Future<void> Tandrel::deleteAgentGrant(const std::string& projectId, const std::string& agentId,
                                              const std::string& userId) const {
  return send(deleteRequest(projectUrl(projectId, "/agent-grants/" + seg(agentId) + "/" + seg(userId))))
      .then(judgeOnly("Failed to delete agent grant. Status code: "));
}

}  // namespace tandrel
