/*
 * Makes header labels from indices and lets a scope widget override those of columns.
 * headerLabelFor looks for the nearest scope above a view and falls back to the generated label
 * when there is none.
 */
#include "components/data_grid/widgets/header_labels.h"

#include "components/ui/nearest_ancestor.h"
#include "core/errors.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::data_grid {

QString generateLabelForIndex(Axis axis, std::int64_t index) {
  if (index < 0) throw UnsupportedError("Cant get label for negative headers");
  if (axis == Axis::vertical) return QString::number(index + 1);
  QString letters;
  while (index > 25) {
    letters.append(QChar(u'A' + char16_t(index % 26)));
    // The minus one is there because no letter stands for zero. Index 27 appends "B", becomes 27 /
    // 26 - 1 = 0 and appends "A"; reversed, that is "AB".
    index = index / 26 - 1;
  }
  letters.append(QChar(u'A' + char16_t(index)));
  std::reverse(letters.begin(), letters.end());
  return letters;
}

VuduriHeaderLabelScope::VuduriHeaderLabelScope(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

// The scope owns its child and deletes the old one, so the check for the same pointer must come
// first.
void VuduriHeaderLabelScope::setChild(QWidget* child) {
  if (child == child_) return;
  delete child_;
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

void VuduriHeaderLabelScope::setLabels(Labels labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  emitter_.notifyListeners();
}

QString VuduriHeaderLabelScope::labelFor(Axis axis, std::int64_t index) const {
  if (axis == Axis::horizontal) {
    if (auto it = labels_.find(index); it != labels_.end()) return it->second;
  }
  return generateLabelForIndex(axis, index);
}

VuduriHeaderLabelScope* VuduriHeaderLabelScope::maybeOf(const QWidget* view) {
  return view ? studio::nearestAncestor<VuduriHeaderLabelScope>(view->parentWidget()) : nullptr;
}

QString headerLabelFor(const QWidget* view, Axis axis, std::int64_t index) {
  if (auto* scope = VuduriHeaderLabelScope::maybeOf(view)) return scope->labelFor(axis, index);
  return generateLabelForIndex(axis, index);
}

}  // namespace tandrel::data_grid
