/*
 * Implements the one-child frame under the scopes and their default progress view. Builders may
 * return the view they were given, and ProgressWithText::build does so when it can, so showChild
 * has to accept the current child as well as a new one.
 */
#include "components/room_scope/scope_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tandrel::studio {

ScopeView::ScopeView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

ScopeView::~ScopeView() = default;

void ScopeView::showChild(QWidget* next) {
  // A builder that updated its view in place returns the same pointer; going on would hide and
  // delete the view still in use.
  if (child_.data() == next) return;
  if (child_) {
    layout_->removeWidget(child_);
    child_->hide();
    // Deleted later, because the change may have been started by one of the old child's own
    // handlers, which must finish first.
    child_->deleteLater();
  }
  child_ = next;
  if (next) {
    layout_->addWidget(next);
    next->show();
  }
}

void ScopeView::deleteChildren() {
  // Direct children are enough, as each deletes its own descendants. This also finds replaced
  // children still waiting for deleteLater.
  const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto* child : children) delete child;
}

ProgressWithText::ProgressWithText(const QString& text, QWidget* parent) : QWidget(parent), label_(new QLabel(text)) {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);  // busy
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(bar, 0, Qt::AlignHCenter);
  layout->addSpacing(20);
  layout->addWidget(label_);
  layout->addStretch();
}

QString ProgressWithText::text() const { return label_->text(); }

void ProgressWithText::setText(const QString& text) { label_->setText(text); }

ProgressWithText* ProgressWithText::build(QWidget* previous, const QString& text) {
  // The cast gives null for a null previous as well as for another kind of view, so both get a new
  // one.
  if (auto* shown = dynamic_cast<ProgressWithText*>(previous)) {
    shown->setText(text);
    return shown;
  }
  return new ProgressWithText(text);
}

}  // namespace tandrel::studio
