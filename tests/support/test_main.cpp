// The main of every test program: a Qt application on the offscreen
// platform, and a check that no test leaves an uncaught error behind.

#include "async/event_loop.h"
#include "async/uncaught.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef TANDREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdlib>
#include <string>

namespace {

// Runs what a test left queued while it is still the current test, so that
// its late failures are reported against it.
class DrainAfterTest final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { tandrel::async::drainMicrotasks(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TestApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  tandrel::async::setUncaughtObserver([](const std::string& message) {
    ADD_FAILURE() << "uncaught error outside an UncaughtErrorCapture: " << message;
  });
  ::testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterTest);
  return RUN_ALL_TESTS();
}
