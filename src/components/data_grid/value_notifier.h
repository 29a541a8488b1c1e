#pragma once

// A value holder with listeners: setting a value equal (==) to the current
// one notifies nobody, a different one notifies every listener once. The
// grid keeps its immutable states in these and replaces them whole.
//
// After `dispose` the holder keeps its value but takes no listeners and
// notifies nobody; views torn down later may still drop their handles.

#include "core/change_emitter.h"
#include "core/subscription.h"

#include <functional>
#include <memory>
#include <utility>

namespace tandrel::data_grid {

template <class T>
class ValueNotifier {
public:
  explicit ValueNotifier(T value) : value_(std::move(value)) {}
  virtual ~ValueNotifier() = default;
  ValueNotifier(const ValueNotifier&) = delete;
  ValueNotifier& operator=(const ValueNotifier&) = delete;

  [[nodiscard]] const T& value() const { return value_; }

  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    if (emitter_) emitter_->notifyListeners();
  }

  // Sets the value to transform(current value).
  template <class F>
  void update(F&& transform) {
    setValue(transform(value_));
  }

  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    if (!emitter_) return {};
    return emitter_->addListener(std::move(listener));
  }
  [[nodiscard]] bool hasListeners() const { return emitter_ && emitter_->hasListeners(); }

  void dispose() { emitter_.reset(); }
  [[nodiscard]] bool isDisposed() const { return !emitter_; }

private:
  T value_;
  std::unique_ptr<ChangeEmitter> emitter_ = std::make_unique<ChangeEmitter>();
};

// One listener on two change sources: it hears a change of either.
template <class A, class B>
[[nodiscard]] Subscription addMergedListener(A& a, B& b, std::function<void()> listener) {
  auto shared = std::make_shared<std::function<void()>>(std::move(listener));
  auto first = std::make_shared<Subscription>(a.addListener([shared] { (*shared)(); }));
  auto second = std::make_shared<Subscription>(b.addListener([shared] { (*shared)(); }));
  return Subscription([first, second] {
    first->cancel();
    second->cancel();
  });
}

}  // namespace tandrel::data_grid
