/*
 * Keeps the attached viewports as raw pointers in a State the controller owns and each handle
 * holds only weakly, so detaching after the controller is gone finds nothing and does no harm.
 */
#include "conversation/threads/thread_scroll_controller.h"

#include <algorithm>

namespace tandrel::chat {

Subscription ThreadScrollController::attach(ScrollPosition& position) {
  if (state_->disposed) return {};
  state_->positions.push_back(&position);
  return Subscription([weak = std::weak_ptr<State>(state_), target = &position] {
    if (auto state = weak.lock()) std::erase(state->positions, target);
  });
}

ScrollPosition* ThreadScrollController::position() const {
  return state_->positions.empty() ? nullptr : state_->positions.front();
}

void ThreadScrollController::dispose() {
  state_->disposed = true;
  state_->positions.clear();
}

}  // namespace tandrel::chat
