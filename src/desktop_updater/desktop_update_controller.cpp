/*
 * Drives update checks and the restart into a new build, publishing each step as a new state_
 * through emitState. Timer ticks and direct calls meet in checkAndDownloadInBackground, which
 * shares one running check() and lets it ask the platform or play the debug simulation.
 * restartToUpdate needs a pending update left by such a check, and puts the earlier state back if
 * the relaunch fails or does not end the process. Callbacks that can outlast the controller hold a
 * weak handle of lifetime_ and test it before touching members.
 */
#include "desktop_updater/desktop_update_controller.h"

namespace tandrel::studio {

namespace {

using Status = DesktopUpdateStatus;

constexpr async::Duration kDebugCheckingTime = std::chrono::milliseconds(250);
constexpr async::Duration kDebugDownloadTime = std::chrono::milliseconds(500);
constexpr async::Duration kDebugRestartTime = std::chrono::milliseconds(250);
// A relaunch that worked ends the process well within this.
constexpr async::Duration kRestartGrace = std::chrono::seconds(3);

}  // namespace

// The comparison is exact, so a text such as "Available" falls through to readyToRestart.
DesktopUpdateStatus statusForUpdate(const DesktopUpdateInfo& info) {
  // The status has no field of its own in DesktopUpdateInfo, so it is read from the raw map.
  auto field = json::field(info.raw, "status");
  if (field.isPresent()) {
    const auto text = json::textForm(*field.value);
    if (text == "available") return Status::updateAvailable;
    if (text == "required") return Status::updateRequired;
  }
  return Status::readyToRestart;
}

DesktopUpdateController::DesktopUpdateController(DesktopUpdateConfig config,
                                                 std::shared_ptr<DesktopUpdatePlatform> platform)
    : platform_(std::move(platform)) {
  state_.config = std::move(config);
}

// lifetime_ is declared last and so is destroyed first, before the members that its users work
// with.
DesktopUpdateController::~DesktopUpdateController() = default;

void DesktopUpdateController::startUpdateChecks() {
  const auto& config = state_.config;
  // Without a positive interval even the first check is left out, not just the polling.
  if (!config.canCheckForUpdates() || !config.pollInterval || config.pollInterval->count() <= 0) return;
  checkAndDownloadInBackground().ignore();
  startPolling();
}

void DesktopUpdateController::startPolling() {
  const auto& config = state_.config;
  if (!config.canCheckForUpdates() || !config.pollInterval || config.pollInterval->count() <= 0) return;
  if (pollTimer_.isActive()) return;
  pollTimer_ = async::Timer::periodic(*config.pollInterval, [this] {
    if (disposed_) return;
    // A new check would set the status to checking, and restartToUpdate would then no longer find
    // the waiting update as pending.
    if (isBusy(state_.status) || isPendingUpdate(state_.status)) return;
    checkAndDownloadInBackground().ignore();
  });
}

async::Future<void> DesktopUpdateController::checkAndDownloadInBackground() {
  // Callers during a check get the same future. The callback below clears it when the check ends,
  // so that the next call starts a new one.
  if (runningCheck_) return *runningCheck_;
  auto running = check();
  auto tracked = running.whenComplete([this, alive = lifetime_.weak()] {
    if (!alive.expired()) runningCheck_.reset();
  });
  runningCheck_ = tracked;
  return tracked;
}

async::Task<void> DesktopUpdateController::check() {
  co_await async::bind(lifetime_);
  // A copy, because emitState replaces state_ while this check is still under way.
  const auto config = state_.config;
  // Comes before the feed test, so that a debug version works in a build without a feed.
  if (config.debugReadyVersion) {
    auto simulated = showDebugReadyUpdate();
    co_await simulated;
    co_return;
  }
  if (!config.updateUrl) {
    emitState(state_.copyWith({.status = Status::disabled}));
    co_return;
  }
  if (!isDesktopUpdatePlatformSupported()) {
    emitState(state_.copyWith({.status = Status::unsupported}));
    co_return;
  }
  emitState(state_.copyWith({.status = Status::checking, .error = kClearField}));
  std::optional<DesktopUpdateInfo> update;
  std::exception_ptr failure;
  // The platform's exception is carried out in `failure` and becomes the failed status, so it does
  // not reach whoever awaits the check.
  try {
    auto call = platform_->checkAndDownloadUpdate(config);
    update = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Unlike the upToDate branch, this one does not clear `update`.
    emitState(state_.copyWith({.status = Status::failed, .error = failure}));
  } else if (!update) {
    emitState(state_.copyWith({.status = Status::upToDate, .update = kClearField, .error = kClearField}));
  } else {
    emitState(state_.copyWith({.status = statusForUpdate(*update), .update = *update, .error = kClearField}));
  }
}

// Plays a successful check without the platform: checking for 250 ms, downloading for 500 ms, then
// readyToRestart after 750 ms in all.
async::Task<void> DesktopUpdateController::showDebugReadyUpdate() {
  co_await async::bind(lifetime_);
  if (!isDesktopUpdatePlatformSupported()) {
    emitState(state_.copyWith({.status = Status::unsupported}));
    co_return;
  }
  DesktopUpdateInfo update;
  update.version = *state_.config.debugReadyVersion;
  update.releaseName = "Debug update";
  emitState(state_.copyWith({.status = Status::checking, .error = kClearField}));
  auto checking = async::delay(kDebugCheckingTime);
  co_await checking;
  emitState(state_.copyWith({.status = Status::downloading, .update = update, .error = kClearField}));
  auto downloading = async::delay(kDebugDownloadTime);
  co_await downloading;
  emitState(state_.copyWith({.status = Status::readyToRestart, .update = update, .error = kClearField}));
}

async::Future<void> DesktopUpdateController::restartToUpdate() {
  // Kept as a copy, so that a failed or ineffective relaunch can return to this state with its
  // update still pending.
  const auto previous = state_;
  if (!previous.update || !isPendingUpdate(previous.status)) return async::readyFuture();
  emitState(previous.copyWith({.status = Status::restarting}));
  if (previous.config.debugReadyVersion) {
    return async::delay(kDebugRestartTime).then([this, alive = lifetime_.weak()] {
      if (alive.expired()) return;
      emitState(state_.copyWith({.status = Status::upToDate, .update = kClearField, .error = kClearField}));
    });
  }
  async::Completer<void> done;
  platform_->restartToUpdate().listen([this, alive = lifetime_.weak(), previous, done](
                                          const async::Future<void>& call) mutable {
    if (!alive.expired()) {
      if (call.hasError()) {
        // Goes back to the pending status with the error attached, so the restart can be tried
        // again.
        emitState(previous.copyWith({.error = call.error()}));
      } else {
        // The grace period is not awaited: the returned future completes once the platform call
        // has ended.
        restoreUpdateStateIfRestartDidNotExit(previous).ignore();
      }
    }
    // Runs on success and failure alike; the caller learns of an error from the state, not from
    // the future.
    done.tryComplete();
  });
  return done.future();
}

// `previous` is taken by value because the coroutine still needs it after the wait, when a
// caller's object may be gone.
async::Task<void> DesktopUpdateController::restoreUpdateStateIfRestartDidNotExit(DesktopUpdateState previous) {
  co_await async::bind(lifetime_);
  auto grace = async::delay(kRestartGrace);
  co_await grace;
  // If the status has moved on during the wait, restoring `previous` would overwrite newer news.
  if (disposed_ || state_.status != Status::restarting) co_return;
  emitState(previous.copyWith({.error = kClearField}));
}

// Nothing sets disposed_ back to false, so this is final, and state() keeps its last value.
void DesktopUpdateController::dispose() {
  disposed_ = true;
  pollTimer_.cancel();
}

// After construction, state_ changes only here. It is replaced before the listeners run, so a
// listener that reads state() sees the new value.
void DesktopUpdateController::emitState(DesktopUpdateState state) {
  if (disposed_) return;
  state_ = std::move(state);
  // A listener's failure is the listener's: it must not turn into a failed
  // check or stop the others from hearing of the change.
  async::runGuarded([this] { notifyListeners(); }, "desktop update listener");
}

}  // namespace tandrel::studio
