/*
 * Closes the other registered menus when one opens, and picks and tracks the side of a trigger on
 * which its menu appears. Both menu widgets enter their controller in one process-wide list and
 * pass its change notifications to `handleChanged`. A trigger menu measures its surroundings when
 * its controller opens, freezes the resulting anchor and watches presses until the controller
 * closes; a resize or move nearby schedules a new measurement. A barrier leaves the place and time
 * of a secondary press in the same shared state, where a pointer region's filter looks before its
 * menu may open.
 */
#include "components/ui/coordinated_context_menu.h"

#include "async/clock.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover.h"
#include "components/ui/press_targets.h"
#include "components/ui/press_watcher.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace tandrel::studio {
namespace {

constexpr double kAnchorGap = 8;
// A trigger whose centre lies in the upper two thirds of the reference prefers a menu below it;
// this decides only when the menu fits on both sides or on neither side's account alone.
constexpr double kPreferBelowRatio = 2.0 / 3.0;
constexpr double kViewportMargin = 12;
constexpr std::int64_t kSuppressionMicros = 750'000;
constexpr double kSuppressionDistance = 2;

// The list does not own controllers. The weak token expires with its controller, so it must be
// checked before the raw pointer is dereferenced.
struct Registered {
  PopoverController* controller;
  std::weak_ptr<const char> alive;
};

struct CoordinatorState {
  std::vector<Registered> controllers;
  // True while `handleChanged` is closing menus; calls that arrive meanwhile return at once.
  bool closingOthers = false;
  // Position and time are written together and describe only the latest press that a barrier
  // handled; an earlier one is overwritten.
  std::optional<QPointF> suppressedTapPosition;
  std::optional<Timestamp> suppressedTapTime;
};

// A function-local static, made at the first call and shared by all menus, barriers and regions.
CoordinatorState& coordinator() {
  static CoordinatorState state;
  return state;
}

// Drops the entries of destroyed controllers, so that a new controller at a reused address is not
// taken for an old one.
void prune() {
  auto& list = coordinator().controllers;
  std::erase_if(list, [](const Registered& r) { return r.alive.expired(); });
}

// One axis of the placement: the side that fits when only one does; when
// both do, the preferred one; when neither does, the one with more room
// (the first on a tie).
bool chooseFirstSide(bool fitsFirst, bool fitsSecond, bool prefersFirst, double roomFirst, double roomSecond) {
  if (fitsFirst != fitsSecond) return fitsFirst;
  if (fitsFirst) return prefersFirst;
  return roomFirst >= roomSecond;
}

// Zero margins and spacing make the owner's box the same as the child's. The trigger's measured
// rectangle depends on this, since it is the wrapper that gets measured. The layout makes `child`
// a child of `owner`; a null child leaves the layout empty.
QVBoxLayout* wrap(QWidget* owner, QWidget* child) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  return layout;
}

}  // namespace

// The enum has a single value, so the argument is not looked at.
QString toString(ShadMenuHorizontalPosition) { return QStringLiteral("ShadMenuHorizontalPosition.automatic"); }
QString toString(ShadMenuVerticalPosition) { return QStringLiteral("ShadMenuVerticalPosition.automatic"); }

// For a reference 900 high and a trigger at top 500, 40 high, there is 348 of room below and 488
// above. A menu of 300 fits both ways and goes below, as the centre 520 is within 600; one of 400
// fits only above; one of 600 fits neither way and goes above, where there is more room. An
// estimate of 0 counts as fitting wherever the room is not negative, so the preference usually
// decides.
AlignmentAnchor resolveAdaptiveShadMenuAnchor(const std::optional<QRectF>& trigger,
                                              const std::optional<QRectF>& reference, const QSizeF& windowSize,
                                              double menuHeight, double menuWidth) {
  if (!trigger) return defaultMenuAnchor();
  const double rw = reference ? reference->width() : windowSize.width();
  const double rh = reference ? reference->height() : windowSize.height();
  // Trigger and reference are both global, so subtracting this origin gives the trigger's place
  // inside the reference.
  const QPointF origin = reference ? reference->topLeft() : QPointF(0, 0);
  const double left = trigger->left() - origin.x();
  const double top = trigger->top() - origin.y();
  const double w = trigger->width();
  const double h = trigger->height();

  // Comparisons with not-a-number are false: such a size fits nowhere.
  const double roomBelow = rh - (top + h) - kViewportMargin;
  const double roomAbove = top - kViewportMargin;
  const bool below = chooseFirstSide(menuHeight <= roomBelow, menuHeight <= roomAbove,
                                     top + h / 2 <= rh * kPreferBelowRatio, roomBelow, roomAbove);

  // The menu lines up with one of the trigger's edges, so the room runs from that edge and
  // includes the trigger's own width. With a reference 1000 wide and a trigger at left 700, 100
  // wide, there is 288 to the right and 788 to the left: a menu of 320 goes leftwards.
  const double roomRight = rw - left - kViewportMargin;
  const double roomLeft = left + w - kViewportMargin;
  const bool rightwards =
      chooseFirstSide(menuWidth <= roomRight, menuWidth <= roomLeft, left + w / 2 <= rw / 2, roomRight, roomLeft);

  // In these anchors -1 stands for top or left and 1 for bottom or right. Below the trigger, the
  // menu's top meets the trigger's bottom; horizontally the same edge is used on both, which keeps
  // them in line.
  AlignmentAnchor anchor;
  anchor.menu.y = below ? -1 : 1;
  anchor.target.y = below ? 1 : -1;
  anchor.menu.x = anchor.target.x = rightwards ? -1 : 1;
  anchor.offset = QPointF(0, below ? kAnchorGap : -kAnchorGap);
  return anchor;
}

AlignmentAnchor resolveAdaptiveShadMenuAnchor(const QWidget* anchor, const QWidget* boundary, double menuHeight,
                                              double menuWidth) {
  const auto trigger = globalBox(anchor);
  if (!trigger) return defaultMenuAnchor();
  // Without a box for the boundary the trigger's window is measured instead; the plain window size
  // counts only when that gives no box either.
  std::optional<QRectF> reference = globalBox(boundary);
  if (!reference) reference = globalBox(anchor->window());
  const QSizeF windowSize = anchor->window() ? QSizeF(anchor->window()->size()) : QSizeF();
  return resolveAdaptiveShadMenuAnchor(trigger, reference, windowSize, menuHeight, menuWidth);
}

// Not-a-number and negative values fail each test. With no estimate, a minimum of 180 gives 180,
// while a minimum of 0 with an infinite maximum gives none.
std::optional<double> resolveEstimatedMenuExtent(double estimate, double minimum, double maximum) {
  if (estimate > 0) return estimate;
  if (minimum > 0) return minimum;
  if (std::isfinite(maximum) && maximum > 0) return maximum;
  return std::nullopt;
}

// Null and repeated registrations are ignored, so a controller has one entry and a single
// unregistration removes it.
void ShadTopLevelContextMenuCoordinator::registerController(PopoverController* controller) {
  if (!controller || isRegistered(controller)) return;
  coordinator().controllers.push_back({controller, controller->aliveToken()});
}

// Compares addresses without dereferencing them, and clears out expired entries in the same pass.
void ShadTopLevelContextMenuCoordinator::unregisterController(PopoverController* controller) {
  auto& list = coordinator().controllers;
  std::erase_if(list, [controller](const Registered& r) { return r.controller == controller || r.alive.expired(); });
}

bool ShadTopLevelContextMenuCoordinator::isRegistered(const PopoverController* controller) {
  prune();
  for (const auto& r : coordinator().controllers) {
    if (r.controller == controller) return true;
  }
  return false;
}

void ShadTopLevelContextMenuCoordinator::handleChanged(PopoverController* controller) {
  auto& state = coordinator();
  if (state.closingOthers || !controller || !controller->isOpen()) return;
  state.closingOthers = true;
  // Clears the flag on every way out, including an exception from a listener; left set, it would
  // stop all later coordination.
  struct Reset {
    ~Reset() { coordinator().closingOthers = false; }
  } reset;
  prune();
  // Closing a menu runs listeners that may register, unregister or destroy controllers. The copy
  // keeps the loop's iterators valid, and the token check just before each use skips controllers
  // destroyed during the pass.
  const auto snapshot = state.controllers;
  for (const auto& r : snapshot) {
    if (r.controller == controller || r.alive.expired()) continue;
    if (r.controller->isOpen()) r.controller->close();
  }
}

void ShadTopLevelContextMenuCoordinator::suppressSecondaryTapAt(const QPointF& global) {
  coordinator().suppressedTapPosition = global;
  coordinator().suppressedTapTime = async::now();
}

// Asking does not use up the record, so several regions can ask about the same press and get the
// same answer. An offset of (1, 1) is about 1.41 px and matches; (2, 1) is about 2.24 px and does
// not.
bool ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(const QPointF& global) {
  const auto& state = coordinator();
  if (!state.suppressedTapPosition || !state.suppressedTapTime) return false;
  if (async::now().micros() - state.suppressedTapTime->micros() >= kSuppressionMicros) return false;
  const QPointF d = global - *state.suppressedTapPosition;
  return std::hypot(d.x(), d.y()) <= kSuppressionDistance;
}

ShadContextMenuBoundary::ShadContextMenuBoundary(QWidget* child, QWidget* parent) : QWidget(parent) {
  wrap(this, child);
}

// The search starts at the parent, so a boundary passed in as `view` does not find itself.
ShadContextMenuBoundary* ShadContextMenuBoundary::maybeOf(const QWidget* view) {
  return view ? nearestAncestor<ShadContextMenuBoundary>(view->parentWidget()) : nullptr;
}

CoordinatedSecondaryTapBarrier::CoordinatedSecondaryTapBarrier(QWidget* child, QWidget* parent) : QWidget(parent) {
  wrap(this, child);
  // The record holds a region back only if it is written before that region's filter asks about
  // the press. The comparison is exact: a right press with another button also down is not
  // recorded.
  registerPressTarget(this, [](const QPointF& global, Qt::MouseButtons buttons) {
    if (buttons == Qt::RightButton) ShadTopLevelContextMenuCoordinator::suppressSecondaryTapAt(global);
  });
}

CoordinatedSecondaryTapBarrier::~CoordinatedSecondaryTapBarrier() { unregisterPressTarget(this); }

// The child goes into `anchorBox_`, the box that placement and press tests measure as the trigger.
// `attach` comes before the popover is made, so the controller is already set when the parameters
// are applied.
CoordinatedShadContextMenu::CoordinatedShadContextMenu(QWidget* child, MenuItems items, PopoverController& controller,
                                                       CoordinatedMenuParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), items_(std::move(items)), anchorBox_(new QWidget) {
  wrap(anchorBox_, child);
  wrap(this, anchorBox_);
  attach(controller);
  makePopover(controller);
}

// Replaces any earlier popover. It has to be deleted by hand, because while shown it belongs to
// the window and not to this widget; deleting a null pointer does nothing.
void CoordinatedShadContextMenu::makePopover(PopoverController& controller) {
  delete popover_.data();
  popover_ = makeMenuPopover(controller, anchorBox_, items_);
  applyParams();
}

// Needs a popover. It passes on the frozen anchor if there is one, so a change of parameters does
// not move an open menu at once; the scheduled refresh does that.
void CoordinatedShadContextMenu::applyParams() {
  popover_->setGroup(params_.groupId);
  popover_->setConstraints(params_.constraints);
  popover_->setAnchor(effectiveAnchor());
}

// The watcher and the listeners capture `this`, so they go first, before the popover is deleted.
CoordinatedShadContextMenu::~CoordinatedShadContextMenu() {
  pointerRoute_.reset();
  detach();
  delete popover_.data();
}

// Stores the pointer together with its token, which the other methods check before they use the
// controller. The three listeners close the other menus, freeze the placement and start or stop
// the press watcher.
void CoordinatedShadContextMenu::attach(PopoverController& controller) {
  controller_ = &controller;
  controllerAlive_ = controller.aliveToken();
  listening_.push_back(controller.addListener([this] { ShadTopLevelContextMenuCoordinator::handleChanged(controller_); }));
  listening_.push_back(controller.addListener([this] { syncFrozenAnchor(); }));
  listening_.push_back(controller.addListener([this] { syncGlobalPointerRoute(); }));
  ShadTopLevelContextMenuCoordinator::registerController(&controller);
}

// Must run while `controller_` and its token still describe the old controller. If that one is
// already destroyed, its expired entry is left for the coordinator to prune.
void CoordinatedShadContextMenu::detach() {
  listening_.clear();
  if (controller_ && !controllerAlive_.expired()) ShadTopLevelContextMenuCoordinator::unregisterController(controller_);
}

void CoordinatedShadContextMenu::setController(PopoverController& controller) {
  if (&controller != controller_) {
    detach();
    attach(controller);
    // The kit's menu follows the new controller.
    makePopover(controller);
    // The new controller may be open where the old one was closed, or the reverse. A watcher that
    // stays serves the new one, since its callback reads `controller_` at the time of the press.
    syncGlobalPointerRoute();
  }
  scheduleFrozenAnchorRefresh();
}

void CoordinatedShadContextMenu::setItems(MenuItems items) {
  items_ = std::move(items);
  if (popover_) {
    // Captures the controller and its token rather than `this`. The chosen entry's action runs
    // first and may destroy the controller, so the token is checked before closing.
    popover_->setContent(buildMenuList(items_, [controller = controller_, alive = controllerAlive_] {
      if (!alive.expired()) controller->close();
    }));
  }
  scheduleFrozenAnchorRefresh();
}

// Changed estimates or constraints can make the press watcher possible or impossible, hence the
// sync. While the menu is closed the refresh does nothing, and an already frozen anchor stays
// until the next opening.
void CoordinatedShadContextMenu::setParams(CoordinatedMenuParams params) {
  params_ = std::move(params);
  if (popover_) applyParams();
  syncGlobalPointerRoute();
  scheduleFrozenAnchorRefresh();
}

MenuAnchor CoordinatedShadContextMenu::resolveDynamicAnchor() const {
  if (params_.anchor) return *params_.anchor;
  return resolveAdaptiveShadMenuAnchor(anchorBox_, ShadContextMenuBoundary::maybeOf(this),
                                       params_.estimatedMenuHeight, params_.estimatedMenuWidth);
}

MenuAnchor CoordinatedShadContextMenu::effectiveAnchor() const {
  return frozenAnchor_ ? *frozenAnchor_ : resolveDynamicAnchor();
}

// Does nothing while closed, so the last anchor outlives a closing and is compared again at the
// next opening. An adaptive anchor holds sides and an offset, not a position, so a small move
// often gives an equal value and the popover is left alone.
void CoordinatedShadContextMenu::syncFrozenAnchor() {
  if (controllerAlive_.expired() || !controller_->isOpen()) return;
  const MenuAnchor next = resolveDynamicAnchor();
  if (frozenAnchor_ && *frozenAnchor_ == next) return;
  frozenAnchor_ = next;
  if (popover_) popover_->setAnchor(next);
  watchSurroundings();
}

// Many resize events in one frame lead to one refresh. Waiting for the next frame lets layouts
// settle, so the boxes measured are the new ones.
void CoordinatedShadContextMenu::scheduleFrozenAnchorRefresh() {
  if (refreshScheduled_ || controllerAlive_.expired() || !controller_->isOpen()) return;
  refreshScheduled_ = true;
  afterNextFrame(this, [this] {
    // Cleared before the sync, so that a request raised during it can be scheduled again.
    refreshScheduled_ = false;
    syncFrozenAnchor();
  });
}

void CoordinatedShadContextMenu::syncGlobalPointerRoute() {
  // The watcher needs a usable size on both axes, because `closesOnPressAt` never closes without
  // one. Only the presence of the two extents matters here, not their values.
  const bool wanted = !controllerAlive_.expired() && controller_->isOpen() &&
                      resolveEstimatedMenuExtent(params_.estimatedMenuWidth, params_.constraints.minWidth,
                                                 params_.constraints.maxWidth) &&
                      resolveEstimatedMenuExtent(params_.estimatedMenuHeight, params_.constraints.minHeight,
                                                 params_.constraints.maxHeight);
  if (wanted == bool(pointerRoute_)) return;
  if (!wanted) {
    pointerRoute_.reset();
    return;
  }
  pointerRoute_ = std::make_unique<PressWatcher>([this](QWidget*, const QPointF& global, Qt::MouseButtons) {
    if (closesOnPressAt(global)) controller_->close();
  });
}

bool CoordinatedShadContextMenu::closesOnPressAt(const QPointF& global) const {
  if (controllerAlive_.expired() || !controller_->isOpen()) return false;
  const auto trigger = globalBox(anchorBox_);
  // The trigger's own press commonly toggles the controller; closing here as well could let that
  // toggle open the menu again. The extra pixel covers presses right on the edge.
  if (trigger && trigger->adjusted(-1, -1, 1, 1).contains(global)) return false;
  const auto width = resolveEstimatedMenuExtent(params_.estimatedMenuWidth, params_.constraints.minWidth,
                                                params_.constraints.maxWidth);
  const auto height = resolveEstimatedMenuExtent(params_.estimatedMenuHeight, params_.constraints.minHeight,
                                                 params_.constraints.maxHeight);
  if (!width || !height || !trigger) return false;
  // A press on the menu as shown is the menu's own (choosing an entry), even
  // where the estimate or a fixed point says the menu is elsewhere.
  if (popover_ && popover_->isVisible()) {
    if (auto shown = globalBox(popover_); shown && shown->contains(global)) return false;
  }
  const MenuAnchor anchor = effectiveAnchor();
  // The 8 px margin takes in the gap between trigger and menu. For a trigger at (100, 100) sized
  // 80 by 30 and a menu of 200 by 150 below it, the menu starts at (100, 138) and the tested area
  // at (92, 130): a press at (150, 134) keeps it open, one at (150, 300) closes it. A fixed point
  // has no such area.
  if (const auto* aligned = std::get_if<AlignmentAnchor>(&anchor)) {
    const QSizeF size(*width, *height);
    const QRectF menu(alignedTopLeft(*aligned, *trigger, size), size);
    if (menu.adjusted(-8, -8, 8, 8).contains(global)) return false;
  }
  return true;
}

// The widget may have been built before it was put into its window, so the window and boundary are
// looked up again at each showing.
void CoordinatedShadContextMenu::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchSurroundings();
}

// Moves the event filters when the window or boundary has changed since the last call. The
// `QPointer` members turn null when a watched widget is destroyed, so no filter is removed from a
// dead one.
void CoordinatedShadContextMenu::watchSurroundings() {
  QWidget* window = this->window();
  if (window != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    if (window && window != this) window->installEventFilter(this);
  }
  QWidget* boundary = ShadContextMenuBoundary::maybeOf(this);
  if (boundary != watchedBoundary_) {
    if (watchedBoundary_) watchedBoundary_->removeEventFilter(this);
    watchedBoundary_ = boundary;
    if (boundary) boundary->installEventFilter(this);
  }
}

bool CoordinatedShadContextMenu::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == watchedWindow_ || watched == watchedBoundary_) &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    scheduleFrozenAnchorRefresh();
  }
  // The events are only observed; they still reach the watched widget.
  return QWidget::eventFilter(watched, event);
}

CoordinatedShadContextMenuRegion::CoordinatedShadContextMenuRegion(QWidget* child, MenuItems items,
                                                                   std::optional<BoxConstraints> constraints,
                                                                   bool openOnTap, QWidget* parent)
    : QWidget(parent), region_(new ContextMenuRegion(child, std::move(items))) {
  // The inner region gets no controller and so owns one, which lives as long as `region_`, a child
  // of this widget.
  wrap(this, region_);
  region_->setConstraints(constraints);
  region_->setOpenOnTap(openOnTap);
  region_->setSecondaryPressFilter(
      [](const QPointF& global) { return !ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(global); });
  auto* controller = &region_->controller();
  listening_ = controller->addListener([controller] { ShadTopLevelContextMenuCoordinator::handleChanged(controller); });
  ShadTopLevelContextMenuCoordinator::registerController(controller);
}

// Child widgets are destroyed by the `QWidget` base after this body, so the region and its
// controller still exist while they are unregistered and the listener is cancelled.
CoordinatedShadContextMenuRegion::~CoordinatedShadContextMenuRegion() {
  ShadTopLevelContextMenuCoordinator::unregisterController(&region_->controller());
  listening_.cancel();
}

void CoordinatedShadContextMenuRegion::setItems(MenuItems items) { region_->setItems(std::move(items)); }

PopoverController& CoordinatedShadContextMenuRegion::controller() const { return region_->controller(); }

const std::optional<QPointF>& CoordinatedShadContextMenuRegion::menuPosition() const {
  return region_->menuPosition();
}

}  // namespace tandrel::studio
