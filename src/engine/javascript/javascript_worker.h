#pragma once

// JavascriptWorker: a JavaScript engine that runs long jobs (opening a large
// document, highlighting a long block) on a thread of its own, so that the
// owner's event loop is never held up by them.
//
// Jobs run one at a time in the order they were given; each comes back as a
// future completed on the owner's thread, in that same order. A job gets its
// inputs by value and returns an owned value: it must not touch anything of
// the owner's thread (futures, documents, the owner itself).
//
// The engine belongs to the worker while a job is queued or running; when
// none is (`isIdle`), the owner's thread may use it directly, which is how a
// script loaded on the worker serves short calls on the owner's thread.
//
// Destroying the worker stops the running job (terminating its script),
// waits for the thread to end and drops what did not come back: the futures
// of those jobs fail with AbandonedError.

#include "async/future.h"
#include "engine/javascript/javascript_engine.h"

#include <QThread>

#include <any>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace tandrel::engine {

class JavascriptWorker final {
public:
  // The engine is made here; the script's load is the first job's to do.
  JavascriptWorker();
  ~JavascriptWorker();
  JavascriptWorker(const JavascriptWorker&) = delete;
  JavascriptWorker& operator=(const JavascriptWorker&) = delete;

  template <class T>
  [[nodiscard]] async::Future<T> run(std::function<T(JavaScriptEngine&)> job) {
    async::Completer<T> completer;
    auto future = completer.future();
    post(
        [job = std::move(job)](JavaScriptEngine& engine) -> std::any {
          try {
            if constexpr (std::is_void_v<T>) {
              job(engine);
              return {};
            } else {
              return std::any(job(engine));
            }
          } catch (...) {
            return std::any(std::current_exception());
          }
        },
        [completer = std::move(completer)](std::any outcome) mutable {
          if (auto* error = std::any_cast<std::exception_ptr>(&outcome)) {
            completer.tryCompleteError(*error);
          } else if constexpr (std::is_void_v<T>) {
            completer.tryComplete();
          } else {
            completer.tryComplete(std::any_cast<T>(std::move(outcome)));
          }
        });
    return future;
  }

  // No job is queued or running: the engine may be used on the owner's thread.
  [[nodiscard]] bool isIdle() const { return waiting_.empty(); }
  // The engine, for the owner's thread while the worker is idle.
  [[nodiscard]] JavaScriptEngine& engine() { return *engine_; }

  // Delivers one finished job's outcome (javascript_worker.cpp).
  class Receiver;

private:
  void post(std::function<std::any(JavaScriptEngine&)> work, std::function<void(std::any)> deliver);
  void deliver(std::any outcome);

  std::unique_ptr<JavaScriptEngine> engine_;
  // Per job given and not yet come back, in order: what completes its future.
  std::deque<std::function<void(std::any)>> waiting_;
  QThread thread_;
  // Lives on `thread_`: the jobs are queued calls on it.
  QObject* runner_ = nullptr;
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace tandrel::engine
