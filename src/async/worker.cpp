#include "async/worker.h"

#include "async/uncaught.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace tandrel::async::detail {

void runOffLoop(std::function<void()> work, std::function<void()> done) {
  // The loop's object is taken here, on the loop's thread; the worker only
  // posts to it, and not at all once the application has gone.
  QPointer<QObject> loop = QCoreApplication::instance();
  QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), loop]() mutable {
    work();
    work = nullptr;
    if (!loop) return;
    QMetaObject::invokeMethod(
        loop, [done = std::move(done)] { runGuarded(done, "worker result"); }, Qt::QueuedConnection);
  });
}

}  // namespace tandrel::async::detail

namespace tandrel::async {

Future<void> nextLoopTurn() {
  Completer<void> turn;
  QTimer::singleShot(0, [turn]() mutable { turn.tryComplete(); });
  return turn.future();
}

}  // namespace tandrel::async
