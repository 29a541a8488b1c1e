/*
 * Shows a card over a dimming widget, the scrim, that covers the context's window, and delivers
 * one result through a future. `open` makes the scrim, puts the card inside it, lays both out and
 * takes the focus; the close button, Escape and a press on the scrim lead to a dismissal. `finish`
 * gives the focus back, hides everything, completes the result and schedules deletion. `layOut`
 * computes all geometry and runs again when the window resizes, the content asks for a new layout
 * or the extent changes.
 */
#include "components/ui/dialog.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Width of a left or right sheet when no extent is set.
constexpr int kSheetExtent = 400;
// Width of a centered dialog when no extent is set.
constexpr int kDialogWidth = 512;

}  // namespace

Dialog::Dialog(QWidget* context, DialogPlacement placement)
    : QFrame(nullptr),
      context_(context),
      placement_(placement),
      title_(new QLabel),
      description_(new QLabel),
      closeButton_(glyphButton(icons::kClose, 16, "icon-sm", QStringLiteral("Close"), QColor(colors::kMuted))),
      layout_(new QVBoxLayout(this)),
      actions_(new QHBoxLayout) {
  // The four sheet placements share one role; they differ only in the geometry that `layOut` gives
  // them.
  setProperty("role", placement == DialogPlacement::centered ? "dialog"
                      : placement == DialogPlacement::fill   ? "fill"
                                                             : "sheet");
  setAttribute(Qt::WA_StyledBackground, placement != DialogPlacement::fill);
  // Lets the card itself hold the focus, which `open` gives it, so that Escape reaches
  // `keyPressEvent` even when no control inside is focused.
  setFocusPolicy(Qt::StrongFocus);
  title_->setProperty("role", "title");
  title_->setWordWrap(true);
  title_->hide();
  description_->setProperty("role", "muted");
  description_->setWordWrap(true);
  description_->hide();
  QObject::connect(closeButton_, &QPushButton::clicked, this, [this] { dismiss(); });

  if (placement == DialogPlacement::fill) {
    layout_->setContentsMargins(0, 0, 0, 0);
    closeButton_->hide();
    // Not shown in this placement, but owned like everything else.
    for (QWidget* unused : {static_cast<QWidget*>(title_), static_cast<QWidget*>(description_),
                            static_cast<QWidget*>(closeButton_)}) {
      unused->setParent(this);
    }
  } else {
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title_, 1);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    layout_->addLayout(header);
    layout_->addWidget(description_);
  }
  actions_->setContentsMargins(0, placement == DialogPlacement::fill ? 0 : 8, 0, 0);
  actions_->setSpacing(8);
  // The stretch comes first and takes the spare width, which pushes the buttons to the far end of
  // the row.
  actions_->addStretch();
  layout_->addLayout(actions_);
}

Dialog::~Dialog() {
  // A dialog whose window went before it closed was dismissed.
  if (!finished_) {
    // Set before completing, so that a `finish` called from whatever waits on the result returns
    // at once.
    finished_ = true;
    result_.tryComplete(QVariant());
  }
  // A dialog deleted on its own would otherwise leave its scrim lying over the window.
  if (scrim_) scrim_->deleteLater();
}

// An empty title hides the label, and a hidden widget takes no room in the layout.
void Dialog::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
}

void Dialog::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

// The dialog owns the body and deletes the one it replaces; null just removes it. Setting the same
// body again must return early, or the widget in use would be scheduled for deletion. Deferred
// deletion lets a body be replaced from one of its own signal handlers.
void Dialog::setBody(QWidget* body) {
  if (body_ == body) return;
  if (body_) body_->deleteLater();
  body_ = body;
  // Above the action row, which is always last.
  if (body) layout_->insertWidget(layout_->count() - 1, body, 1);
}

// Pressing the button only runs `onPressed`, which may be empty; the dialog stays open unless that
// function closes it. Buttons appear in the order they are added and belong to the dialog.
QPushButton* Dialog::addAction(const QString& text, const char* variant, std::function<void()> onPressed) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, this, [fn = std::move(onPressed)] {
    async::runGuarded([&] {
      if (fn) fn();
    }, "dialog action");
  });
  actions_->addWidget(button);
  return button;
}

// The extent is a width for centered dialogs and side sheets, a height for top and bottom sheets,
// and unused for `fill`. Zero or less selects the default size.
void Dialog::setExtent(int pixels) {
  extent_ = pixels;
  if (scrim_) layOut();
}

void Dialog::setShowsCloseButton(bool shows) { closeButton_->setVisible(shows && placement_ != DialogPlacement::fill); }

// Further calls return the same future and show nothing new. Without a context there is no window
// to cover, so the dialog finishes at once with an empty result.
async::Future<QVariant> Dialog::open() {
  if (opened_) return result_.future();
  opened_ = true;
  QWidget* window = context_ ? context_->window() : nullptr;
  if (!window) {
    finish(QVariant());
    return result_.future();
  }
  window_ = window;
  // Read before `setFocus` below moves the focus, so that `finish` can return it to this widget.
  opener_ = window->focusWidget();
  auto* scrim = new QWidget(window);
  scrim->setProperty("role", "scrim");
  scrim->setAttribute(Qt::WA_StyledBackground);
  // The scrim is filtered for presses, the window for resizes.
  scrim->installEventFilter(this);
  window->installEventFilter(this);
  scrim_ = scrim;
  // Reparenting a widget hides it, so `show` has to follow. `scrim_` is already set at this point
  // because `layOut` does nothing without it.
  setParent(scrim);
  layOut();
  scrim->show();
  scrim->raise();
  show();
  setFocus(Qt::PopupFocusReason);
  return result_.future();
}

// The first call decides the result; later ones are ignored.
void Dialog::finish(const QVariant& result) {
  if (finished_) return;
  finished_ = true;
  if (context_ && context_->window()) context_->window()->removeEventFilter(this);
  // Given back before the card hides: hiding it would hand a focus inside it
  // to the next widget of the window's chain, an arbitrary one.
  if (holdsFocus() && opener_ && window_ && opener_->window() == window_ && opener_->isVisible()) {
    opener_->setFocus(Qt::PopupFocusReason);
  }
  hide();
  if (scrim_) scrim_->hide();
  // Completed after hiding, so code that waits for the result finds the card off the screen.
  // Deletion is deferred, which lets `finish` be called from a button's own click handler.
  result_.tryComplete(result);
  if (scrim_) {
    scrim_->deleteLater();  // takes the dialog with it
  } else {
    deleteLater();
  }
}

bool Dialog::holdsFocus() const {
  const QWidget* focus = window_ ? window_->focusWidget() : nullptr;
  // `isAncestorOf` does not count the widget itself, so the card is compared separately.
  return focus && (focus == this || isAncestorOf(focus));
}

Dialog* Dialog::of(const QWidget* view) { return nearestAncestor<Dialog>(view); }

void Dialog::layOut() {
  if (!scrim_) return;
  QWidget* window = scrim_->parentWidget();
  scrim_->setGeometry(window->rect());
  const QRect area = scrim_->rect();
  const QSize hint = sizeHint();
  switch (placement_) {
    case DialogPlacement::centered: {
      const int width = std::min(extent_ > 0 ? extent_ : kDialogWidth, area.width() - 32);
      // Wrapped text makes the height depend on the width, so the height for the chosen width is
      // preferred over the plain hint. In a 1200 by 800 window with a default width of 512 and a
      // height of 300, the centre is (599, 399) and the card lands at (343, 249). A window 400
      // wide narrows the card to 368.
      const int height = std::min(heightForWidth(width) > 0 ? heightForWidth(width) : hint.height(),
                                   area.height() - 32);
      setGeometry(QRect(area.center().x() - width / 2, area.center().y() - height / 2, width, height));
      break;
    }
    case DialogPlacement::sheetRight:
    case DialogPlacement::sheetLeft: {
      const int width = std::min(extent_ > 0 ? extent_ : kSheetExtent, area.width());
      // With the default extent in a window 900 wide, a right sheet starts at 500; in one 320 wide
      // it fills the width and starts at 0.
      const int x = placement_ == DialogPlacement::sheetRight ? area.width() - width : 0;
      setGeometry(QRect(x, 0, width, area.height()));
      break;
    }
    case DialogPlacement::sheetBottom:
    case DialogPlacement::sheetTop: {
      const int height = std::min(extent_ > 0 ? extent_ : hint.height(), area.height());
      const int y = placement_ == DialogPlacement::sheetBottom ? area.height() - height : 0;
      setGeometry(QRect(0, y, area.width(), height));
      break;
    }
    case DialogPlacement::fill:
      setGeometry(area);
      break;
  }
}

bool Dialog::event(QEvent* event) {
  const bool handled = QFrame::event(event);
  // Content that changes after opening (a list that has loaded) resizes the
  // dialog to fit it.
  if (event->type() == QEvent::LayoutRequest && isOpen()) layOut();
  return handled;
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (scrim_ && watched == scrim_->parentWidget() && event->type() == QEvent::Resize) layOut();
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    if (barrierDismissible_) dismiss();
    // The press is consumed even when the scrim does not dismiss, so it does not go on to the
    // window behind.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void Dialog::mousePressEvent(QMouseEvent* event) {
  // A press on the card's text or padding is the card's: taken here, it
  // never goes on to the scrim behind, which would dismiss the dialog.
  event->accept();
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  // Escape dismisses whatever `barrierDismissible_` says. It arrives here when the focused widget
  // inside the card leaves the key unhandled.
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace tandrel::studio
