/*
 * Keeps the listeners in a shared block that the emitter owns and each Subscription's callback
 * holds only weakly, so a handle outliving the emitter finds nothing to erase. Notification walks
 * a snapshot of ids, not iterators, because a callback can change the list under it.
 */
#include "core/change_emitter.h"

#include <algorithm>

namespace tandrel {

ChangeEmitter::ChangeEmitter() : state_(std::make_shared<State>()) {}
ChangeEmitter::~ChangeEmitter() = default;

Subscription ChangeEmitter::addListener(Listener listener) {
  // Ids only count up, so a stale handle cannot remove a later listener.
  auto id = state_->nextId++;
  state_->entries.push_back({id, std::move(listener)});
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (auto state = weak.lock()) {
      auto& e = state->entries;
      e.erase(std::remove_if(e.begin(), e.end(), [id](const Entry& x) { return x.id == id; }),
              e.end());
    }
  });
}

void ChangeEmitter::notifyListeners() {
  // Keep the state alive: a listener may destroy this emitter.
  auto state = state_;
  if (state->entries.empty()) return;
  const auto lastId = state->nextId;
  std::vector<std::uint64_t> ids;
  ids.reserve(state->entries.size());
  for (auto& e : state->entries) ids.push_back(e.id);
  for (auto id : ids) {
    if (id >= lastId) break;
    // Searched afresh for each id: if listener 1 removes 2, the search for 2 fails and 3 is still
    // called.
    auto it = std::find_if(state->entries.begin(), state->entries.end(),
                           [id](const Entry& x) { return x.id == id; });
    if (it == state->entries.end()) continue;  // removed during this pass
    auto listener = it->listener;              // it may be erased by the call
    listener();
  }
}

bool ChangeEmitter::hasListeners() const { return !state_->entries.empty(); }

}  // namespace tandrel
