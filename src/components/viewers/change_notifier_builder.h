#pragma once

// A view that shows what its builder makes and makes it again whenever a
// change emitter (a document, an element, a client) notifies. It listens
// only while it is shown: a hidden builder holds no listener, and when it is
// shown again it rebuilds once, since it may have missed changes meanwhile.
//
// The builder follows the page views' rule (page_views.h): it is given the
// view shown now and returns it updated in place when it is of the same
// kind (its state stays), or a new view. The first build happens at once.

#include "components/ui/page_views.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "tandrel/documents/document_node.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tandrel::studio {

class ChangeNotifierBuilder final : public QWidget {
public:
  ChangeNotifierBuilder(std::shared_ptr<ChangeEmitter> emitter, ViewBuilder builder, QWidget* parent = nullptr);
  ~ChangeNotifierBuilder() override;

  // Builds again now (what a notification does).
  void rebuild();

  [[nodiscard]] QWidget* child() const { return child_; }
  [[nodiscard]] const std::shared_ptr<ChangeEmitter>& emitter() const { return emitter_; }
  [[nodiscard]] bool isListening() const { return subscription_.isActive(); }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  std::shared_ptr<ChangeEmitter> emitter_;
  ViewBuilder builder_;
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
  Subscription subscription_;
  bool stale_ = false;
};

// Fills `host` with a rebuilding view over `emitter` (no margins); the view.
ChangeNotifierBuilder* fillWithChangeNotifierBuilder(QWidget* host, std::shared_ptr<ChangeEmitter> emitter,
                                                     ViewBuilder builder);

// The builder of a view of one element that stays while it shows that
// element: `previous` refreshed when it is a RootView of `element` (it has
// `element()` and `refresh()`), else `make()`.
template <class RootView, class Make>
[[nodiscard]] QWidget* keptElementView(QWidget* previous, const VornElementPtr& element, Make&& make) {
  if (auto* view = dynamic_cast<RootView*>(previous); view && view->element() == element) {
    view->refresh();
    return view;
  }
  return make();
}

}  // namespace tandrel::studio
