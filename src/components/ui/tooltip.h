#pragma once

// Tooltips: a short text shown above a view (below it when there is no room)
// after the pointer has rested on it for a moment (current clock), hidden
// when the pointer leaves or presses. Drawn inside the view's window.

#include "async/clock.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QFrame;
class QLabel;
class QWidget;

namespace tandrel::studio {

class Tooltip final : public QObject {
public:
  static constexpr std::chrono::milliseconds kDelay{500};

  // Attaches a tooltip to `target` (it lives as long as the target).
  static Tooltip* attach(QWidget* target, const QString& text);
  ~Tooltip() override;

  void setText(const QString& text);
  [[nodiscard]] QString text() const { return text_; }
  // How long the pointer rests before the tooltip shows (kDelay unless set).
  void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
  [[nodiscard]] std::chrono::milliseconds delay() const { return delay_; }
  void showNow();
  void hideNow();
  [[nodiscard]] bool isShowing() const;
  [[nodiscard]] QFrame* view() const { return view_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  Tooltip(QWidget* target, const QString& text);

  QPointer<QWidget> target_;
  QString text_;
  std::chrono::milliseconds delay_ = kDelay;
  QPointer<QFrame> view_;
  QLabel* label_ = nullptr;
  async::Timer timer_;
};

}  // namespace tandrel::studio
