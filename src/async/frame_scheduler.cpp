/*
 * Callbacks wait in one list until the outermost frame ends, or until the next loop turn when no
 * surface is attached. One flag records that a frame is already wanted, so a burst of additions
 * asks the surfaces only once. It is cleared just before the list runs, which lets a callback ask
 * for a further frame.
 */
#include "async/frame_scheduler.h"

#include "async/event_loop.h"
#include "async/uncaught.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tandrel::async {

namespace {

// The next turn of the event loop (a microtask when there is no loop).
void onNextTurn(std::function<void()> fn) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  } else {
    scheduleMicrotask(std::move(fn));
  }
}

}  // namespace

FrameScheduler::FrameScope::FrameScope(FrameScheduler& scheduler) : scheduler_(scheduler) {
  ++scheduler_.frameDepth_;
}

FrameScheduler::FrameScope::~FrameScope() { scheduler_.endFrame(); }

FrameScheduler::~FrameScheduler() = default;

FrameScheduler& FrameScheduler::instance() {
  static FrameScheduler scheduler;
  return scheduler;
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
  callbacks_.push_back(std::move(callback));
  requestFrame();
}

Subscription FrameScheduler::attachSurface(std::function<void()> requestFrame) {
  const auto id = state_->nextId++;
  state_->surfaces.push_back({id, std::move(requestFrame)});
  // A request made before this surface arrived is passed on to it as well.
  if (frameRequested_ && frameDepth_ == 0) {
    runGuarded(state_->surfaces.back().requestFrame, "frame request");
  }
  return Subscription([this, weakState = std::weak_ptr<State>(state_), id] {
    auto state = weakState.lock();
    // The scheduler owns the state, so a successful lock also means `this` is still there.
    if (!state) return;
    std::erase_if(state->surfaces, [id](const Surface& surface) { return surface.id == id; });
    // Nobody is left to paint the frame the callbacks wait for.
    if (state->surfaces.empty() && frameRequested_ && frameDepth_ == 0) {
      // Cleared first, since requestFrame returns at once while it is set.
      frameRequested_ = false;
      this->requestFrame();
    }
  });
}

void FrameScheduler::requestFrame() {
  if (frameRequested_) return;
  frameRequested_ = true;
  if (frameDepth_ > 0) return;  // the frame in progress runs them
  if (state_->surfaces.empty()) {
    onNextTurn([this, alive = std::weak_ptr<char>(alive_)] {
      // A frame that ended meanwhile has already run the callbacks, and one in progress will.
      if (alive.expired() || !frameRequested_ || frameDepth_ > 0) return;
      frameRequested_ = false;
      runCallbacks();
    });
    return;
  }
  // Iterates over a copy, as a surface may attach or detach others while being asked.
  const auto surfaces = state_->surfaces;
  for (const auto& surface : surfaces) runGuarded(surface.requestFrame, "frame request");
}

void FrameScheduler::endFrame() {
  if (--frameDepth_ > 0) return;
  frameRequested_ = false;
  runCallbacks();
}

void FrameScheduler::runCallbacks() {
  // Swapped out first, so callbacks added during the loop land in a fresh list for the next frame.
  auto callbacks = std::exchange(callbacks_, {});
  for (auto& callback : callbacks) runGuarded(callback, "post-frame callback");
}

}  // namespace tandrel::async
