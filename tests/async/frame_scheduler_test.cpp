// Post-frame callbacks: after the next painted frame while a surface is
// attached, on the next event-loop turn without one, never inline, and a
// surface that leaves does not strand them.

#include "async/frame_scheduler.h"

#include "async/uncaught.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::async {
namespace {

using testing::pumpUntil;

// Lets the event loop take one turn past everything queued so far.
void passATurn() {
  bool turned = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { turned = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(pumpUntil([&] { return turned; }));
}

TEST(FrameScheduler, WithoutASurfaceCallbacksRunOnTheNextTurnInOrder) {
  FrameScheduler frames;
  std::vector<int> ran;
  frames.addPostFrameCallback([&] { ran.push_back(1); });
  frames.addPostFrameCallback([&] {
    ran.push_back(2);
    // Added by a callback: waits for the next frame.
    frames.addPostFrameCallback([&] { ran.push_back(3); });
    EXPECT_EQ(frames.pendingCallbacks(), 1u);
  });
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(pumpUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(frames.isFrameInProgress());
}

TEST(FrameScheduler, WithASurfaceCallbacksWaitForItsFrame) {
  FrameScheduler frames;
  int requests = 0;
  auto surface = frames.attachSurface([&] { ++requests; });
  std::vector<std::string> ran;
  frames.addPostFrameCallback([&] { ran.push_back(frames.isFrameInProgress() ? "in frame" : "after"); });
  frames.addPostFrameCallback([&] { ran.push_back("second"); });
  EXPECT_EQ(requests, 1);  // one frame asked for both
  passATurn();
  EXPECT_TRUE(ran.empty());
  {
    FrameScheduler::FrameScope paint(frames);
    EXPECT_TRUE(frames.isFrameInProgress());
    {
      FrameScheduler::FrameScope nested(frames);
    }
    EXPECT_TRUE(ran.empty());  // the outermost end runs them
    frames.addPostFrameCallback([&] { ran.push_back("added in frame"); });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"after", "second", "added in frame"}));
  EXPECT_EQ(requests, 1);
}

TEST(FrameScheduler, ASurfaceThatLeavesHandsTheCallbacksToTheNextTurn) {
  FrameScheduler frames;
  auto surface = frames.attachSurface([] {});
  bool ran = false;
  frames.addPostFrameCallback([&] { ran = true; });
  surface.cancel();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
}

TEST(FrameScheduler, AFailingCallbackIsReportedAndTheOthersRun) {
  FrameScheduler frames;
  UncaughtErrorCapture uncaught;
  bool ran = false;
  frames.addPostFrameCallback([] { throw StateError("layout failed"); });
  frames.addPostFrameCallback([&] { ran = true; });
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_TRUE(uncaught.contains("layout failed"));
}

TEST(FrameScheduler, CallbacksOfAGoneSchedulerDoNotRun) {
  bool ran = false;
  {
    FrameScheduler frames;
    frames.addPostFrameCallback([&] { ran = true; });
  }
  passATurn();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tandrel::async
