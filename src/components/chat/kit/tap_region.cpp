// Presses inside a tap-region group keep the group's focus.

#include "components/chat/kit/tap_region.h"

#include "components/ui/popover.h"
#include "components/ui/press_watcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace tandrel::chat {

namespace {

struct Region {
  QPointer<QWidget> view;
  const void* group;
};

std::vector<Region>& regions() {
  static std::vector<Region> all;
  return all;
}

const Region* regionOf(const QWidget* widget) {
  for (const auto& region : regions()) {
    if (region.view && (region.view == widget || region.view->isAncestorOf(widget))) return &region;
  }
  return nullptr;
}

// Qt moves the focus to a pressed widget before any event filter sees the
// press, so the group watches the focus moves that presses make: one into a
// region, away from a widget of the region's group, is undone once the
// pointer is up (undone while the pressed button is held, it would cancel
// that button's click).
class FocusKeeper final : public QObject {
public:
  FocusKeeper() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusOut && event->type() != QEvent::FocusIn) return false;
    if (!watched->isWidgetType() || static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusOut) {
      left_ = widget;
      return false;
    }
    QPointer<QWidget> old = left_;
    left_ = nullptr;
    const Region* region = regionOf(widget);
    if (!old || !region || regionOf(old) == region || !studio::isInTapGroup(old, region->group)) return false;
    studio::afterPointerRelease(old, [old] {
      if (old) old->setFocus(Qt::OtherFocusReason);
    });
    return false;
  }

private:
  QPointer<QWidget> left_;
};

void watchFocus() {
  static QPointer<FocusKeeper> keeper;
  if (!keeper) keeper = new FocusKeeper();
}

}  // namespace

void addToTapRegionGroup(QWidget* region, const void* group) {
  studio::setTapGroup(region, group ? group : region);
  if (!group) return;
  auto& all = regions();
  std::erase_if(all, [](const Region& r) { return !r.view; });
  all.push_back({region, group});
  watchFocus();
}

}  // namespace tandrel::chat
