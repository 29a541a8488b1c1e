/*
 * Checks how items, errors and the end travel from a StreamController to a listener or a
 * StreamQueue. Events are queued when added and delivered as microtasks, so the tests drain or
 * wait before reading their logs. Pausing a subscription or filling a queue's window holds
 * delivery back, and `delivered()` lets the producer notice and wait.
 */
#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandrel::async {
namespace {

using testing::waitFor;

TEST(Stream, SingleSubscriptionKeepsItemsAddedBeforeListen) {
  StreamController<int> c;
  c.add(1);
  c.add(2);
  std::string log;
  // The empty second argument leaves out the error handler; the third runs at the end of the
  // stream.
  auto sub = c.stream().listen([&](int v) { log += std::to_string(v); }, {}, [&] { log += "done"; });
  c.add(3);
  c.close();
  drainMicrotasks();
  EXPECT_EQ(log, "123done");
  // A single-subscription stream refuses a second listener, even after it has closed.
  EXPECT_THROW((void)c.stream().listen([](int) {}), StateError);
}

TEST(Stream, BroadcastLateListenersMissEarlierItems) {
  auto c = StreamController<int>::broadcast();
  c.add(0);  // nobody listens: dropped
  std::string a, b;
  auto subA = c.stream().listen([&](int v) { a += std::to_string(v); });
  c.add(1);
  // Item 1 has been added but not yet delivered. `b` still doesn't get it, because a broadcast
  // item goes to those listening when it was added.
  auto subB = c.stream().listen([&](int v) { b += std::to_string(v); });
  c.add(2);
  drainMicrotasks();
  EXPECT_EQ(a, "12");
  EXPECT_EQ(b, "2");
}

TEST(Stream, CancelStopsDeliveryIncludingQueuedItems) {
  auto c = StreamController<int>::broadcast();
  int cancels = 0;
  c.setOnCancel([&] { ++cancels; });
  std::string log;
  auto sub = c.stream().listen([&](int v) { log += std::to_string(v); });
  c.add(1);
  // Item 1 is still queued at this point, and cancelling discards it along with whatever is added
  // later.
  sub.cancel();
  c.add(2);
  drainMicrotasks();
  EXPECT_EQ(log, "");
  EXPECT_EQ(cancels, 1);
}

TEST(Stream, ErrorsGoToTheHandlerOrTheUncaughtSink) {
  StreamController<int> c;
  std::string log;
  auto sub = c.stream().listen([&](int v) { log += std::to_string(v); },
                               [&](std::exception_ptr e) { log += "<" + describeError(e) + ">"; });
  c.add(1);
  c.addError(StateError("bad"));
  c.add(2);
  drainMicrotasks();
  // An error doesn't end the subscription: 2 still arrives after it.
  EXPECT_EQ(log, "1<bad>2");

  UncaughtErrorCapture capture;
  StreamController<int> d;
  auto sub2 = d.stream().listen([](int) {});
  d.addError(StateError("unhandled"));
  drainMicrotasks();
  EXPECT_TRUE(capture.contains("unhandled"));
}

TEST(Stream, MapAndToList) {
  StreamController<int> c;
  // The list is complete only once the stream closes, so `close` must come before the wait.
  auto list = c.stream().map([](int v) { return std::to_string(v * 10); }).toList();
  c.add(1);
  c.add(2);
  c.close();
  EXPECT_EQ(waitFor(list), (std::vector<std::string>{"10", "20"}));
}

// A handler that runs a nested event loop (a modal dialog) gets what
// arrives meanwhile only after it has returned, in order.
TEST(Stream, ANestedEventLoopNeverReentersTheHandler) {
  StreamController<int> c;
  std::string log;
  auto sub = c.stream().listen([&](int v) {
    log += std::to_string(v) + " ";
    if (v == 1) {
      c.add(2);
      c.add(3);
      // Tries to deliver 2 and 3 while the handler for 1 is still running. They must stay queued,
      // so "-1" is logged before "2".
      drainMicrotasks();
    }
    log += std::to_string(-v) + " ";
  });
  c.add(1);
  drainMicrotasks();
  EXPECT_EQ(log, "1 -1 2 -2 3 -3 ");
}

// A paused subscription holds every event, the end included, until it is
// resumed as often as it was paused; `delivered` waits for that, also
// through a mapped stream.
TEST(Stream, PausedSubscriptionsHoldEventsAndTheProducerWaits) {
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "direct");
    StreamController<int> c;
    auto stream = mapped ? c.stream().map([](int v) { return v * 10; }) : c.stream();
    std::string log;
    auto sub = stream.listen([&](int v) { log += std::to_string(v) + " "; }, {}, [&] { log += "done"; });
    sub.pause();
    // Pauses are counted: after two of them, the first `resume` below delivers nothing.
    sub.pause();
    EXPECT_TRUE(sub.isPaused());
    const int unit = mapped ? 10 : 1;
    c.add(1);
    // Taken after item 1 was added, so it stays pending for as long as the paused subscription
    // holds that item.
    auto first = c.delivered();
    c.add(2);
    c.close();
    drainMicrotasks();
    EXPECT_EQ(log, "");
    EXPECT_FALSE(first.isDone());
    sub.resume();
    drainMicrotasks();
    EXPECT_EQ(log, "");
    sub.resume();
    EXPECT_FALSE(sub.isPaused());
    drainMicrotasks();
    EXPECT_EQ(log, std::to_string(unit) + " " + std::to_string(2 * unit) + " done");
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(c.delivered().isDone());
  }
}

TEST(Stream, AddAfterCloseThrows) {
  StreamController<int> c;
  c.close();
  // Closing again is accepted without an error; only adding throws.
  c.close();
  EXPECT_THROW(c.add(1), StateError);
}

TEST(StreamQueue, PullsItemsErrorsAndTheEnd) {
  StreamController<int> c;
  StreamQueue<int> q(c.stream());
  auto first = q.next();
  // Requests are answered in order: `next` takes 1, then `hasNext` sees 2 without consuming it, so
  // the following `next` still returns 2.
  auto has = q.hasNext();
  c.add(1);
  c.add(2);
  c.addError(StateError("broken"));
  c.close();
  EXPECT_EQ(waitFor(first), 1);
  EXPECT_TRUE(waitFor(has));
  EXPECT_EQ(waitFor(q.next()), 2);
  EXPECT_EQ(testing::errorOf(q.next()), "broken");
  EXPECT_FALSE(waitFor(q.hasNext()));
  EXPECT_EQ(testing::errorOf(q.next()), "No elements");
}

TEST(StreamQueue, CancelCompletesWaitingRequestsAsAtTheEnd) {
  StreamController<int> c;
  bool cancelled = false;
  c.setOnCancel([&] { cancelled = true; });
  StreamQueue<int> q(c.stream());
  auto has = q.hasNext();
  auto next = q.next();
  // Both requests are still waiting with no item to answer them; cancelling settles them instead
  // of leaving them pending forever.
  q.cancel();
  EXPECT_FALSE(waitFor(has));
  EXPECT_EQ(testing::errorOf(next), "No elements");
  EXPECT_TRUE(cancelled);
}

// A producer that paces itself on `delivered()` against a queue with a window
// stays within it, through a mapped stream too, however long nothing is
// taken; taking resumes it, and everything arrives in order.
TEST(StreamQueue, AWindowHoldsAPacedProducerBack) {
  StreamController<int> c;
  int produced = 0;
  // Adds one item, then calls itself again once that item counts as delivered, and closes after
  // 20. It is a named std::function because the lambda has to refer to itself.
  std::function<void()> produce = [&] {
    if (produced == 20) return c.close();
    c.add(produced++);
    c.delivered().listen([&](const Future<void>&) { produce(); });
  };
  // Each item weighs 10 against a window of 40, so four items fill it.
  StreamQueue<int> q(c.stream().map([](const int& v) { return v * 10; }), 40, [](const int&) { return 10; });
  auto first = q.hasNext();  // starts listening
  produce();
  ASSERT_TRUE(testing::pumpUntil([&] { return q.heldWeight() >= 40; }));
  for (int turn = 0; turn < 50; ++turn) testing::runQueued();  // room for a producer that would run on
  EXPECT_LE(produced, 5);   // four held, one handed over
  EXPECT_LE(q.heldWeight(), 40);
  std::vector<int> taken;
  while (waitFor(q.hasNext())) {
    taken.push_back(waitFor(q.next()));
    // The bound moves along with consumption: each item taken makes room for one more, never for a
    // burst.
    EXPECT_LE(produced - int(taken.size()), 5);
  }
  std::vector<int> expected;
  for (int v = 0; v < 20; ++v) expected.push_back(v * 10);
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(q.heldWeight(), 0);
}

}  // namespace
}  // namespace tandrel::async
