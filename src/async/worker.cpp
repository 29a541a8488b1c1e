#include "async/worker.h"

#include "async/uncaught.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace tandrel::async::detail {

void runOffLoop(std::function<void()> work, std::function<void()> done) {
  // The loop's object is taken here, on the loop's thread; the worker only
  // posts to it.
  QObject* loop = QCoreApplication::instance();
  QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), loop]() mutable {
    work();
    work = nullptr;
    QMetaObject::invokeMethod(
        loop, [done = std::move(done)] { runGuarded(done, "worker result"); }, Qt::QueuedConnection);
  });
}

}  // namespace tandrel::async::detail
