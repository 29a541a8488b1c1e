#pragma once

// Where a popover goes: an alignment anchor (a point of the popover laid on a
// point of its target, plus an offset) or a point anchor (a global position),
// and the size limits of the popover. Positions are global (screen)
// coordinates; a widget's box is usable only once it is shown and laid out.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <limits>
#include <optional>
#include <variant>

class QWidget;

namespace tandrel::studio {

// A point of a box: x and y from −1 (left, top) over 0 (centre) to +1 (right, bottom).
struct Alignment {
  double x = 0;
  double y = 0;
  // The point's offset from the top-left corner of a box of `size`.
  [[nodiscard]] QPointF pointIn(const QSizeF& size) const {
    return {(x + 1) * size.width() / 2, (y + 1) * size.height() / 2};
  }
  bool operator==(const Alignment&) const = default;
};

struct AlignmentAnchor {
  Alignment menu;
  Alignment target;
  QPointF offset;
  bool operator==(const AlignmentAnchor&) const = default;
};

struct PointAnchor {
  QPointF position;
  bool operator==(const PointAnchor&) const = default;
};

using MenuAnchor = std::variant<AlignmentAnchor, PointAnchor>;

// The menu's top-left corner 8 px below the target's bottom-left corner.
[[nodiscard]] AlignmentAnchor defaultMenuAnchor();

// The top-left corner of a popover of `size` placed by `anchor` on `target`.
[[nodiscard]] QPointF alignedTopLeft(const AlignmentAnchor& anchor, const QRectF& target, const QSizeF& size);

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = kUnbounded;
  double minHeight = 0;
  double maxHeight = kUnbounded;
  [[nodiscard]] QSizeF constrain(const QSizeF& size) const;
  bool operator==(const BoxConstraints&) const = default;
};

// The widget's global rectangle when it is shown and has a size; none otherwise.
[[nodiscard]] std::optional<QRectF> globalBox(const QWidget* widget);

}  // namespace tandrel::studio
