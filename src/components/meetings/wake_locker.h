#pragma once

// WakeLocker: shows its child unchanged and keeps the display awake while it
// lives (a WakeLockHold: the lock is on while at least one is alive anywhere
// in the application).

#include "components/room_scope/scope_view.h"
#include "session/meetings/wake_lock.h"

namespace tandrel::studio {

class WakeLocker final : public ScopeView {
public:
  explicit WakeLocker(QWidget* child = nullptr, QWidget* parent = nullptr);
  ~WakeLocker() override;

  void setChild(QWidget* child) { showChild(child); }

private:
  WakeLockHold hold_;
};

}  // namespace tandrel::studio
