#include "test_support.h"

#include "advance_until.h"

#include "async/event_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace tandrel::testing {
namespace {

// Runs the microtasks, then deletes what they (or the test itself) handed to
// deleteLater. The application's loop runs microtasks inside an event, so such
// objects go when that event returns; here they run at the top level, where
// Qt keeps a deferred delete until the loop it was posted in returns, and a
// test that pumps events by hand never has one return.
void settleQueued() {
  async::drainMicrotasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  async::drainMicrotasks();
}

}  // namespace

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    settleQueued();
    if (done()) return true;
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
}

void pumpFor(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < duration.count()) {
    settleQueued();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  settleQueued();
}

void runQueued() {
  async::drainMicrotasks();
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  while (!reached) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    async::drainMicrotasks();
  }
  settleQueued();
}

bool advanceUntil(async::FakeClock& clock, const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (pumpUntil(done, 5ms)) return true;
    if (clock.pendingTimers() > 0) clock.advance(*clock.nextDelay());
  }
  return done();
}

std::string sourceDir() {
  const char* v = std::getenv("TANDREL_SOURCE_DIR");
  return v ? v : ".";
}

std::string binaryDir() {
  const char* v = std::getenv("TANDREL_BINARY_DIR");
  return v ? v : ".";
}

TempDir::TempDir() {
  QTemporaryDir dir;
  dir.setAutoRemove(false);
  path_ = dir.path().toStdString();
}

TempDir::~TempDir() { QDir(QString::fromStdString(path_)).removeRecursively(); }

}  // namespace tandrel::testing
