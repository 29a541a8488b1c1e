#include "async/event_loop.h"

#include "async/uncaught.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>

namespace tandrel::async {

namespace {

// Set when the queue is destroyed at process exit. A plain flag, destroyed
// by nobody, so that it can still be read afterwards.
bool queueDestroyed = false;

struct MicrotaskQueue {
  std::deque<std::function<void()>> tasks;
  bool posted = false;

  // Tasks still queued when the process ends never run. Destroying one may
  // complete a future (a completer nobody completed fails it), whose
  // listeners would be queued here: after this point they are dropped. Each
  // library that carries its own copy of this queue (App does) has its own
  // flag, so a task of one copy destroyed after the other copy's queue is
  // gone cannot reach freed memory.
  ~MicrotaskQueue() {
    queueDestroyed = true;
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
    }
  }
};

MicrotaskQueue& queue() {
  static MicrotaskQueue q;
  return q;
}

void post();

void drainPosted() {
  queue().posted = false;
  drainMicrotasks();
}

void post() {
  auto* app = QCoreApplication::instance();
  if (!app) {
    // No application (a plain tool, a static destructor): the tasks stay
    // queued until the program drains them with drainMicrotasks.
    return;
  }
  queue().posted = true;
  QMetaObject::invokeMethod(app, &drainPosted, Qt::QueuedConnection);
}

}  // namespace

void scheduleMicrotask(std::function<void()> task) {
  if (queueDestroyed) return;
  auto& q = queue();
  q.tasks.push_back(std::move(task));
  if (!q.posted) post();
}

void drainMicrotasks() {
  if (queueDestroyed) return;
  auto& q = queue();
  // One at a time, so that a nested event loop started by a task keeps
  // draining the rest.
  while (!q.tasks.empty()) {
    auto task = std::move(q.tasks.front());
    q.tasks.pop_front();
    runGuarded(task, "microtask");
  }
}

bool hasPendingMicrotasks() { return !queueDestroyed && !queue().tasks.empty(); }

}  // namespace tandrel::async
