#pragma once

// Lifetimes that coroutines bind to (see async/future.h): when the owner's
// lifetime has ended by the time an awaited future completes, the coroutine
// is destroyed instead of being resumed.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tandrel::async {

// A weak token that objects hand to their coroutines through `bind`; the
// object owns a Lifetime and the coroutines stop when it goes.
class Lifetime final {
public:
  Lifetime() : token_(std::make_shared<char>(0)) {}
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  // Ends the lifetime early (a dispose); coroutines bound to it stop.
  void end() { token_.reset(); }
  [[nodiscard]] bool isAlive() const { return bool(token_); }
  [[nodiscard]] std::weak_ptr<char> weak() const { return token_; }

private:
  std::shared_ptr<char> token_;
};

// The awaitable returned by bind(); see the header comment.
struct LifetimeBinding {
  std::function<bool()> alive;
};
[[nodiscard]] inline LifetimeBinding bind(const Lifetime& lifetime) {
  return {[weak = lifetime.weak()] { return !weak.expired(); }};
}
[[nodiscard]] inline LifetimeBinding bind(QObject* object) {
  return {[p = QPointer<QObject>(object)] { return !p.isNull(); }};
}

}  // namespace tandrel::async
