/*
 * Holds a participant's id and attributes and notifies listeners when they change. The comparison
 * in sameValue decides what counts as a change, for merging attributes as well as for replacing an
 * identity. Local changes are applied here first and then passed to the room connection; a remote
 * participant starts online and can only go offline.
 */
#include "tandrel/room/participant.h"

#include "tandrel/room/room_connection.h"
#include "tandrel/wire/content.h"

#include <utility>

namespace tandrel {

namespace {

// Plain equality: scalars by value; a list or an object never equals.
bool sameValue(const Json& a, const Json& b) {
  if (a.is_structured() || b.is_structured()) return false;
  return a == b;
}

}  // namespace

Participant::Participant(RoomConnection& room, std::string id) : room_(room), id_(std::move(id)) {}

std::optional<Json> Participant::getAttribute(std::string_view name) const {
  auto it = attributes_.find(name);
  if (it == attributes_.end()) return std::nullopt;
  return *it;
}

void Participant::applyAttributes(const Json& attributes) {
  bool changed = false;
  const Json entries = jsonObject(attributes);
  for (const auto& [key, value] : entries.items()) {
    auto it = attributes_.find(key);
    if (it != attributes_.end() && sameValue(*it, value)) continue;
    attributes_[key] = value;
    changed = true;
  }
  if (changed) notifyListeners();
}

void Participant::replaceIdentity(const Json& attributes, std::string id) {
  const Json replacement = jsonObject(attributes);
  // Equal sizes plus each new key found with an equal value mean that the key sets match too:
  // {"a": 1} against {"b": 1} has the same size but fails on the lookup. A list or object value
  // makes this count as a change.
  bool same = id == id_ && replacement.size() == attributes_.size();
  if (same) {
    for (const auto& [key, value] : replacement.items()) {
      auto it = attributes_.find(key);
      if (it == attributes_.end() || !sameValue(*it, value)) {
        same = false;
        break;
      }
    }
  }
  if (same) return;
  id_ = std::move(id);
  attributes_ = replacement;
  // Id and attributes are both in place before listeners hear of it, so none sees a mix of two
  // identities.
  notifyListeners();
}

LocalParticipant::LocalParticipant(RoomConnection& room, std::string id) : Participant(room, std::move(id)) {}

void LocalParticipant::setAttribute(const std::string& name, Json value) {
  Json change = Json::object();
  change[name] = std::move(value);
  applyAttributes(change);
  (void)room().sendLocalAttributesNowait(change);
}

RemoteParticipant::RemoteParticipant(RoomConnection& room, std::string id, std::string role, const Json& attributes)
    : Participant(room, std::move(id)), role_(std::move(role)) {
  applyAttributes(attributes);
}

void RemoteParticipant::markOffline() {
  if (!online_) return;
  online_ = false;
  notifyListeners();
}

}  // namespace tandrel
