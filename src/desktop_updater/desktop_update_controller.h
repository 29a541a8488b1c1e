#pragma once

// DesktopUpdateController: runs the desktop update checks of the process and
// keeps their outcome as one DesktopUpdateState; every change notifies the
// listeners. At most one check runs at a time (callers share it); background
// checks run every poll interval unless a check is busy or an update waits.
// Every wait is on the current clock.
//
// The application root makes one, calls startUpdateChecks() once and
// dispose() when it goes; a disposed controller drops every later change, so
// checks still in flight end without notifying anyone.

#include "async/clock.h"
#include "async/future.h"
#include "core/change_emitter.h"
#include "desktop_updater/desktop_update_platform.h"
#include "desktop_updater/desktop_update_state.h"

#include <memory>
#include <optional>

namespace tandrel::studio {

class DesktopUpdateController final : public ChangeEmitter {
public:
  // Starts `idle` with `config`; `platform` is the updater it talks to.
  explicit DesktopUpdateController(DesktopUpdateConfig config,
                                   std::shared_ptr<DesktopUpdatePlatform> platform = DesktopUpdatePlatform::instance());
  ~DesktopUpdateController() override;

  [[nodiscard]] const DesktopUpdateState& state() const { return state_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }
  [[nodiscard]] bool isPolling() const { return pollTimer_.isActive(); }

  // A first check and the poll timer, when the configuration can check and
  // the interval is positive; otherwise nothing at all.
  void startUpdateChecks();
  // Arms the periodic check once (a second call arms nothing).
  void startPolling();
  // Starts a check, or joins the one running; completes when that check has
  // ended and never fails.
  async::Future<void> checkAndDownloadInBackground();
  // Hands over to the updater's relaunch; nothing unless an update waits.
  async::Future<void> restartToUpdate();
  // Stops polling; every later change is dropped.
  void dispose();

private:
  async::Task<void> check();
  async::Task<void> showDebugReadyUpdate();
  async::Task<void> restoreUpdateStateIfRestartDidNotExit(DesktopUpdateState previous);
  // (`emit` is taken by Qt.)
  void emitState(DesktopUpdateState state);

  std::shared_ptr<DesktopUpdatePlatform> platform_;
  std::optional<async::Future<void>> runningCheck_;
  async::Timer pollTimer_;
  DesktopUpdateState state_;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

// The status a result map stands for: "status" "available" gives
// updateAvailable, "required" updateRequired, anything else (or none)
// readyToRestart.
[[nodiscard]] DesktopUpdateStatus statusForUpdate(const DesktopUpdateInfo& info);

}  // namespace tandrel::studio
