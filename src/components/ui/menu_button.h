#pragma once

// ShadMenuButton: the row action menu. A list row shows a small trigger;
// pressing it opens a menu of actions for that row. It is the kit's menu
// region around the trigger that `builder` makes (given the menu's
// controller), so a secondary press inside the row's trigger opens the menu
// at the pointer too. It takes no part in the one-open-menu rule of the
// coordinated menus.

#include "components/ui/context_menu.h"
#include "components/ui/popover_controller.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace tandrel::studio {

class ShadMenuButton final : public QWidget {
public:
  using TriggerBuilder = std::function<QWidget*(QWidget* parent, PopoverController& controller)>;

  ShadMenuButton(TriggerBuilder builder, MenuItems items, QWidget* parent = nullptr);

  [[nodiscard]] PopoverController& menuController() const { return region_->controller(); }
  [[nodiscard]] ContextMenuRegion* region() const { return region_; }
  [[nodiscard]] QWidget* trigger() const { return trigger_; }
  void setItems(MenuItems items) { region_->setItems(std::move(items)); }

  // The standard trigger: a 32 × 32 ghost icon button with the 16 px
  // three-dots glyph, whose press opens the menu.
  [[nodiscard]] static TriggerBuilder standardTrigger();

private:
  QWidget* trigger_ = nullptr;
  ContextMenuRegion* region_ = nullptr;
};

}  // namespace tandrel::studio
