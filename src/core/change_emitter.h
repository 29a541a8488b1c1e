#pragma once

// A list of change callbacks, notified in registration order. Base of the
// room client, its service clients, participants, documents and most state
// holders that views rebuild from.
//
// `addListener` returns an RAII Subscription: destroying it removes the
// listener, so a view that owns the handle stops listening when it goes. A
// listener may remove itself (or others) while being notified; listeners added
// during a notification are first called by the next one. The emitter may be
// destroyed while handles are still alive.

#include "core/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel {

class ChangeEmitter {
public:
  using Listener = std::function<void()>;

  ChangeEmitter();
  virtual ~ChangeEmitter();
  ChangeEmitter(const ChangeEmitter&) = delete;
  ChangeEmitter& operator=(const ChangeEmitter&) = delete;

  [[nodiscard]] Subscription addListener(Listener listener);
  void notifyListeners();
  [[nodiscard]] bool hasListeners() const;

private:
  struct Entry {
    std::uint64_t id;
    Listener listener;
  };
  struct State {
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tandrel
