#pragma once

// The open flag of one popover (a menu, a suggestion list, a select), with
// listeners. Opening and closing notify only when the flag actually changes;
// listeners run in the order they were added. Menus, menu regions and
// popovers are driven by it; whoever creates one owns it.

#include "core/change_emitter.h"

#include <memory>

namespace tandrel::studio {

class PopoverController final : public ChangeEmitter {
public:
  [[nodiscard]] bool isOpen() const { return open_; }
  void open() { setOpen(true); }
  void close() { setOpen(false); }
  void toggle() { setOpen(!open_); }
  void setOpen(bool open);

  // Expires when the controller goes, for holders that do not own it.
  [[nodiscard]] std::weak_ptr<const char> aliveToken() const { return alive_; }

private:
  bool open_ = false;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace tandrel::studio
