/*
 * Builds a bottom sheet that paints itself, clips its content and is positioned by hand inside a
 * full-size surface. The sheet keeps its own copy of the parameters for painting, while the
 * surface uses its copy for layout. Geometry depends on the surface's size and on `bottomInset_`,
 * which the inset animation rewrites step by step, so a resize and an animation step both end in
 * `layOut()`. A press above the sheet and the default close button both look up the enclosing
 * dialog and dismiss it, so neither holds a pointer to it.
 */
#include "components/ui/flow_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

constexpr int kTopRadius = 28;

// Without an enclosing dialog this does nothing, so a surface can also stand in a plain widget.
void closeRoute(const QWidget* view) {
  if (auto* dialog = Dialog::of(view)) dialog->dismiss();
}

// The sheet: its top corners rounded, its content clipped to them.
class FlowSheet final : public QWidget {
public:
  FlowSheet(const ShadMobileFlowDialogParams& params, QWidget* parent) : QWidget(parent), params_(params) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen draws half its width on each side of the path, so the left, top and right edges move
    // in by half the border: a 2 px border runs 1 px inside and is not cut off. The bottom stays
    // on the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(params_.border.width / 2, params_.border.width / 2,
                                               -params_.border.width / 2, 0);
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + kTopRadius);
    // Qt counts angles anticlockwise from three o'clock, so starting at 180 and sweeping -90 goes
    // clockwise from the left edge up to the top edge. The second arc goes on from 90 down to the
    // right edge.
    path.arcTo(QRectF(box.left(), box.top(), 2 * kTopRadius, 2 * kTopRadius), 180, -90);
    path.lineTo(box.right() - kTopRadius, box.top());
    path.arcTo(QRectF(box.right() - 2 * kTopRadius, box.top(), 2 * kTopRadius, 2 * kTopRadius), 90, -90);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    painter.fillPath(path, params_.backgroundColor.isValid() ? params_.backgroundColor : color(colors::kBackground));
    if (params_.border.width > 0 && params_.border.color.isValid()) {
      painter.setPen(QPen(params_.border.color, params_.border.width));
      painter.drawPath(path);
    }
  }

  void resizeEvent(QResizeEvent*) override {
    QPainterPath clip;
    // The rounded rectangle is 28 px taller than the widget, so its lower corners fall below the
    // bottom edge and only the top ones are cut. At a height of 400 it ends at 428 and its lower
    // curves start at 400. The mask also clips child widgets, which painting alone would not do.
    clip.addRoundedRect(QRectF(0, 0, width(), height() + kTopRadius), kTopRadius, kTopRadius);
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
  }

private:
  ShadMobileFlowDialogParams params_;
};

}  // namespace

QString toString(ShadMobileFlowDialogBodyBehavior behavior) {
  switch (behavior) {
    case ShadMobileFlowDialogBodyBehavior::natural:
      return QStringLiteral("ShadMobileFlowDialogBodyBehavior.natural");
    case ShadMobileFlowDialogBodyBehavior::scroll:
      return QStringLiteral("ShadMobileFlowDialogBodyBehavior.scroll");
    case ShadMobileFlowDialogBodyBehavior::center:
      return QStringLiteral("ShadMobileFlowDialogBodyBehavior.center");
    case ShadMobileFlowDialogBodyBehavior::fill:
      return QStringLiteral("ShadMobileFlowDialogBodyBehavior.fill");
  }
  // Reached only by a value outside the enumerators. With no default case, the compiler can warn
  // about an enumerator that is not handled.
  return {};
}

ShadMobileFlowDialogCenteredTitleBar::ShadMobileFlowDialogCenteredTitleBar(QWidget* title,
                                                                           std::function<void()> onClose,
                                                                           QWidget* parent)
    : QWidget(parent) {
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The left side reserves as much as the button and gap take on the right, 48 px each. In a bar
  // 320 px wide the title gets the span from 48 to 272, whose middle is the bar's middle. A new
  // button size needs the same change here.
  row->addSpacing(40);
  row->addSpacing(8);
  if (title) row->addWidget(title, 1, Qt::AlignCenter);
  row->addSpacing(8);
  auto* close = glyphButton(icons::kClose, 24, nullptr, QStringLiteral("Close"));
  close->setFixedSize(40, 40);
  QObject::connect(close, &QPushButton::clicked, this, [this, onClose = std::move(onClose)] {
    // A given callback replaces the default close, so it has to close the dialog itself if that is
    // wanted.
    if (onClose) {
      onClose();
    } else {
      closeRoute(this);
    }
  });
  row->addWidget(close);
  closeButton_ = close;
}

// The body becomes a child without a layout; `resizeEvent()` alone gives it its geometry.
ShadFlowDialogFillBody::ShadFlowDialogFillBody(QWidget* body, QWidget* parent) : QWidget(parent), body_(body) {
  if (body) body->setParent(this);
}

QSize ShadFlowDialogFillBody::sizeHint() const {
  const QSize inner = body_ ? body_->sizeHint() : QSize(0, 0);
  return {inner.width(), inner.height() + 18};
}

// A zero minimum lets the sheet's layout squeeze this widget below the body's hint when the
// keyboard leaves little height.
QSize ShadFlowDialogFillBody::minimumSizeHint() const { return {0, 0}; }

void ShadFlowDialogFillBody::resizeEvent(QResizeEvent*) {
  // Below 18 px of height the body gets 0 rather than a negative height.
  if (body_) body_->setGeometry(0, 0, width(), std::max(0, height() - 18));
}

// `sheet_` is built from `params_`, not from the moved-from argument. This relies on `params_`
// being declared before `sheet_`, since members are initialised in declaration order.
ShadMobileFlowDialogSurface::ShadMobileFlowDialogSurface(ShadMobileFlowDialogParams params,
                                                         ShadMobileFlowDialogCenteredTitleBar* titleBar,
                                                         QWidget* body, std::vector<QWidget*> actionButtons,
                                                         QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      dismissArea_(new QWidget(this)),
      sheet_(new FlowSheet(params_, this)),
      insetAnimation_(new QVariantAnimation(this)) {
  dismissArea_->installEventFilter(this);
  auto* frame = new QVBoxLayout(sheet_);
  frame->setContentsMargins(params_.contentInsets);
  frame->setSpacing(0);
  if (titleBar) frame->addWidget(titleBar);
  frame->addSpacing(12);
  if (body) {
    QWidget* laidOut = body;
    // Only `fill` wraps the body; for the other behaviours it goes into the layout as it is.
    if (params_.bodyBehavior == ShadMobileFlowDialogBodyBehavior::fill) laidOut = new ShadFlowDialogFillBody(body);
    frame->addWidget(laidOut, 1);
  } else {
    // Takes the place of the body's stretch, so that the buttons stay at the bottom of the sheet.
    frame->addStretch(1);
  }
  if (!actionButtons.empty()) {
    frame->addSpacing(32);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (auto* button : actionButtons) row->addWidget(button);
    row->addStretch();
    frame->addLayout(row);
  }
  // The first inset applies at once, without animation; the first resize then lays the sheet out
  // with it.
  bottomInset_ = params_.keyboardInset;
  insetAnimation_->setDuration(kInsetAnimationMs);
  insetAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(insetAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    bottomInset_ = value.toDouble();
    layOut();
  });
}

void ShadMobileFlowDialogSurface::setKeyboardInset(double inset) {
  params_.keyboardInset = inset;
  insetAnimation_->stop();
  // Starts from the inset now on screen, not from the previous target. If a move from 0 to 300 is
  // interrupted at 120, the next one starts at 120 and the sheet does not jump. Both ends are
  // doubles, as the interpolation needs values of one type.
  insetAnimation_->setStartValue(bottomInset_);
  insetAnimation_->setEndValue(inset);
  insetAnimation_->start();
}

bool ShadMobileFlowDialogSurface::isDismissible() const {
  const auto* dialog = Dialog::of(this);
  return dialog ? dialog->isBarrierDismissible() : true;
}

void ShadMobileFlowDialogSurface::resizeEvent(QResizeEvent*) { layOut(); }

// Stands the sheet on top of the bottom inset and gives the height above it to the dismiss area.
// With a height of 800, an inset of 300 and a maximum height of 400, 500 px are available, the
// sheet sits at y = 100 and the dismiss area is 100 px high.
void ShadMobileFlowDialogSurface::layOut() {
  const int available = std::max(0, height() - int(std::lround(bottomInset_)));
  const auto& c = params_.constraints;
  // The upper bound is raised to `minWidth` where needed, because `std::clamp` is undefined when
  // its bounds are reversed.
  const double width = std::clamp(double(this->width()), c.minWidth, std::max(c.minWidth, c.maxWidth));
  // An infinite maximum means all the available height; `minHeight` counts only beside a finite
  // maximum. The next step caps the result, so the sheet never grows past the top.
  double sheetHeight = std::isfinite(c.maxHeight) ? std::max(c.maxHeight, c.minHeight) : double(available);
  sheetHeight = std::min(sheetHeight, double(available));
  // `minWidth` may exceed the surface, so the width is capped again, which keeps `x` from going
  // negative.
  const int w = int(std::lround(std::min(width, double(this->width()))));
  const int h = int(std::lround(sheetHeight));
  const int x = (this->width() - w) / 2;
  sheet_->setGeometry(x, available - h, w, h);
  dismissArea_->setGeometry(0, 0, this->width(), available - h);
}

bool ShadMobileFlowDialogSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dismissArea_ && event->type() == QEvent::MouseButtonPress) {
    if (isDismissible()) closeRoute(this);
    // The press is consumed even when the dialog may not be dismissed, so the area does not handle
    // it further.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

CenteredScrollable::CenteredScrollable(QWidget* card, QWidget* parent) : QScrollArea(parent), card_(card) {
  // The box grows to fill the viewport, which gives the grid room to centre a small card; a taller
  // card makes the box exceed the viewport, and it scrolls.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(20, 20, 20, 20);
  if (card) grid->addWidget(card, 0, 0, Qt::AlignCenter);
  setWidget(box);
}

}  // namespace tandrel::studio
