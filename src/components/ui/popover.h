#pragma once

// Popover: the floating surface of menus, suggestion lists and selects. It
// is shown while its controller is open, as a child of its target's window
// (so it is drawn and grabbed with the window), placed by an anchor over its
// target and kept inside the window. It closes on Escape, giving the focus
// back to where it was before it opened, and on a press outside its tap
// group: itself, its target and every widget marked with the same group
// (`setTapGroup`). A menu's popover walks its entries with the keys.

#include "components/ui/menu_anchor.h"
#include "components/ui/popover_controller.h"

#include <QFrame>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {

class PressWatcher;

class Popover final : public QFrame {
public:
  // Who passes the controller's changes on: the popover listens itself, or
  // its owner relays each one through sync() (an owner that makes it on the
  // first opening, in the place among the controller's listeners it took).
  enum class Following { itself, byOwner };

  // The popover lives as long as its creator keeps it (it is not a child of
  // `target`); `controller` must outlive it.
  Popover(PopoverController& controller, QWidget* target, Following following = Following::itself);
  ~Popover() override;

  // Replaces the content (owned by the popover).
  void setContent(QWidget* content);
  [[nodiscard]] QWidget* content() const { return content_; }
  // None: below the target, flipped above when only there it fits.
  void setAnchor(std::optional<MenuAnchor> anchor);
  [[nodiscard]] const std::optional<MenuAnchor>& anchor() const { return anchor_; }
  void setConstraints(const BoxConstraints& constraints);
  void setTarget(QWidget* target);
  [[nodiscard]] QWidget* target() const { return target_; }
  // Presses on widgets of this group (setTapGroup) are not outside presses.
  void setGroup(const void* group) { group_ = group; }
  // Whether the popover takes the keyboard focus when it opens (menus do;
  // suggestion lists leave it in their input).
  void setTakesFocus(bool takesFocus) { takesFocus_ = takesFocus; }
  void setCloseOnPressOutside(bool close) { closeOnPressOutside_ = close; }
  // Whether the keys walk the content's entries (its enabled widgets that
  // take the focus by tab): Down and Up to the next and previous one, Home
  // and End to the first and last; Enter presses a focused button.
  void setWalksEntries(bool walks) { walksEntries_ = walks; }
  void setInnerMargin(int margin);

  // Places the popover again (after its content or target changed).
  void reposition();
  // Shows or hides it as the controller says.
  void sync();
  [[nodiscard]] bool isShowing() const { return isVisible(); }
  // Whether a press received by `widget` lies inside the popover's tap group.
  [[nodiscard]] bool isInsideGroup(const QWidget* widget) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void showNow();
  void hideNow();
  bool handleKey(QWidget* receiver, QKeyEvent& key);
  [[nodiscard]] std::vector<QWidget*> entries() const;

  PopoverController& controller_;
  std::weak_ptr<const char> controllerAlive_;
  Subscription listening_;
  QPointer<QWidget> target_;
  QPointer<QWidget> host_;
  QPointer<QWidget> content_;
  QVBoxLayout* layout_;
  std::optional<MenuAnchor> anchor_;
  BoxConstraints constraints_;
  const void* group_ = nullptr;
  bool takesFocus_ = true;
  bool closeOnPressOutside_ = true;
  bool walksEntries_ = false;
  QPointer<QWidget> focusBefore_;
  std::unique_ptr<PressWatcher> watcher_;
};

// Marks `widget` (and what lies inside it) as part of a tap group.
void setTapGroup(QWidget* widget, const void* group);
// Whether `widget` or one of its ancestors is marked with `group` (never for a null group).
[[nodiscard]] bool isInTapGroup(const QWidget* widget, const void* group);

}  // namespace tandrel::studio
