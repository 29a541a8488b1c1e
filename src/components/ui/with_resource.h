#pragma once

// WithResource: a view that owns one resource for exactly as long as it
// lives. `create` runs once, when the view is made; every build passes the
// resource to `builder`; `dispose` (optional) runs with it when the view
// goes. A rebuild with another `create` keeps the first resource.

#include "components/ui/page_views.h"

#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel::studio {

template <class R>
class WithResource final : public QWidget {
public:
  using Create = std::function<R()>;
  using Dispose = std::function<void(R&)>;
  using Builder = std::function<QWidget*(QWidget* previous, R& resource)>;

  WithResource(Create create, Dispose dispose, Builder builder, QWidget* parent = nullptr)
      : QWidget(parent), dispose_(std::move(dispose)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    if (create) resource_.emplace(create());
    rebuild(std::move(builder));
  }
  ~WithResource() override {
    if (dispose_ && resource_) dispose_(*resource_);
  }

  [[nodiscard]] R* resource() { return resource_ ? &*resource_ : nullptr; }

  // A later build: the new builder (and dispose) are used, never a new create.
  void rebuild(Builder builder, std::optional<Dispose> dispose = std::nullopt) {
    if (dispose) dispose_ = std::move(*dispose);
    builder_ = std::move(builder);
    QWidget* next = builder_ && resource_ ? builder_(child_, *resource_) : nullptr;
    swapChild(layout_, child_, next);
  }

  // `previous` when it is a WithResource of R (rebuilt), else a new one.
  [[nodiscard]] static WithResource* build(QWidget* previous, Create create, Dispose dispose, Builder builder) {
    if (auto* shown = dynamic_cast<WithResource*>(previous)) {
      shown->rebuild(std::move(builder), std::move(dispose));
      return shown;
    }
    return new WithResource(std::move(create), std::move(dispose), std::move(builder));
  }

private:
  std::optional<R> resource_;
  Dispose dispose_;
  Builder builder_;
  QPointer<QWidget> child_;
  QVBoxLayout* layout_;
};

}  // namespace tandrel::studio
