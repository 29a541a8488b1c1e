#pragma once

// Participants of a room: people, agents and services, each with an id and
// string-keyed attributes ("name", "current_file", ...). Listeners are
// notified whenever an attribute change or an identity change takes effect.
//
// `LocalParticipant` is the client itself: the room client creates it from
// the server's first "connected" message and keeps it across reconnections.
// `RemoteParticipant`s are the others, as the messaging client learns them on
// one connection: a participant that leaves, or whose connection's list is
// cleared, goes offline for good; one that comes back (after a reconnection,
// say) is a new object with the same id.

#include "core/change_emitter.h"
#include "core/json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

class MessagingClient;
class RoomConnection;

class Participant : public ChangeEmitter {
public:
  [[nodiscard]] RoomConnection& room() const { return room_; }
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
  Participant(RoomConnection& room, std::string id);

private:
  RoomConnection& room_;
  std::string id_;
  Json attributes_ = Json::object();
};

using ParticipantPtr = std::shared_ptr<Participant>;

class LocalParticipant final : public Participant {
public:
  LocalParticipant(RoomConnection& room, std::string id);

  // Applies {name: value} locally, then sends it to the room one way, also
  // when nothing changed.
  void setAttribute(const std::string& name, Json value);
};

class RemoteParticipant final : public Participant {
public:
  // Online, with the given role and attributes (a JSON object).
  RemoteParticipant(RoomConnection& room, std::string id, std::string role, const Json& attributes);

  // The role as the room reports it ("agent", "user", ...).
  [[nodiscard]] const std::string& role() const { return role_; }
  [[nodiscard]] bool isOnline() const { return online_; }

private:
  friend class MessagingClient;
  // Goes offline for good, notifying the participant's listeners once.
  void markOffline();

  std::string role_;
  bool online_ = true;
};

using RemoteParticipantPtr = std::shared_ptr<RemoteParticipant>;

}  // namespace tandrel
