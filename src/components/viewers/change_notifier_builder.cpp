/*
 * Keeps one child widget in step with an emitter. The constructor builds the first child, and each
 * notification runs the builder again with the current child, swapping in what it returns. Showing
 * subscribes and hiding cancels, leaving a stale mark that makes the next show rebuild.
 */
#include "components/viewers/change_notifier_builder.h"

#include "async/uncaught.h"

#include <QVBoxLayout>

namespace tandrel::studio {

ChangeNotifierBuilder::ChangeNotifierBuilder(std::shared_ptr<ChangeEmitter> emitter, ViewBuilder builder,
                                             QWidget* parent)
    : QWidget(parent), emitter_(std::move(emitter)), builder_(std::move(builder)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  rebuild();
}

ChangeNotifierBuilder::~ChangeNotifierBuilder() = default;

void ChangeNotifierBuilder::rebuild() {
  // A notification arrives inside whatever changed the emitter; a builder
  // that fails must not unwind into it.
  async::runGuarded([this] { swapChild(layout_, child_, builder_(child_)); }, "ChangeNotifierBuilder");
  stale_ = false;
}

void ChangeNotifierBuilder::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A second show event must not add another listener. Without an emitter the first build simply
  // stays.
  if (subscription_.isActive() || !emitter_) return;
  QPointer<ChangeNotifierBuilder> self(this);
  subscription_ = emitter_->addListener([self] {
    if (self) self->rebuild();
  });
  // Only hiding sets the mark, so the first show does not repeat the constructor's build.
  if (stale_) rebuild();
}

void ChangeNotifierBuilder::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!subscription_.isActive()) return;
  subscription_.cancel();
  stale_ = true;
}

ChangeNotifierBuilder* fillWithChangeNotifierBuilder(QWidget* host, std::shared_ptr<ChangeEmitter> emitter,
                                                     ViewBuilder builder) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new ChangeNotifierBuilder(std::move(emitter), std::move(builder), host);
  layout->addWidget(view);
  return view;
}

}  // namespace tandrel::studio
