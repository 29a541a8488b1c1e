/*
 * Checks how futures, completers and coroutine tasks pass on values and failures. A Completer
 * feeds its Future, and listeners run later as microtasks, so the tests drain or wait before they
 * look at what a callback did. Failures that nobody observes go to an UncaughtErrorCapture, which
 * is created before the futures it watches. Bound lifetimes and QObject contexts decide whether a
 * continuation still runs.
 */
#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel::async {
namespace {

using testing::waitFor;

TEST(Future, CallbacksRunOnTheLoopNeverInsideComplete) {
  Completer<int> c;
  std::string log;
  c.future().listen([&](const Future<int>& f) { log += "cb" + std::to_string(f.get()); });
  c.complete(7);
  log += "|";
  drainMicrotasks();
  EXPECT_EQ(log, "|cb7");
}

TEST(Future, ThenChainsValuesFuturesAndErrors) {
  Completer<int> c;
  // The second step returns a future, yet the third receives the string inside it: 21 becomes 42,
  // then "42", then "42!".
  auto f = c.future()
               .then([](int v) { return v * 2; })
               .then([](int v) { return Future<std::string>::value(std::to_string(v)); })
               .then([](const std::string& s) { return s + "!"; });
  c.complete(21);
  EXPECT_EQ(waitFor(f), "42!");

  // The failure skips the `then` function and reaches `catchError`, where "boom" gives a length of
  // 4.
  auto failed = Future<int>::failed(StateError("boom")).then([](int v) { return v + 1; });
  auto recovered = failed.catchError([](std::exception_ptr e) { return describeError(e).size(); });
  EXPECT_EQ(waitFor(recovered), 4u);
}

// A value that counts how often it was copied.
struct FutureCopyCount {
  // Shared by all copies, so the count can be read from any of them. Moving leaves this pointer
  // null in the source, which lets a test see whether a value was moved out.
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  FutureCopyCount() = default;
  FutureCopyCount(const FutureCopyCount& other) : copies(other.copies) { ++*copies; }
  FutureCopyCount(FutureCopyCount&&) noexcept = default;
  FutureCopyCount& operator=(const FutureCopyCount& other) {
    copies = other.copies;
    ++*copies;
    return *this;
  }
  FutureCopyCount& operator=(FutureCopyCount&&) noexcept = default;
};

Future<FutureCopyCount> readyCopyCount(std::shared_ptr<int>& copies) {
  FutureCopyCount value;
  // Taken before the move below, which leaves `value` without its counter.
  copies = value.copies;
  return Future<FutureCopyCount>::value(std::move(value));
}

// `then` hands its function the stored value: a function taking it by
// reference never copies it, one taking it by value gets it moved when
// nothing else can read the result, and a copy while something can.
TEST(Future, ThenMovesTheValueOnlyWhenNothingElseCanReadIt) {
  std::shared_ptr<int> copies;
  // The first future is a temporary, so once this statement ends no handle outside the chain can
  // read its value.
  auto byReference = readyCopyCount(copies).then([](const FutureCopyCount&) { return 1; });
  EXPECT_EQ(waitFor(byReference), 1);
  EXPECT_EQ(*copies, 0);

  auto moved = readyCopyCount(copies).then([](FutureCopyCount value) { return *value.copies; });
  EXPECT_EQ(waitFor(moved), 0);

  // The first future is still held: its value is copied and stays whole.
  auto kept = readyCopyCount(copies);
  // `kept` can still be read, so the by-value parameter costs one copy.
  auto copied = kept.then([](FutureCopyCount value) { return *value.copies; });
  EXPECT_EQ(waitFor(copied), 1);
  // A null pointer here would mean that the value had been moved out of `kept`.
  EXPECT_TRUE(kept.get().copies);

  // Two listeners: the first gets a copy, the last one the value.
  std::vector<int> seen;
  Completer<FutureCopyCount> source;
  std::shared_ptr<int> counted = FutureCopyCount().copies;
  {
    auto future = source.future();
    future.then([&](FutureCopyCount value) { seen.push_back(*value.copies); }).ignore();
    future.then([&](FutureCopyCount value) { seen.push_back(*value.copies); }).ignore();
  }
  FutureCopyCount value;
  counted = value.copies;
  source.complete(std::move(value));
  // Gives up the last handle to the shared result before the listeners run. `future` has already
  // left its block, so the final listener can take the value by move. The first listener's copy
  // raises the count to 1 and the move adds nothing, hence {1, 1}.
  source = Completer<FutureCopyCount>();
  drainMicrotasks();
  EXPECT_EQ(seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(*counted, 1);
}

TEST(Future, CompletingTwiceThrows) {
  Completer<void> c;
  c.complete();
  EXPECT_THROW(c.complete(), StateError);
  // The non-throwing form reports by its result that the future was already completed.
  EXPECT_FALSE(c.tryComplete());
}

TEST(Future, UnobservedFailureIsReportedObservedIsNot) {
  UncaughtErrorCapture capture;
  { auto f = Future<int>::failed(StateError("nobody listened")); }
  { auto f = Future<int>::failed(StateError("ignored on purpose")); f.ignore(); }
  {
    auto f = Future<int>::failed(StateError("handled"));
    auto g = f.catchError([](std::exception_ptr) { return 0; });
    waitFor(g);
  }
  // Both `ignore` and `catchError` count as observing a failure, so only the first of the three is
  // reported.
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"nobody listened"});
}

TEST(Future, DroppedCompleterFailsWithAbandonedErrorSilently) {
  UncaughtErrorCapture capture;
  // Declared outside the block so that it outlives its completer, whose destruction fails it at
  // once, with no drain needed.
  Future<int> f;
  {
    Completer<int> c;
    f = c.future();
  }
  ASSERT_TRUE(f.hasError());
  EXPECT_NE(errorAs<AbandonedError>(f.error()), nullptr);
  { Completer<int> unobserved; }
  drainMicrotasks();
  EXPECT_TRUE(capture.messages().empty());
}

Task<int> awaitOne(Future<int> f) { co_return co_await f; }

TEST(Future, AnAbandonmentHandedOnStaysSilentWhereverItEndsUnobserved) {
  UncaughtErrorCapture capture;
  QObject context;
  {
    Completer<int> dropped;
    auto viaCoroutine = awaitOne(dropped.future());
    auto viaThen = dropped.future().then([](int v) { return v; });
    Completer<int> fed;
    // The lambda holds its own copy of `fed`, which keeps that completer usable after the local is
    // gone. `mutable` allows the captured copy to be completed.
    viaCoroutine.listen([fed](const Future<int>& f) mutable { fed.tryCompleteError(f.error()); });
    dropped.future().then(&context, [](int) {});
  }
  drainMicrotasks();
  drainMicrotasks();
  EXPECT_TRUE(capture.messages().empty());
  // Any other failure handed on the same ways is still reported.
  {
    Completer<int> failing;
    auto viaCoroutine = awaitOne(failing.future());
    failing.future().then(&context, [](int) {});
    failing.completeError(StateError("lost"));
  }
  drainMicrotasks();
  drainMicrotasks();
  // One report for the coroutine's future and one for the future returned by `then`: each chain
  // that ends unobserved reports its own failure.
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"lost", "lost"}));
}

Task<int> addLater(Future<int> a, Future<int> b) {
  int x = co_await a;
  int y = co_await b;
  co_return x + y;
}

Task<void> failAfter(Future<void> wait) {
  co_await wait;
  throw RangeError("out of range");
}

TEST(Task, CoroutinesAwaitFuturesAndPropagateFailures) {
  Completer<int> a, b;
  auto sum = addLater(a.future(), b.future());
  EXPECT_FALSE(sum.isDone());
  // Completes `b` while the coroutine is still waiting for `a`; the value is kept until the second
  // await reads it.
  b.complete(2);
  a.complete(40);
  EXPECT_EQ(waitFor(sum), 42);

  Completer<void> go;
  auto failing = failAfter(go.future());
  go.complete();
  EXPECT_EQ(testing::errorOf(failing), "out of range");
  // The exception keeps its type on its way out of the coroutine, not just its message.
  EXPECT_NE(errorAs<RangeError>(failing.error()), nullptr);
}

Task<int> runsEagerly(std::string& log) {
  log += "started;";
  co_return 1;
}

TEST(Task, RunsAtOnceUntilItsFirstAwait) {
  std::string log;
  auto f = runsEagerly(log);
  EXPECT_EQ(log, "started;");
  // There is no await in the body, so the task is already finished when the call returns.
  EXPECT_TRUE(f.isDone());
}

struct Owner {
  Lifetime lifetime;
  int resumed = 0;
  Task<void> work(Future<void> wait) {
    // Has to come before the wait: it ties the coroutine to `lifetime`, so that a later resumption
    // can be stopped once that has ended.
    co_await bind(lifetime);
    co_await wait;
    ++resumed;  // must not run once the owner is gone
  }
};

TEST(Task, BoundCoroutineStopsWhenItsLifetimeEnds) {
  UncaughtErrorCapture capture;
  Completer<void> go;
  auto owner = std::make_unique<Owner>();
  // Stays valid to the end of the test, since only the lifetime is ended and `owner` itself is not
  // destroyed.
  int* resumed = &owner->resumed;
  auto task = owner->work(go.future());
  owner->lifetime.end();
  go.complete();
  drainMicrotasks();
  EXPECT_EQ(*resumed, 0);
  ASSERT_TRUE(task.hasError());  // the coroutine's own future is abandoned
  EXPECT_NE(errorAs<AbandonedError>(task.error()), nullptr);
}

TEST(Future, QObjectContinuationIsDroppedWhenContextIsGone) {
  auto* ctx = new QObject;
  Completer<int> c;
  int seen = 0;
  c.future().then(ctx, [&](int v) { seen = v; });
  // Deleted before completion, so the continuation is already registered but must not be called.
  delete ctx;
  c.complete(5);
  drainMicrotasks();
  EXPECT_EQ(seen, 0);
}

TEST(Future, WhenAllKeepsOrderAndFailsWithTheFirstFailure) {
  Completer<int> a, b;
  auto all = whenAll(std::vector<Future<int>>{a.future(), b.future()});
  // Completed in reverse, yet the results follow the order of the input: {1, 2}.
  b.complete(2);
  a.complete(1);
  EXPECT_EQ(waitFor(all), (std::vector<int>{1, 2}));
  auto failed = whenAll(std::vector<Future<int>>{Future<int>::value(1), Future<int>::failed(StateError("x"))});
  EXPECT_EQ(testing::errorOf(failed), "x");
}

}  // namespace
}  // namespace tandrel::async
