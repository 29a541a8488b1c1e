#pragma once

// One axis's scroll position: the offset into the table's full extent, its
// limits, and the activity that moves it (an animation, an auto-scroll), at
// most one at a time. Offsets are clamped to [0, maxScrollExtent].
//
// Deltas follow one convention: a positive pointer-scroll delta moves
// towards larger offsets (down, right); a user offset is a finger's move, so
// a positive one moves towards smaller offsets.

#include "async/clock.h"
#include "async/future.h"
#include "components/data_grid/axis.h"
#include "core/change_emitter.h"
#include "core/subscription.h"

#include <QEasingCurve>

#include <memory>

namespace tandrel::data_grid {

enum class UserScrollDirection { idle, towardStart, towardEnd };

class VuduriScrollPosition;

// A unit of control over one position. The position disposes it when
// another activity begins or the position goes idle.
class ScrollActivity : public std::enable_shared_from_this<ScrollActivity> {
public:
  virtual ~ScrollActivity() = default;
  [[nodiscard]] virtual bool isScrolling() const { return false; }
  [[nodiscard]] virtual double velocity() const { return 0; }
  // Stops whatever the activity runs; it is not used again.
  virtual void dispose() {}

protected:
  ScrollActivity() = default;
};

class VuduriScrollPosition final {
public:
  explicit VuduriScrollPosition(Axis axis) : axis_(axis) {}
  ~VuduriScrollPosition();
  VuduriScrollPosition(const VuduriScrollPosition&) = delete;
  VuduriScrollPosition& operator=(const VuduriScrollPosition&) = delete;

  [[nodiscard]] Axis axis() const { return axis_; }
  [[nodiscard]] double pixels() const { return pixels_; }
  [[nodiscard]] double minScrollExtent() const { return 0; }
  [[nodiscard]] double maxScrollExtent() const { return maxScrollExtent_; }
  [[nodiscard]] double viewportDimension() const { return viewportDimension_; }
  [[nodiscard]] double extentBefore() const { return pixels_ > 0 ? pixels_ : 0; }
  [[nodiscard]] double extentAfter() const {
    return maxScrollExtent_ > pixels_ ? maxScrollExtent_ - pixels_ : 0;
  }

  // False for physics that never scroll, and for a position with nothing to
  // scroll.
  [[nodiscard]] bool acceptsUserOffsets() const;
  void setUserScrollable(bool scrollable) { userScrollable_ = scrollable; }

  [[nodiscard]] UserScrollDirection userScrollDirection() const { return direction_; }

  // The viewport's size and the content's full extent on this axis; the
  // offset is clamped into the new limits.
  void applyContentDimensions(double viewportDimension, double contentExtent);

  void jumpTo(double pixels);
  // Completes when the animation ends or another activity replaces it.
  [[nodiscard]] async::Future<void> animateTo(double pixels, async::Duration duration,
                                              const QEasingCurve& curve);
  // A finger's move by `delta` (positive: towards smaller offsets).
  void applyUserOffset(double delta);
  // A wheel or trackpad scroll by `delta` (positive: towards larger offsets).
  void pointerScroll(double delta);

  void beginActivity(std::shared_ptr<ScrollActivity> activity);
  void goIdle();
  [[nodiscard]] ScrollActivity* activity() const { return activity_.get(); }

  // Notified when the offset or the limits change.
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }

  // For activities: moves the offset (clamped) without ending the activity.
  void setPixels(double pixels);

private:
  Axis axis_;
  double pixels_ = 0;
  double maxScrollExtent_ = 0;
  double viewportDimension_ = 0;
  bool userScrollable_ = true;
  UserScrollDirection direction_ = UserScrollDirection::idle;
  std::shared_ptr<ScrollActivity> activity_;
  ChangeEmitter emitter_;
};

}  // namespace tandrel::data_grid
