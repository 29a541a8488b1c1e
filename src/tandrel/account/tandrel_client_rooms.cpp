// Rooms of a project and room and agent connections.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

// Lists, reads, creates, changes and deletes the rooms of a project, and asks for the details
// needed to connect to a room or an agent. Room and agent names are path segments and go through
// seg before they are joined to the address. Each answer is handled in a continuation that judges
// the status and then, where there is a result, reads it into a record. Some calls first turn a
// 404 or 409 into an exception of its own, which has to happen before the general judgement.
async::Future<RoomsPage> Tandrel::listRoomsPage(const std::string& projectId, std::int64_t limit,
                                                std::int64_t offset,
                                                const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/rooms"), limitQuery(limit, offset, "room_name", filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list rooms. Status code: ");
        return RoomsPage::fromJson(r.object());
      });
}

async::Future<Room> Tandrel::getRoom(const std::string& projectId, const std::string& roomName) const {
  return send(getRequest(projectUrl(projectId, "/rooms/" + seg(roomName)))).then([](const HttpResponse& r) {
    // Lets a caller tell a room that does not exist from a failed request; after judge the
    // distinction would be lost.
    if (r.status == 404) throw NotFoundException("room not found");
    judge(r, "Failed to get room. Status code: ");
    return Room::fromJson(r.object());
  });
}

// The room is returned as the answer describes it. With ifNotExists the decision about an existing
// room lies with the service: this method sends the flag and does not look for the room first.
async::Future<Room> Tandrel::createRoom(const std::string& projectId, const std::string& name, bool ifNotExists,
                                        const std::optional<Json>& metadata,
                                        const std::optional<TextMap>& annotations,
                                        const std::optional<std::map<std::string, ApiScope>>& permissions) const {
  // Keeps "no permissions given" apart from "an empty set given": nullopt stays nullopt, while an
  // empty map becomes an empty object.
  std::optional<Json> scopes;
  if (permissions) {
    scopes = Json::object();
    // The user id becomes the member name and the scope its value, so a map with one user "u1"
    // gives {"u1": {scope}}.
    for (const auto& [userId, scope] : *permissions) (*scopes)[userId] = scope.toJson();
  }
  const Json body = RecordWriter()
                        .always("name", name)
                        .always("if_not_exists", ifNotExists)
                        .always("metadata", metadata)
                        .always("annotations", annotations)
                        .always("permissions", scopes)
                        .take();
  // The body passes through jsonMapWithoutNulls here, while updateRoom sends its body as built.
  // Keep this in mind before sharing one body between the two.
  return send(postRequest(projectUrl(projectId, "/rooms"), jsonMapWithoutNulls(body)))
      .then([](const HttpResponse& r) {
        // A 409 gets its own type so that a caller can react by choosing another name.
        if (r.status == 409) throw NameInUseException("The room name is already in use");
        judge(r, "Failed to create room. Status code: ");
        return Room::fromJson(r.object());
      });
}

// Two names are in play: roomName in the path finds the room, and name in the body is the value
// sent for it. To keep the name, pass the same text for both.
async::Future<void> Tandrel::updateRoom(const std::string& projectId, const std::string& roomName,
                                        const std::string& name, const std::optional<Json>& metadata,
                                        const std::optional<TextMap>& annotations) const {
  const Json body = RecordWriter()
                        .always("name", name)
                        .always("metadata", metadata)
                        .always("annotations", annotations)
                        .take();
  return send(putRequest(projectUrl(projectId, "/rooms/" + seg(roomName)), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to update room. Status code: ");
  });
}

async::Future<void> Tandrel::deleteRoom(const std::string& projectId, const std::string& roomName) const {
  // A room that is not there has no exception of its own here, unlike in getRoom; its status goes
  // to judge like any other.
  return send(deleteRequest(projectUrl(projectId, "/rooms/" + seg(roomName)))).then([](const HttpResponse& r) {
    judge(r, "Failed to delete room. Status code: ");
  });
}

// The client is optional and goes into the body, not the path. The connection details come from
// the answer; no connection is opened here.
async::Future<RoomConnectionInfo> Tandrel::connectRoom(const std::string& projectId, const std::string& roomName,
                                                       const std::optional<std::string>& client) const {
  const Json body = RecordWriter()
                          .always("client", client)
                          .take();
  return send(postRequest(projectUrl(projectId, "/rooms/" + seg(roomName) + "/connect"), body))
      .then([](const HttpResponse& r) {
        if (r.status == 404) throw NotFoundException("Room not found");
        judge(r, "Failed to connect room. Status code: ");
        return RoomConnectionInfo::fromJson(r.object());
      });
}

async::Future<AgentConnectionInfo> Tandrel::connectAgent(const std::string& projectId,
                                                         const std::string& agentName) const {
  // There is nothing to send, yet the request carries an empty JSON object as its body. Connecting
  // to an agent takes no client argument, unlike connectRoom.
  return send(postRequest(projectUrl(projectId, "/agents/" + seg(agentName) + "/connect"), Json::object()))
      .then([](const HttpResponse& r) {
        // Must come before judge, so that a wrong agent name can be caught as NotFoundException.
        if (r.status == 404) throw NotFoundException("Agent not found");
        judge(r, "Failed to connect agent. Status code: ");
        return AgentConnectionInfo::fromJson(r.object());
      });
}

}  // namespace tandrel
