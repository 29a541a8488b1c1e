#pragma once

// Participants of a room: people, agents and services, each with an id and
// string-keyed attributes ("name", "current_file", ...). Listeners are
// notified whenever an attribute change or an identity change takes effect.
// `LocalParticipant` is the client itself: the room client creates it from
// the server's first "connected" message and keeps it across reconnections.

#include "core/change_emitter.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

class RoomClient;

class Participant : public ChangeEmitter {
public:
  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] const std::string& id() const { return id_; }
  // A JSON object.
  [[nodiscard]] const Json& attributes() const { return attributes_; }
  // The attribute's value, or none.
  [[nodiscard]] std::optional<Json> getAttribute(std::string_view name) const;

  // Merges `attributes` (a JSON object) in: an entry whose key holds an
  // equal value is skipped (lists and objects always count as changed);
  // listeners are notified once when anything was stored.
  void applyAttributes(const Json& attributes);
  // Takes a new id and replaces every attribute, notifying once; nothing
  // happens when the id and the attributes are the same already.
  void replaceIdentity(const Json& attributes, std::string id);

protected:
  Participant(RoomClient& room, std::string id);

private:
  RoomClient& room_;
  std::string id_;
  Json attributes_ = Json::object();
};

class LocalParticipant final : public Participant {
public:
  LocalParticipant(RoomClient& room, std::string id);

  // Applies {name: value} locally, then sends it to the room one way, also
  // when nothing changed.
  void setAttribute(const std::string& name, Json value);
};

}  // namespace tandrel
