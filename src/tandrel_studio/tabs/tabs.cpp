/*
 * Lays out leading views, tabs and trailing views as three painted areas side by side. New
 * parameters go through setParams to rebuild, which reuses or replaces the child widgets, and on
 * to layOut, which sets geometry and hands the visible areas their drawing; a resize needs only
 * layOut. Each tab sits in a TabSlot carrying the decoration and the selected flag, and a
 * CustomTab looks that slot up among its ancestors when it paints or is asked whether it is
 * selected.
 */
#include "tandrel_studio/tabs/tabs.h"

#include "async/uncaught.h"
#include "components/ui/nearest_ancestor.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandrel::studio {
namespace {

// An area of the strip with the drawing under its views.
class PaintedArea final : public QWidget {
public:
  explicit PaintedArea(QWidget* parent) : QWidget(parent) {}
  void setPainter(const TabPainter& painter) {
    // Worked out before the new painter is stored, since the old one is the reference; a changed
    // tab count repaints whatever shouldRepaint says.
    const bool repaint = painter.shouldRepaint(painter_) || painter.tabCount != painter_.tabCount;
    painter_ = painter;
    if (repaint) update();
  }
  [[nodiscard]] const TabPainter& painter() const { return painter_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    painter_.paint(p, QSizeF(size()));
  }

private:
  TabPainter painter_;
};

// What a tab's content reads of the strip: the decoration and whether this
// tab is the selected one.
class TabSlot final : public QWidget {
public:
  TabSlot(QWidget* tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (tab) layout->addWidget(tab);
  }
  [[nodiscard]] QWidget* tab() const { return tab_; }
  void setData(const TabDecoration& decoration, bool selected) {
    decoration_ = decoration;
    if (selected_ == selected) return;
    selected_ = selected;
    // Only a change of the selected flag reaches the tab.
    if (tab_) tab_->update();
  }
  [[nodiscard]] const TabDecoration& decoration() const { return decoration_; }
  [[nodiscard]] bool selected() const { return selected_; }

private:
  QPointer<QWidget> tab_;
  TabDecoration decoration_;
  bool selected_ = false;
};

TabPainter basePainter(const TabDecoration& decoration) {
  TabPainter p;
  // The areas beside the tabs use the same painter type as the tab area, so they pass zero tabs
  // and no selected index.
  p.tabCount = 0;
  p.selectedIndex = -1;
  p.tabWidth = 100;
  p.borderColor = decoration.borderColor;
  p.selectedColor = decoration.selectedColor;
  return p;
}

QWidget* rowOf(QWidget* area) {
  auto* layout = new QHBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return area;
}

}  // namespace

// The leading and trailing areas get a row layout, which rebuild relies on; the tab area gets
// none, as layOut places its slots by hand.
Tabs::Tabs(TabsParams params, QWidget* parent)
    : QWidget(parent),
      leadingArea_(rowOf(new PaintedArea(this))),
      tabArea_(new PaintedArea(this)),
      trailingArea_(rowOf(new PaintedArea(this))) {
  setParams(std::move(params));
}

void Tabs::setParams(TabsParams params) {
  params_ = std::move(params);
  rebuild();
}

double Tabs::tabWidth() const {
  const auto n = params_.tabs.size();
  if (n == 0) return 0;
  // Four tabs in a width of 866 get (866 - 50 - 16) / 4 = 200 each; two tabs would get 400 and are
  // held at 250.
  return std::min((width() - kReserved - 2 * kEdge) / double(n), kMaxTabWidth);
}

TabPainter Tabs::tabPainter() const {
  TabPainter p;
  p.tabCount = int(params_.tabs.size());
  p.tabWidth = tabWidth();
  p.selectedIndex = params_.selectedIndex;
  p.borderColor = params_.decoration.borderColor;
  p.selectedColor = params_.decoration.selectedColor;
  return p;
}

void Tabs::rebuild() {
  auto refill = [](QWidget* area, const std::vector<QWidget*>& views, bool stretch) {
    auto* layout = static_cast<QHBoxLayout*>(area->layout());
    while (auto* item = layout->takeAt(0)) {
      if (auto* w = item->widget()) {
        const bool kept = std::find(views.begin(), views.end(), w) != views.end();
        // Deletion waits for the event loop, so a view whose own handler led to this call outlives
        // it.
        if (!kept) w->deleteLater();
      }
      delete item;
    }
    for (auto* view : views) layout->addWidget(view);
    if (stretch) layout->addStretch();
  };
  refill(leadingArea_, params_.leading, false);
  refill(trailingArea_, params_.trailing, true);

  // Tab slots are kept by their tab view, so a tab keeps its state.
  std::vector<QPointer<QWidget>> next;
  for (auto* tab : params_.tabs) {
    QWidget* slot = nullptr;
    for (auto& old : slots_) {
      if (old && static_cast<TabSlot*>(old.data())->tab() == tab) {
        slot = old;
        // Clearing the entry marks the slot as taken; whatever is still in slots_ after this loop
        // is deleted.
        old = nullptr;
        break;
      }
    }
    if (!slot) slot = new TabSlot(tab, tabArea_);
    next.emplace_back(slot);
  }
  for (auto& old : slots_) {
    // The tab goes with its slot, because the slot's layout made it a child.
    if (old) old->deleteLater();
  }
  slots_ = std::move(next);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    static_cast<TabSlot*>(slots_[i].data())->setData(params_.decoration, int(i) == params_.selectedIndex);
    // A child created under a parent that is already visible stays hidden until it is shown.
    slots_[i]->show();
  }
  layOut();
}

void Tabs::resizeEvent(QResizeEvent*) { layOut(); }

void Tabs::layOut() {
  const int h = height();
  int x = 0;
  const bool hasLeading = !params_.leading.empty();
  leadingArea_->setVisible(hasLeading);
  if (hasLeading) {
    const int w = leadingArea_->sizeHint().width();
    leadingArea_->setGeometry(0, 0, w, h);
    static_cast<PaintedArea*>(leadingArea_)->setPainter(basePainter(params_.decoration));
    x += w;
  }
  const auto n = slots_.size();
  tabArea_->setVisible(n > 0);
  if (n > 0) {
    const double w = tabWidth();
    const int areaWidth = int(std::lround(n * w + 2 * kEdge));
    tabArea_->setGeometry(x, 0, areaWidth, h);
    static_cast<PaintedArea*>(tabArea_)->setPainter(tabPainter());
    for (std::size_t i = 0; i < n; ++i) {
      // Both edges are rounded rather than the width, so neighbours meet without gaps: at a tab
      // width of 100.4 the edges are 8, 108, 209 and 309, giving slots of 100, 101 and 100.
      const int left = int(std::lround(kEdge + i * w));
      const int right = int(std::lround(kEdge + (i + 1) * w));
      slots_[i]->setGeometry(left, 0, right - left, h);
    }
    x += areaWidth;
  }
  // Four tabs in a width of 866 end at 816 and leave 50 here; leading views eat into that, and the
  // clamp keeps the width from going negative.
  trailingArea_->setGeometry(x, 0, std::max(0, width() - x), h);
  static_cast<PaintedArea*>(trailingArea_)->setPainter(basePainter(params_.decoration));
}

CustomTab::CustomTab(QWidget* content, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  if (content) layout->addWidget(content);
}

bool CustomTab::isSelected() const {
  const auto* slot = nearestAncestor<TabSlot>(this);
  return slot && slot->selected();
}

void CustomTab::paintEvent(QPaintEvent*) {
  const auto* slot = nearestAncestor<TabSlot>(this);
  // Without a slot above it the tab counts as unselected in isSelected, but no hover box is drawn,
  // as the colour comes from the slot.
  if (!slot || !hovered_ || slot->selected()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);
  painter.fillPath(box, slot->decoration().hoverColor);
}

void CustomTab::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void CustomTab::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void CustomTab::mousePressEvent(QMouseEvent* event) {
  // Other buttons, and presses on a tab without a callback, go to the base class, which lets the
  // parent see them.
  if (event->button() == Qt::LeftButton && onTap_) {
    async::runGuarded(onTap_, "tab press");
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace tandrel::studio
