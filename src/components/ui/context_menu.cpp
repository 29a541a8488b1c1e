/*
 * Builds menus from item lists and attaches one to a region of the window. Presses and the
 * keyboard reach the region through its press target registration; they record a position and open
 * the controller, whose listener brings the popover up to date. The popover is created on first
 * need, so settings given earlier are stored and applied then, while later ones are passed on at
 * once.
 */
#include "components/ui/context_menu.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/popover.h"
#include "components/ui/press_targets.h"
#include "components/ui/studio_theme.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {

QWidget* buildMenuList(const MenuItems& items, std::function<void()> onChosen) {
  auto* list = new QWidget;
  list->setAttribute(Qt::WA_StyledBackground);
  list->setProperty("role", "menu");
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // One callback shared by all the buttons, which keep it alive through their click handlers.
  auto chosen = std::make_shared<std::function<void()>>(std::move(onChosen));
  for (const auto& item : items) {
    if (item.separator) {
      auto* line = new QFrame;
      line->setProperty("role", "separator");
      layout->addWidget(line);
      continue;
    }
    // A built view is not connected to the callback, so using it does not close the menu by
    // itself; a null view is skipped.
    if (item.build) {
      if (auto* view = item.build()) layout->addWidget(view);
      continue;
    }
    auto* button = new QPushButton(item.label);
    setButtonVariant(button, "ghost");
    setButtonSize(button, "menu-item");
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(item.enabled);
    if (item.icon) {
      button->setIcon(glyphIcon(item.icon, QColor(item.destructive ? colors::kDestructive : colors::kForeground)));
      button->setIconSize(QSize(16, 16));
    }
    if (item.destructive) button->setProperty("tone", "destructive");
    // The action is copied into the handler, so the item list may go away once the menu is built.
    QObject::connect(button, &QPushButton::clicked, button, [action = item.onPressed, chosen] {
      async::runGuarded([&] {
        if (action) action();
      }, "menu item");
      // Runs after the action, and may be empty when the caller has nothing to do on a choice.
      if (*chosen) (*chosen)();
    });
    layout->addWidget(button);
  }
  return list;
}

Popover* makeMenuPopover(PopoverController& controller, QWidget* target, const MenuItems& items,
                         Popover::Following following) {
  auto* popover = new Popover(controller, target, following);
  popover->setWalksEntries(true);
  // The controller is held by reference and may be gone by the time of a click; the token tells
  // whether it still exists.
  popover->setContent(buildMenuList(items, [&controller, alive = controller.aliveToken()] {
    if (!alive.expired()) controller.close();
  }));
  return popover;
}

ContextMenuRegion::ContextMenuRegion(QWidget* child, MenuItems items, PopoverController* controller,
                                     QWidget* parent)
    : QWidget(parent), child_(child), items_(std::move(items)) {
  // Without a controller from outside the region owns one. A controller passed in is not owned and
  // must outlive the region, whose handlers use it unchecked.
  if (!controller) {
    ownController_ = std::make_unique<PopoverController>();
    controller = ownController_.get();
  }
  controller_ = controller;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  registerPressTarget(
      this, [this](const QPointF& global, Qt::MouseButtons buttons) { handlePress(global, buttons); },
      [this](QWidget* focus) { openFromKeyboard(focus); });
  following_ = controller_->addListener([this] {
    // While the menu has never been opened there is nothing to sync; an opening through the
    // controller itself also gets its popover built here.
    if (!popover_ && !controller_->isOpen()) return;
    ensurePopover();
    popover_->sync();
  });
}

ContextMenuRegion::~ContextMenuRegion() {
  // The press callbacks and the listener capture this, so both are detached before the popover
  // goes.
  unregisterPressTarget(this);
  following_.cancel();
  delete popover_.data();
}

void ContextMenuRegion::setItems(MenuItems items) {
  items_ = std::move(items);
  if (popover_) {
    popover_->setContent(buildMenuList(items_, [this] { controller_->close(); }));
  }
}

void ContextMenuRegion::setConstraints(std::optional<BoxConstraints> constraints) {
  constraints_ = constraints;
  // No constraints means the default ones, which replace those set before.
  if (popover_) popover_->setConstraints(constraints_.value_or(BoxConstraints{}));
}

void ContextMenuRegion::setGroup(const void* group) {
  group_ = group;
  if (popover_) popover_->setGroup(group);
}

void ContextMenuRegion::ensurePopover() {
  if (popover_) return;
  popover_ = makeMenuPopover(*controller_, this, items_, Popover::Following::byOwner);
  popover_->setGroup(group_);
  if (constraints_) popover_->setConstraints(*constraints_);
  // Without a recorded press, as when the controller was opened directly, the popover gets no
  // point to anchor to.
  popover_->setAnchor(menuPosition_ ? std::optional<MenuAnchor>(PointAnchor{*menuPosition_}) : std::nullopt);
}

void ContextMenuRegion::handlePress(const QPointF& global, Qt::MouseButtons buttons) {
  if (!isVisible()) return;
  // Only the right button alone counts here, whereas a left press counts even with other buttons
  // held. The filter is asked for right presses only, and a refusal leaves an open menu as it is.
  if (buttons == Qt::RightButton) {
    if (filter_ && !filter_(global)) return;
    openAt(global);
  } else if (buttons & Qt::LeftButton) {
    // With opening on tap, a left press opens a closed menu and closes an open one; without it, a
    // left press only closes.
    if (openOnTap_ && !controller_->isOpen()) {
      openAt(global);
    } else {
      controller_->close();
    }
  }
}

void ContextMenuRegion::openFromKeyboard(QWidget* focus) {
  if (!isVisible()) return;
  // At the focused widget's centre when it is a part of the region (a row,
  // a card), else at the region's own.
  QWidget* at = focus && focus != this && isAncestorOf(focus) ? focus : this;
  openAt(QPointF(at->mapToGlobal(at->rect().center())));
}

void ContextMenuRegion::openAt(const QPointF& global) {
  // Stored first because a popover created on the next line takes its anchor from it; the explicit
  // anchor after that serves one that already exists.
  menuPosition_ = global;
  ensurePopover();
  popover_->setAnchor(PointAnchor{global});
  // An open menu is only moved to the new point, without going through the controller again.
  if (controller_->isOpen()) {
    popover_->reposition();
  } else {
    controller_->open();
  }
}

}  // namespace tandrel::studio
