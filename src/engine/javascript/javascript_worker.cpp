#include "engine/javascript/javascript_worker.h"

#include "async/uncaught.h"

#include <QMetaObject>
#include <QObject>

namespace tandrel::engine {

// On the owner's thread: finished jobs are queued calls on it, so that they
// are dropped with it when the worker goes before they arrive.
class JavascriptWorker::Receiver final : public QObject {
public:
  explicit Receiver(JavascriptWorker& worker) : worker_(worker) {}
  void deliver(std::any outcome) { worker_.deliver(std::move(outcome)); }

private:
  JavascriptWorker& worker_;
};

JavascriptWorker::JavascriptWorker()
    : engine_(std::make_unique<JavaScriptEngine>()), runner_(new QObject), receiver_(std::make_unique<Receiver>(*this)) {
  thread_.setObjectName(QStringLiteral("javascript worker"));
  runner_->moveToThread(&thread_);
  thread_.start();
}

JavascriptWorker::~JavascriptWorker() {
  engine_->terminate();
  thread_.quit();
  thread_.wait();
  // The thread has ended: the jobs that never ran go with their runner here,
  // the outcomes that did not arrive with the receiver, and the futures still
  // waiting fail as abandoned with `waiting_`.
  delete runner_;
  receiver_.reset();
  waiting_.clear();
}

void JavascriptWorker::post(std::function<std::any(JavaScriptEngine&)> work, std::function<void(std::any)> deliver) {
  waiting_.push_back(std::move(deliver));
  // The worker reaches the receiver only by queued calls; the receiver is
  // deleted only after the thread has ended, so the pointer stays good.
  QMetaObject::invokeMethod(
      runner_,
      [work = std::move(work), engine = engine_.get(), receiver = receiver_.get()]() mutable {
        std::any outcome = work(*engine);
        work = nullptr;
        QMetaObject::invokeMethod(
            receiver, [receiver, outcome = std::move(outcome)]() mutable { receiver->deliver(std::move(outcome)); },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void JavascriptWorker::deliver(std::any outcome) {
  auto complete = std::move(waiting_.front());
  waiting_.pop_front();
  async::runGuarded([&] { complete(std::move(outcome)); }, "javascript worker result");
}

}  // namespace tandrel::engine
