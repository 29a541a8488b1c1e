/*
 * Reads and writes grants that join a user or a managed agent to a room or an agent. Each grant
 * record parses its nested room or agent first, then the user id where it has one, and its
 * permissions last. The two page types run the matching grant's fromJson over their item list and
 * can be written back as JSON with the same list key and total.
 */
#include "tandrel/account/records/account_grants_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

// The presence test must come first, since the value is dereferenced after it. A value of another
// type, such as 1 or "true", compares unequal to JSON true and gives false, not an error.
ManagedAgentGrant ManagedAgentGrant::fromJson(const Json& object) {
  auto admin = json::field(object, "admin");
  return {admin.isPresent() && *admin.value == Json(true)};
}

Json ManagedAgentGrant::toJson() const { return RecordWriter().always("admin", admin).take(); }

// The permissions are read as a required record here, while the agent grants below fall back to an
// empty object.
ProjectRoomGrant ProjectRoomGrant::fromJson(const Json& object) {
  RecordReader r(object);
  auto room = r.record<Room>("room");
  auto userId = r.text("user_id");
  return {std::move(room), std::move(userId), r.record<ApiScope>("permissions")};
}

Json ProjectRoomGrant::toJson() const {
  return RecordWriter().always("room", room).always("user_id", userId).always("permissions", permissions).take();
}

RoomGrantsPage RoomGrantsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<ProjectRoomGrant>(object, "room_grants", ProjectRoomGrant::fromJson),
          lenient::account::pageTotal(object)};
}

Json RoomGrantsPage::toJson() const {
  return RecordWriter().always("room_grants", roomGrants).always("total", total).take();
}

ProjectAgentRoomGrant ProjectAgentRoomGrant::fromJson(const Json& object) {
  RecordReader r(object);
  auto agent = r.record<ManagedAgent>("agent");
  auto room = r.record<Room>("room");
  return {std::move(agent), std::move(room), AgentRoomGrant::fromJson(r.jsonObjectOr("permissions"))};
}

Json ProjectAgentRoomGrant::toJson() const {
  return RecordWriter().always("agent", agent).always("room", room).always("permissions", permissions).take();
}

// Without "permissions" the inner fromJson gets {}, finds no "admin" and yields admin = false, so
// a grant that says nothing gives no administration.
ProjectAgentGrant ProjectAgentGrant::fromJson(const Json& object) {
  RecordReader r(object);
  auto agent = r.record<ManagedAgent>("agent");
  auto userId = r.text("user_id");
  return {std::move(agent), std::move(userId), ManagedAgentGrant::fromJson(r.jsonObjectOr("permissions"))};
}

Json ProjectAgentGrant::toJson() const {
  return RecordWriter().always("agent", agent).always("user_id", userId).always("permissions", permissions).take();
}

AgentGrantsPage AgentGrantsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<ProjectAgentGrant>(object, "agent_grants", ProjectAgentGrant::fromJson),
          lenient::account::pageTotal(object)};
}

Json AgentGrantsPage::toJson() const {
  return RecordWriter().always("agent_grants", agentGrants).always("total", total).take();
}

}  // namespace tandrel
