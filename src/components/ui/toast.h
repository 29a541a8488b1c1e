#pragma once

// Toasts: short notices stacked in the bottom-right corner of a window, the
// newest at the bottom, each leaving after its duration on the current clock
// or when its close button is pressed. One host per window (`ToastHost::of`).

#include "async/clock.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <chrono>
#include <vector>

namespace tandrel::studio {

enum class ToastVariant { primary, destructive };

struct Toast {
  ToastVariant variant = ToastVariant::primary;
  QString title;
  QString description;
  std::chrono::milliseconds duration{5000};
};

class ToastHost final : public QWidget {
public:
  // The host of `view`'s window, made on first use; null without a window.
  [[nodiscard]] static ToastHost* of(QWidget* view);

  void showToast(const Toast& toast);
  // The toasts shown now, oldest first.
  [[nodiscard]] std::vector<QFrame*> toasts() const;
  void dismiss(QFrame* toast);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit ToastHost(QWidget* window);
  void layOut();

  struct Entry {
    QPointer<QFrame> view;
    async::Timer timer;
  };
  std::vector<Entry> entries_;
};

}  // namespace tandrel::studio
