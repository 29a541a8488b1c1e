#include "async/event_loop.h"

#include "async/uncaught.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>

namespace tandrel::async {

namespace {

struct MicrotaskQueue {
  std::deque<std::function<void()>> tasks;
  bool posted = false;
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
    // No event loop (a plain tool or a static destructor): run them now.
    return;
  }
  queue().posted = true;
  QMetaObject::invokeMethod(app, &drainPosted, Qt::QueuedConnection);
}

}  // namespace

void scheduleMicrotask(std::function<void()> task) {
  auto& q = queue();
  q.tasks.push_back(std::move(task));
  if (!q.posted) post();
}

void drainMicrotasks() {
  auto& q = queue();
  // One at a time, so that a nested event loop started by a task keeps
  // draining the rest.
  while (!q.tasks.empty()) {
    auto task = std::move(q.tasks.front());
    q.tasks.pop_front();
    runGuarded(task, "microtask");
  }
}

bool hasPendingMicrotasks() { return !queue().tasks.empty(); }

}  // namespace tandrel::async
