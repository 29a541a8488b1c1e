/*
 * Runs functions on a worker thread by posting them to a context object that lives there and
 * blocking the caller until they return.
 */
#include "support/peers/peer_thread.h"

#include <QMetaObject>
#include <QObject>

#include <exception>

namespace tandrel::testing {

PeerThread::PeerThread() : context_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("test peer"));
  context_->moveToThread(&thread_);
  thread_.start();
}

PeerThread::~PeerThread() {
  // The context is deleted on its own thread, before the loop stops.
  QObject* context = context_.release();
  // This needs the loop still running: after quit() the blocking call could wait for ever.
  QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void PeerThread::run(const std::function<void()>& fn) {
  std::exception_ptr failure;
  // Must be called from another thread, since a blocking call to its own would deadlock.
  QMetaObject::invokeMethod(
      context_.get(),
      [&] {
        try {
          fn();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tandrel::testing
