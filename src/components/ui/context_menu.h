#pragma once

// The kit's context menu: a popover listing entries, each a 16 px glyph, a
// label and an action (or a view of its own). Choosing an entry runs its
// action, then closes the menu. `ContextMenuRegion` opens its menu at the
// pointer on a secondary press anywhere inside it, and closes it on a
// primary press there; the menu key and Shift+F10 open it at the focused
// widget inside it. Menus without a pointer position sit next to the region. Regions of the kit take no part in the application's one-open-menu
// rule; coordinated menus (coordinated_context_menu.h) do.

#include "components/ui/menu_anchor.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {


struct MenuItem {
  QString label;
  char32_t icon = 0;  // none when 0
  std::function<void()> onPressed;
  bool enabled = true;
  bool destructive = false;
  // A view of its own in place of the label (the action is then the view's).
  std::function<QWidget*()> build;
  bool separator = false;

  [[nodiscard]] static MenuItem action(QString label, char32_t icon, std::function<void()> onPressed) {
    MenuItem item;
    item.label = std::move(label);
    item.icon = icon;
    item.onPressed = std::move(onPressed);
    return item;
  }
  [[nodiscard]] static MenuItem divider() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};
using MenuItems = std::vector<MenuItem>;

// The entries' column; pressing an entry runs its action and then `onChosen`.
[[nodiscard]] QWidget* buildMenuList(const MenuItems& items, std::function<void()> onChosen);

// A popover showing `items` over `target`, driven by `controller` (which
// must outlive it). The caller owns the popover: it becomes a child of the
// target's window while shown, so owners hold it in a QPointer and delete it
// in their destructor when it is still there.
[[nodiscard]] Popover* makeMenuPopover(PopoverController& controller, QWidget* target, const MenuItems& items,
                                       Popover::Following following = Popover::Following::itself);

class ContextMenuRegion final : public QWidget {
public:
  // Decides whether a secondary press at a global position may open the menu.
  using SecondaryPressFilter = std::function<bool(const QPointF& global)>;

  // With a null `controller` the region makes and owns its own.
  ContextMenuRegion(QWidget* child, MenuItems items, PopoverController* controller = nullptr,
                    QWidget* parent = nullptr);
  ~ContextMenuRegion() override;

  void setItems(MenuItems items);
  void setConstraints(std::optional<BoxConstraints> constraints);
  // With it on, a primary press opens the menu at the press (and closes an open one).
  void setOpenOnTap(bool openOnTap) { openOnTap_ = openOnTap; }
  void setSecondaryPressFilter(SecondaryPressFilter filter) { filter_ = std::move(filter); }
  void setGroup(const void* group);

  [[nodiscard]] PopoverController& controller() const { return *controller_; }
  [[nodiscard]] QWidget* child() const { return child_; }
  // The press that last opened the menu; none when opened otherwise.
  [[nodiscard]] const std::optional<QPointF>& menuPosition() const { return menuPosition_; }
  // Made when the menu first opens (a list of rows, each with a region,
  // builds no menus that are never opened); null before.
  [[nodiscard]] Popover* popover() const { return popover_; }

  // What a press at `global` inside the region does (the press router calls it).
  void handlePress(const QPointF& global, Qt::MouseButtons buttons);
  // The menu key (or Shift+F10) while `focus` inside the region has the focus.
  void openFromKeyboard(QWidget* focus);
  // Opens the menu at a global position (moves it there when open), for
  // regions that open it themselves after a press their filter held back.
  void openAt(const QPointF& global);

private:
  void ensurePopover();

  std::unique_ptr<PopoverController> ownController_;
  PopoverController* controller_;
  QPointer<QWidget> child_;
  MenuItems items_;
  std::optional<BoxConstraints> constraints_;
  std::optional<QPointF> menuPosition_;
  bool openOnTap_ = false;
  SecondaryPressFilter filter_;
  const void* group_ = nullptr;
  QPointer<Popover> popover_;
  // Relays the controller's changes to the popover, made at the first opening.
  Subscription following_;
};

}  // namespace tandrel::studio
