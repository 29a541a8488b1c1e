#pragma once

// FullPageLoader: a whole page over one resource. While it loads (or holds
// no value yet) a centred progress indicator; when it failed, the error's
// text centred; otherwise whatever the builder makes of the value. A failed
// reload still shows its error, a reload after a value keeps the value shown.

#include "components/ui/page_views.h"
#include "core/errors.h"
#include "session/resource.h"

#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace tandrel::studio {

template <class T>
class FullPageLoader final : public QWidget {
public:
  using Builder = std::function<QWidget*(QWidget* previous, const T& value)>;

  FullPageLoader(Resource<T>& resource, Builder builder, QWidget* parent = nullptr)
      : QWidget(parent), resource_(resource), builder_(std::move(builder)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    listening_ = resource_.addListener([this] { rebuild(); });
    rebuild();
  }

  void rebuild() {
    QWidget* next = nullptr;
    if (resource_.hasFailed()) {
      auto* text = dynamic_cast<CenteredText*>(child_.data());
      const QString message = QString::fromStdString(failureTextForm(resource_.error()));
      if (text) {
        text->setText(message);
        next = text;
      } else {
        next = new CenteredText(message);
      }
    } else if (resource_.value() && resource_.isReady()) {
      next = builder_(dynamic_cast<CenteredText*>(child_.data()) || dynamic_cast<CenteredProgress*>(child_.data())
                          ? nullptr
                          : child_.data(),
                      *resource_.value());
    } else if (resource_.value()) {
      return;  // reloading: the value stays shown
    } else {
      next = dynamic_cast<CenteredProgress*>(child_.data()) ? child_.data() : new CenteredProgress;
    }
    swapChild(layout_, child_, next);
  }
  [[nodiscard]] QWidget* content() const { return child_; }

private:
  Resource<T>& resource_;
  Builder builder_;
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
  Subscription listening_;
};

}  // namespace tandrel::studio
