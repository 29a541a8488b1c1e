#pragma once

// Finding the view of a kind that encloses another: the way a page reaches
// its router, its routed page or the update scope around it.

#include <QList>
#include <QString>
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

// The views of kind `W` inside `root` (not `root` itself), in creation order.
// Unlike QObject::findChildren, it needs no meta-object of `W`'s own.
template <class W>
[[nodiscard]] QList<W*> findDescendants(const QWidget* root) {
  QList<W*> out;
  if (!root) return out;
  for (auto* w : root->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<W*>(w)) out.append(found);
  }
  return out;
}

// The first view of kind `W` inside `root` (named `name` when one is given), or null.
template <class W>
[[nodiscard]] W* findDescendant(const QWidget* root, const QString& name = QString()) {
  for (auto* found : findDescendants<W>(root)) {
    if (name.isEmpty() || found->objectName() == name) return found;
  }
  return nullptr;
}

}  // namespace tandrel::studio
