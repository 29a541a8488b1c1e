// The composer's frame.

#include "components/chat/composer/chat_thread_input_frame.h"

#include "components/chat/kit/chat_layout.h"

#include <QEvent>

#include <algorithm>

namespace tandrel::chat {

ChatThreadInputFrame::ChatThreadInputFrame(QWidget* child, bool tightBottom, QWidget* parent)
    : QWidget(parent), child_(child), tightBottom_(tightBottom) {
  child_->setParent(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  child_->installEventFilter(this);
  place();
}

bool ChatThreadInputFrame::eventFilter(QObject* watched, QEvent* event) {
  // The event is passed on rather than consumed, so the child still handles its own layout
  // request.
  if (watched == child_ && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}

void ChatThreadInputFrame::setTightBottom(bool tightBottom) {
  tightBottom_ = tightBottom;
  place();
}

void ChatThreadInputFrame::setKeyboardInset(std::function<double()> keyboardInset) {
  keyboardInset_ = std::move(keyboardInset);
  place();
}

int ChatThreadInputFrame::bottomMargin() const {
  // The callback may be empty, so it is tested before the call; without one, `tightBottom_` alone
  // decides.
  const bool keyboard = usesMobileContextLayout(this) && keyboardInset_ && keyboardInset_() > 0;
  return tightBottom_ || keyboard ? 4 : 8;
}

void ChatThreadInputFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ChatThreadInputFrame::place() {
  // Width comes first because the child's height depends on it. A frame 600 wide offers 600 - 30 =
  // 570, capped at kThreadColumnWidth; below 30 the result is held at 0.
  const int available = std::max(0, width() - 2 * kSideMargin);
  const int childWidth = std::min(available, kThreadColumnWidth);
  const int childHeight = preferredHeightForWidth(child_, childWidth);
  child_->setGeometry((width() - childWidth) / 2, kTopMargin, childWidth, childHeight);
  const int height = kTopMargin + childHeight + bottomMargin();
  // place() runs inside resizeEvent(), and setFixedHeight() can cause another resize. Setting the
  // height only when it differs lets that cycle end.
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

}  // namespace tandrel::chat
