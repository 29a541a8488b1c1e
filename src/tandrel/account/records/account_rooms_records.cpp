/*
 * Converts rooms between JSON and structs, and reads the connection details for rooms and agents.
 * Connection records are only read, never written back, and their addresses pass through readUri,
 * which turns a malformed one into a FormatError.
 */
#include "tandrel/account/records/account_rooms_records.h"

#include "core/errors.h"
#include "tandrel/account/account_json.h"

namespace tandrel {

namespace {

// Strict mode makes Qt reject malformed text where its tolerant mode would try to repair it. An
// empty text is invalid as well, but a relative one such as "rooms/a" passes, since only the
// syntax is checked.
QUrl readUri(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) throw FormatError("Invalid URI: " + url.errorString().toStdString());
  return url;
}

}  // namespace

Room Room::fromJson(const Json& object) {
  RecordReader r(object);
  // The id is read before the name although the struct holds the name first, so an object lacking
  // both fails on "id". The locals keep that order apart from the order of the fields.
  auto id = r.text("id");
  auto name = r.text("name");
  return Room{std::move(name), std::move(id), r.jsonObjectOr("metadata"), r.textMap("annotations")};
}

Json Room::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("id", id)
      .always("metadata", metadata)
      .always("annotations", annotations)
      .take();
}

RoomsPage RoomsPage::fromJson(const Json& object) {
  return {lenient::account::readItems<Room>(object, "rooms", Room::fromJson), lenient::account::pageTotal(object)};
}

Json RoomsPage::toJson() const { return RecordWriter().always("rooms", rooms).always("total", total).take(); }

// "room_name" is read only to require it. The address is parsed last, so a missing key before it
// is reported ahead of a malformed address.
RoomConnectionInfo RoomConnectionInfo::fromJson(const Json& object) {
  RecordReader r(object);
  auto jwt = r.text("jwt");
  (void)r.text("room_name");
  auto projectId = r.text("project_id");
  return {std::move(jwt), std::move(projectId), readUri(r.text("room_url"))};
}

AgentConnectionInfo AgentConnectionInfo::fromJson(const Json& object) {
  RecordReader r(object);
  auto jwt = r.text("jwt");
  (void)r.text("agent_name");
  auto projectId = r.text("project_id");
  return {std::move(jwt), std::move(projectId), readUri(r.text("agent_url"))};
}

}  // namespace tandrel
