#pragma once

// MeetingScope: prepares real-time media for a room while it is on screen.
// It owns a MeetingController for its room client (created with the scope,
// kept for its life), asks it once for the media connection details, keeps
// the display awake (a WakeLocker around the page), makes sure the window
// has its toast host, and publishes the controller to the views below
// (`controllerOf`). Rebuilding calls the builder again with the same
// controller.
//
// A room without media ("livekit") is common: a failed `configure` is logged,
// not reported as an uncaught error. When the scope goes, a connected media
// room is disconnected (a failure logs "unable to disconnect " and the error)
// and the controller is disposed.

#include "components/room_scope/scope_view.h"
#include "session/meetings/meeting_controller.h"

#include <functional>
#include <memory>

namespace tandrel::studio {

class WakeLocker;

class MeetingScope final : public ScopeView {
public:
  using Builder = std::function<QWidget*(QWidget* previous, MeetingController& controller)>;

  MeetingScope(RoomClient& room, Builder builder, QWidget* parent = nullptr);
  ~MeetingScope() override;

  [[nodiscard]] MeetingController& controller() const { return *controller_; }
  // Builds the page again (same controller).
  void rebuild();

  // The controller of the scope around `view`, or null.
  [[nodiscard]] static MeetingController* controllerOf(const QWidget* view);

protected:
  void showEvent(QShowEvent* event) override;

private:
  Builder builder_;
  std::unique_ptr<MeetingController> controller_;
  WakeLocker* locker_;
};

}  // namespace tandrel::studio
