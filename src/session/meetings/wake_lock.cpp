/*
 * Counts the live holds and calls the plugin only when the count moves between 0 and 1, so
 * overlapping holds cost no extra channel calls.
 */
#include "session/meetings/wake_lock.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "engine/method_channel.h"

namespace tandrel::studio {

namespace {

int holds = 0;

void toggle(bool enable) {
  auto failed = [enable](std::exception_ptr error) {
    Logger("tandrel.studio.wake_lock")
        .warning(std::string("unable to ") + (enable ? "enable" : "disable") + " the wake lock: " + describeError(error));
  };
  // A failure can be thrown by the call itself or arrive through its future; both end in the same
  // warning.
  try {
    engine::MethodChannel("tandrel/wake_lock").invokeMethod("toggle", Json{{"enable", enable}}).catchError([failed](std::exception_ptr error) {
      failed(error);
      return Json();
    });
  } catch (...) {
    failed(std::current_exception());
  }
}

}  // namespace

WakeLockHold::WakeLockHold() {
  if (++holds == 1) toggle(true);
}

WakeLockHold::~WakeLockHold() {
  // Compares the count before the drop: from two holds, 2 to 1 is silent and 1 to 0 disables.
  if (holds-- == 1) toggle(false);
}

int wakeLockHolds() { return holds; }

}  // namespace tandrel::studio
