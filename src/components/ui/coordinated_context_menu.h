#pragma once

// Context menus that form one family: at most one of them is open in the
// whole application. Two kinds open them:
// - `CoordinatedShadContextMenu`: a menu anchored to its trigger (its child),
//   opened and closed through a controller that the caller owns, placed
//   towards the side of the trigger that has room, closed by any press
//   outside the trigger and the menu;
// - `CoordinatedShadContextMenuRegion`: opens its menu at the pointer on a
//   secondary press anywhere inside it.
// `ShadTopLevelContextMenuCoordinator` closes every other registered menu
// when one opens. `CoordinatedSecondaryTapBarrier` wraps content that
// handles secondary presses itself, so that the region around it does not
// open its menu for the same press. `ShadContextMenuBoundary` makes its box,
// instead of the window, the area in which the menus inside it are placed.

#include "components/ui/context_menu.h"
#include "components/ui/menu_anchor.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace tandrel::studio {

class PressWatcher;

enum class ShadMenuHorizontalPosition { automatic };
enum class ShadMenuVerticalPosition { automatic };
[[nodiscard]] QString toString(ShadMenuHorizontalPosition position);
[[nodiscard]] QString toString(ShadMenuVerticalPosition position);

// The side a trigger menu opens on: below or above the trigger (with an
// 8 px gap), extending rightwards or leftwards from it (its left or right
// edge in line with the trigger's), whichever has room for the estimated
// size inside `reference` (12 px from its edges). `trigger` and `reference`
// are global rectangles; without a trigger box the default anchor, without a
// reference box `windowSize` at the origin.
[[nodiscard]] AlignmentAnchor resolveAdaptiveShadMenuAnchor(const std::optional<QRectF>& trigger,
                                                            const std::optional<QRectF>& reference,
                                                            const QSizeF& windowSize, double estimatedMenuHeight,
                                                            double estimatedMenuWidth);
// The same, measured: `anchor` is the trigger, `boundary` the enclosing
// boundary (or null: the trigger's window).
[[nodiscard]] AlignmentAnchor resolveAdaptiveShadMenuAnchor(const QWidget* anchor, const QWidget* boundary,
                                                            double estimatedMenuHeight, double estimatedMenuWidth);

// The estimate when above 0, else the constraints' minimum when above 0, else
// their maximum when finite and above 0, else none.
[[nodiscard]] std::optional<double> resolveEstimatedMenuExtent(double estimate, double minimum, double maximum);

class ShadTopLevelContextMenuCoordinator final {
public:
  ShadTopLevelContextMenuCoordinator() = delete;

  static void registerController(PopoverController* controller);
  static void unregisterController(PopoverController* controller);
  [[nodiscard]] static bool isRegistered(const PopoverController* controller);
  // Called whenever a registered controller notifies: when it is open, closes
  // every other open one, in registration order. A listener's error is
  // passed on, after the pass has ended.
  static void handleChanged(PopoverController* controller);
  // Remembers a secondary press that a barrier handled.
  static void suppressSecondaryTapAt(const QPointF& global);
  // Whether a secondary press at `global` is the one a barrier handled: less
  // than 750 ms after it (current clock) and at most 2 px away.
  [[nodiscard]] static bool shouldSuppressSecondaryTapAt(const QPointF& global);
};

// Marks the area in which the menus inside it are placed and measured.
class ShadContextMenuBoundary final : public QWidget {
public:
  explicit ShadContextMenuBoundary(QWidget* child, QWidget* parent = nullptr);
  // The nearest boundary that encloses `view`, or null.
  [[nodiscard]] static ShadContextMenuBoundary* maybeOf(const QWidget* view);
};

class CoordinatedSecondaryTapBarrier final : public QWidget {
public:
  explicit CoordinatedSecondaryTapBarrier(QWidget* child, QWidget* parent = nullptr);
  ~CoordinatedSecondaryTapBarrier() override;
};

struct CoordinatedMenuParams {
  // A fixed global position; when given, no adaptive placement is computed.
  std::optional<PointAnchor> anchor;
  BoxConstraints constraints;
  // The kit menu's tap group: presses on widgets of the group are not outside it.
  const void* groupId = nullptr;
  // The kit's closing-animation length; menus close at once here.
  std::optional<std::chrono::milliseconds> closeDuration;
  ShadMenuHorizontalPosition horizontalPosition = ShadMenuHorizontalPosition::automatic;
  ShadMenuVerticalPosition verticalPosition = ShadMenuVerticalPosition::automatic;
  // Expected menu size in logical pixels; 0 or less: none given.
  double estimatedMenuWidth = 0;
  double estimatedMenuHeight = 0;
  // Every menu passes these; the placement uses them as fixed values.
  double anchorGap = 8;
  double preferBelowRatio = 2.0 / 3.0;
  double viewportMargin = 12;
};

class CoordinatedShadContextMenu final : public QWidget {
public:
  // `controller` is the caller's (as a rule the trigger's press toggles it);
  // it must outlive the menu or be replaced first.
  CoordinatedShadContextMenu(QWidget* child, MenuItems items, PopoverController& controller,
                             CoordinatedMenuParams params = {}, QWidget* parent = nullptr);
  ~CoordinatedShadContextMenu() override;

  // New parameters; a new controller moves the coordination to it.
  void setController(PopoverController& controller);
  void setItems(MenuItems items);
  void setParams(CoordinatedMenuParams params);

  [[nodiscard]] PopoverController& controller() const { return *controller_; }
  [[nodiscard]] const CoordinatedMenuParams& params() const { return params_; }
  [[nodiscard]] QWidget* trigger() const { return anchorBox_; }
  [[nodiscard]] Popover* popover() const { return popover_; }
  // The placement in use: the frozen one, or a fresh one when none is.
  [[nodiscard]] MenuAnchor effectiveAnchor() const;
  [[nodiscard]] const std::optional<MenuAnchor>& frozenAnchor() const { return frozenAnchor_; }
  [[nodiscard]] bool isGlobalPointerRouteAttached() const { return bool(pointerRoute_); }
  // Whether a press at `global` closes the open menu.
  [[nodiscard]] bool closesOnPressAt(const QPointF& global) const;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void attach(PopoverController& controller);
  void detach();
  // A new menu popover on `controller`, with the menu's parameters applied.
  void makePopover(PopoverController& controller);
  void applyParams();
  [[nodiscard]] MenuAnchor resolveDynamicAnchor() const;
  void syncFrozenAnchor();
  void scheduleFrozenAnchorRefresh();
  void syncGlobalPointerRoute();
  void watchSurroundings();

  PopoverController* controller_ = nullptr;
  std::weak_ptr<const char> controllerAlive_;
  std::vector<Subscription> listening_;
  CoordinatedMenuParams params_;
  MenuItems items_;
  QWidget* anchorBox_;
  QPointer<Popover> popover_;
  std::optional<MenuAnchor> frozenAnchor_;
  std::unique_ptr<PressWatcher> pointerRoute_;
  bool refreshScheduled_ = false;
  QPointer<QWidget> watchedWindow_;
  QPointer<QWidget> watchedBoundary_;
};

class CoordinatedShadContextMenuRegion final : public QWidget {
public:
  CoordinatedShadContextMenuRegion(QWidget* child, MenuItems items,
                                   std::optional<BoxConstraints> constraints = std::nullopt, bool openOnTap = false,
                                   QWidget* parent = nullptr);
  ~CoordinatedShadContextMenuRegion() override;

  void setItems(MenuItems items);
  [[nodiscard]] PopoverController& controller() const;
  [[nodiscard]] const std::optional<QPointF>& menuPosition() const;
  [[nodiscard]] ContextMenuRegion* region() const { return region_; }

private:
  ContextMenuRegion* region_;
  Subscription listening_;
};

}  // namespace tandrel::studio
