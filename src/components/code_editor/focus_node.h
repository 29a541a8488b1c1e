#pragma once

// A keyboard-focus handle that its owner gives a view: the view routes its
// key events (press, repeat and release) through `onKeyEvent` first, and
// only the events it does not report as handled reach the view and, after
// it, the enclosing views.

#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace tandrel::studio {

class FocusNode final {
public:
  // True: the event is handled and goes no further.
  std::function<bool(QKeyEvent& event)> onKeyEvent;

  // The view that shows this handle now (set by that view).
  void attach(QWidget* view) { view_ = view; }
  void detach(QWidget* view) {
    if (view_ == view) view_ = nullptr;
  }
  [[nodiscard]] QWidget* view() const { return view_; }
  [[nodiscard]] bool hasFocus() const { return view_ && view_->hasFocus(); }
  void requestFocus() const {
    if (view_) view_->setFocus(Qt::OtherFocusReason);
  }

private:
  QPointer<QWidget> view_;
};

}  // namespace tandrel::studio
