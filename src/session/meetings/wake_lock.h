#pragma once

// The display's wake lock, held while at least one WakeLockHold lives
// anywhere in the process: the first hold enables the wake-lock plugin
// ("tandrel/wake_lock", "toggle" {"enable": true}), the last one to go
// disables it. A plugin that cannot be reached or refuses is logged, never
// raised. Event loop only.

namespace tandrel::studio {

class WakeLockHold final {
public:
  WakeLockHold();
  ~WakeLockHold();
  WakeLockHold(const WakeLockHold&) = delete;
  WakeLockHold& operator=(const WakeLockHold&) = delete;
};

// The holds alive now.
[[nodiscard]] int wakeLockHolds();

}  // namespace tandrel::studio
