#pragma once

// Resource<T>: a value that arrives asynchronously, as a page holds its rows.
// It reads as loading, ready with a value, or failed with an error; every
// change notifies the listeners. `refresh()` loads again: the value and the
// error of the last load stay readable meanwhile, and a load that completes
// after a newer one started is dropped, so a slow old answer never replaces
// a newer one. Loads still running when the resource goes change nothing.

#include "async/future.h"
#include "async/uncaught.h"
#include "core/change_emitter.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tandrel::studio {

template <class T>
class Resource final : public ChangeEmitter {
public:
  using Loader = std::function<async::Future<T>()>;
  enum class Phase { loading, ready, failed };

  // Starts the first load at once.
  explicit Resource(Loader loader) : loader_(std::move(loader)) { refresh().ignore(); }

  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] bool isLoading() const { return phase_ == Phase::loading; }
  [[nodiscard]] bool isReady() const { return phase_ == Phase::ready; }
  [[nodiscard]] bool hasFailed() const { return phase_ == Phase::failed; }
  // The value of the last successful load (kept while reloading or after a
  // failed reload); none before one succeeded.
  [[nodiscard]] const std::optional<T>& value() const { return value_; }
  // The failure of the last load; null once a load succeeded.
  [[nodiscard]] std::exception_ptr error() const { return error_; }

  // Loads again. The future completes once this load's outcome is applied or
  // dropped; it never fails.
  async::Future<void> refresh() {
    const auto generation = ++generation_;
    if (phase_ != Phase::loading) {
      phase_ = Phase::loading;
      notify();
    }
    async::Future<T> load;
    try {
      load = loader_();
    } catch (...) {
      load = async::Future<T>::failed(std::current_exception());
    }
    async::Completer<void> done;
    load.listen([this, alive = lifetime_.weak(), generation, done](const async::Future<T>& outcome) mutable {
      if (!alive.expired() && generation == generation_) {
        if (outcome.hasError()) {
          error_ = outcome.error();
          phase_ = Phase::failed;
        } else {
          value_ = outcome.get();
          error_ = nullptr;
          phase_ = Phase::ready;
        }
        notify();
      }
      done.tryComplete();
    });
    return done.future();
  }

private:
  void notify() {
    async::runGuarded([this] { notifyListeners(); }, "resource listener");
  }

  Loader loader_;
  Phase phase_ = Phase::loading;
  std::optional<T> value_;
  std::exception_ptr error_;
  std::uint64_t generation_ = 0;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
