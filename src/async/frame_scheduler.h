#pragma once

// The application's frames, for work that must wait until what the views
// laid out is on screen (scrolling to the newest message, moving focus,
// measuring). Views that paint attach themselves as surfaces and report each
// frame they paint with a FrameScope around their painting; code asks for a
// callback after the next frame.
//
// What callers may rely on:
// - a post-frame callback runs once, after the next frame that ends; one
//   added while a frame is in progress runs when that frame ends, one added
//   by a post-frame callback waits for the frame after;
// - asking for a callback asks every attached surface for a frame (its
//   `requestFrame`, a widget's update()); a surface that cannot paint (it is
//   hidden) detaches, so that callbacks never wait for a frame that never
//   comes;
// - with no surface attached (headless, no window), the callbacks run on the
//   next turn of the event loop, as if a frame had ended then;
// - callbacks run on the event loop, in the order they were added; one that
//   throws is reported to the uncaught-error sink and the others still run.

#include "core/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel::async {

class FrameScheduler final {
public:
  // Marks a frame in progress for its lifetime; frames may nest (a paint
  // inside a paint), and the outermost end runs the callbacks.
  class FrameScope final {
  public:
    explicit FrameScope(FrameScheduler& scheduler);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

  private:
    FrameScheduler& scheduler_;
  };

  FrameScheduler() = default;
  ~FrameScheduler();
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  // The process's scheduler, which the views drive.
  [[nodiscard]] static FrameScheduler& instance();

  void addPostFrameCallback(std::function<void()> callback);
  // A painting surface; `requestFrame` asks it to paint soon. The handle
  // detaches it.
  [[nodiscard]] Subscription attachSurface(std::function<void()> requestFrame);
  [[nodiscard]] bool hasSurfaces() const { return !state_->surfaces.empty(); }
  [[nodiscard]] bool isFrameInProgress() const { return frameDepth_ > 0; }
  [[nodiscard]] std::size_t pendingCallbacks() const { return callbacks_.size(); }

private:
  struct Surface {
    std::uint64_t id;
    std::function<void()> requestFrame;
  };
  struct State {
    std::vector<Surface> surfaces;
    std::uint64_t nextId = 1;
  };

  void requestFrame();
  void endFrame();
  void runCallbacks();

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::function<void()>> callbacks_;
  int frameDepth_ = 0;
  bool frameRequested_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::async
