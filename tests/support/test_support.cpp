#include "test_support.h"

#include "advance_until.h"

#include "async/event_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace tandrel::testing {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    async::drainMicrotasks();
    if (done()) return true;
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
}

void pumpFor(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < duration.count()) {
    async::drainMicrotasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  async::drainMicrotasks();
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
