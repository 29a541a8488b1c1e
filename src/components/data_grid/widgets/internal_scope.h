#pragma once

// What every part of a table reaches through the table around it: the grid
// controller, the style and the cell delegate. The table implements it; a
// part finds it among its ancestors.

#include <QWidget>

namespace tandrel::data_grid {

class CellDelegate;
class VuduriController;
struct VuduriStyle;

class InternalScope {
public:
  virtual ~InternalScope() = default;

  [[nodiscard]] virtual VuduriController& controller() const = 0;
  [[nodiscard]] virtual const VuduriStyle& style() const = 0;
  [[nodiscard]] virtual const CellDelegate& cellDelegate() const = 0;

  // The scope of the table around `view`. Throws StateError when there is
  // none: a part of a table used outside one is a programming error.
  [[nodiscard]] static InternalScope& of(const QWidget* view);
  [[nodiscard]] static InternalScope* maybeOf(const QWidget* view);
};

}  // namespace tandrel::data_grid
