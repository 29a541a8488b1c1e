// The engine's worker: jobs come back in the order given while the event loop
// keeps turning, the engine serves the owner's thread between jobs, and a
// worker destroyed in the middle of an endless script neither hangs, crashes
// nor leaks (the sanitizers' leak check runs at the end of the test program).

#include "engine/javascript/javascript_worker.h"

#include "async/errors.h"
#include "support/test_support.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tandrel::engine {
namespace {

using namespace std::chrono_literals;

TEST(JavascriptWorkerTest, JobsComeBackInOrderWhileTheLoopTurns) {
  JavascriptWorker worker;
  auto loaded = worker.run<void>([](JavaScriptEngine& engine) {
    engine.evaluate(std::string_view("var ran = []; function spin(ms) { var end = Date.now() + ms; while (Date.now() < end) {} }"));
  });
  std::vector<int> arrived;
  std::vector<async::Future<Json>> jobs;
  for (int i = 0; i < 5; ++i) {
    // The first job holds the worker long enough for the loop to turn often.
    jobs.push_back(worker.run<Json>([i](JavaScriptEngine& engine) {
      engine.evaluate("spin(" + std::to_string(i == 0 ? 300 : 10) + "); ran.push(" + std::to_string(i) + ");");
      return engine.evaluate(std::string_view("ran.slice()"));
    }));
    jobs.back().listen([&arrived, i](const async::Future<Json>&) { arrived.push_back(i); });
  }
  int turns = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
  ticks.start(10);
  EXPECT_FALSE(worker.isIdle());
  testing::waitFor(jobs.back());
  ticks.stop();
  EXPECT_NO_THROW(testing::waitFor(loaded));
  EXPECT_EQ(arrived, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(jobs.back().get(), Json({0, 1, 2, 3, 4}));
  EXPECT_GE(turns, 10) << "the loop was held up while the worker ran";
  // Idle again: the owner's thread uses the engine the jobs filled.
  EXPECT_TRUE(worker.isIdle());
  EXPECT_EQ(worker.engine().evaluate(std::string_view("ran.length")), 5);
}

TEST(JavascriptWorkerTest, AJobsFailureIsItsOwn) {
  JavascriptWorker worker;
  auto failing = worker.run<Json>([](JavaScriptEngine& engine) { return engine.evaluate(std::string_view("nope()")); });
  auto next = worker.run<Json>([](JavaScriptEngine& engine) { return engine.evaluate(std::string_view("6 * 7")); });
  EXPECT_EQ(testing::errorOf(failing), "ReferenceError: nope is not defined");
  EXPECT_EQ(testing::waitFor(next), 42);
}

TEST(JavascriptWorkerTest, DestroyingTheWorkerStopsAnEndlessJob) {
  std::vector<async::Future<Json>> jobs;
  const auto start = std::chrono::steady_clock::now();
  {
    JavascriptWorker worker;
    // Holds the worker's engine for good unless stopped.
    jobs.push_back(worker.run<Json>([](JavaScriptEngine& engine) {
      return engine.evaluate(std::string_view("var big = []; for (;;) { big.push({}); if (big.length > 1e5) big = []; }"));
    }));
    // Queued behind it: never runs.
    jobs.push_back(worker.run<Json>([](JavaScriptEngine& engine) { return engine.evaluate(std::string_view("1")); }));
    QThread::msleep(50);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (auto& job : jobs) {
    testing::pumpUntil([&] { return job.isDone(); }, 2s);
    ASSERT_TRUE(job.hasError());
    EXPECT_THROW(job.get(), async::AbandonedError);
  }
}

TEST(JavascriptWorkerTest, AnOutcomeThatArrivesAfterTheWorkerWentIsDropped) {
  async::Future<Json> job;
  {
    JavascriptWorker worker;
    job = worker.run<Json>([](JavaScriptEngine& engine) { return engine.evaluate(std::string_view("'done'")); });
    // Finished on the worker, its outcome still queued for this thread.
    QThread::msleep(100);
  }
  testing::pumpUntil([&] { return job.isDone(); }, 2s);
  ASSERT_TRUE(job.hasError());
  EXPECT_THROW(job.get(), async::AbandonedError);
}

}  // namespace
}  // namespace tandrel::engine
