#pragma once

// Layout rules every thread view shares: the narrow layout, the centred
// thread column, the curves the thread's animations use, and the text style
// of the status row.

#include <QEasingCurve>
#include <QFont>

class QWidget;

namespace tandrel::chat {

// A thread's rows, status row and composer keep to a centred column this wide.
inline constexpr int kThreadColumnWidth = 912;
// The status row's side inset when the view is no wider than the column.
inline constexpr int kStatusRowNarrowInset = 15;
// Windows narrower than this use the narrow layout.
inline constexpr int kNarrowLayoutWidth = 600;

// Whether `view`'s window is narrower than 600 logical pixels (a view
// without a window is measured by itself).
[[nodiscard]] bool usesMobileContextLayout(const QWidget* view);

// Each side of the status row in a view `width` wide: half of what exceeds
// the thread column, else the narrow inset.
[[nodiscard]] constexpr int statusRowSideInset(int width) {
  return width > kThreadColumnWidth ? (width - kThreadColumnWidth) / 2 : kStatusRowNarrowInset;
}

// The emphasized ease-in-out cubic of thread animations, as a Bézier spline.
[[nodiscard]] QEasingCurve emphasizedEasingCurve();

// The height `view` asks for at `width` (its height for width, else its
// size hint), kept within its minimum and maximum heights.
[[nodiscard]] int preferredHeightForWidth(const QWidget* view, int width);

// The status row's text style: 13 pixels.
[[nodiscard]] QFont statusTextFont(const QWidget* view);

}  // namespace tandrel::chat
