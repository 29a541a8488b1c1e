#pragma once

// Finding the view of a kind that encloses another: the way a page reaches
// its router, its routed page or the update scope around it.

#include <QWidget>

namespace tandrel::studio {

// `view` itself or the closest of its parents that is a `W`; null when none is.
template <class W>
[[nodiscard]] W* nearestAncestor(const QWidget* view) {
  for (auto* w = const_cast<QWidget*>(view); w; w = w->parentWidget()) {
    if (auto* found = dynamic_cast<W*>(w)) return found;
  }
  return nullptr;
}

}  // namespace tandrel::studio
