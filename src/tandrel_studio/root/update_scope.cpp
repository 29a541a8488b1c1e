/*
 * Stacks an optional banner above a content widget that takes the remaining height, and lets any
 * view inside find this scope through its ancestors.
 */
#include "tandrel_studio/root/update_scope.h"

#include "components/ui/nearest_ancestor.h"

#include <QVBoxLayout>

namespace tandrel::studio {

StudioUpdateScope::StudioUpdateScope(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(content_, 1);
}

void StudioUpdateScope::setBanner(QWidget* banner) {
  // Deferred deletion lets a banner be replaced from one of its own signal handlers.
  if (banner_) banner_->deleteLater();
  banner_ = banner;
  if (banner) layout_->insertWidget(0, banner);
}

StudioUpdateScope* StudioUpdateScope::of(const QWidget* view) { return nearestAncestor<StudioUpdateScope>(view); }

}  // namespace tandrel::studio
