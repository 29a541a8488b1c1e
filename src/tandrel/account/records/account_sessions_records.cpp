/*
 * Reads a session from the server's JSON and writes one out. The start time is read from
 * "created_at" but written as "started_at", so toJson's output is not input for fromJson.
 */
#include "tandrel/account/records/account_sessions_records.h"

#include "tandrel/account/account_time.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

RoomSession RoomSession::fromJson(const Json& object) {
  RecordReader r(object);
  RoomSession session;
  session.id = r.text("id");
  session.roomId = r.optText("room_id");
  session.roomName = r.text("room_name");
  session.started = account::readTime(r.text("created_at"));
  session.active = r.boolOr("is_active", false);
  // Checked but not stored: {"user": 2} passes, while {"user": "2"} fails the whole session.
  if (const Json* participants = r.optObject("participants")) {
    for (const auto& [key, value] : participants->items()) {
      if (!value.is_number()) record::throwTypeMismatch(&value, "num", "for an entry of key 'participants'");
    }
  }
  session.kind = r.textOr("kind", "room");
  session.agentId = r.optText("agent_id");
  session.agentName = r.optText("agent_name");
  return session;
}

Json RoomSession::toJson() const {
  // Unlike the agent fields, "room_id" is written even when roomId is unset.
  return RecordWriter()
      .always("id", id)
      .always("room_id", roomId)
      .always("room_name", roomName)
      .always("started_at", started.toIso8601())
      .always("is_active", active)
      .always("kind", kind)
      .whenSet("agent_id", agentId)
      .whenSet("agent_name", agentName)
      .take();
}

}  // namespace tandrel
