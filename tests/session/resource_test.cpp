/*
 * Drives a resource through loads that the test completes by hand, to pin its phases, its kept
 * value and which load wins. Constructing the resource starts the first load and refresh() starts
 * another. An answer is checked only after the microtasks are drained, since that is when it
 * reaches the resource.
 */
#include "session/resource.h"

#include "async/event_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace tandrel::studio {
namespace {

// Loads answered by the test, oldest first or in any order.
struct ScriptedLoads {
  std::deque<async::Completer<std::string>> pending;
  int calls = 0;
  Resource<std::string>::Loader loader() {
    // The loader holds a pointer to this struct, which must therefore stay in place and outlive
    // every load started through it.
    return [this] {
      ++calls;
      pending.emplace_back();
      return pending.back().future();
    };
  }
};

using Phase = Resource<std::string>::Phase;

TEST(ResourceTest, LoadsAtOnceAndKeepsTheLastValueWhileReloading) {
  ScriptedLoads loads;
  Resource<std::string> resource(loads.loader());
  std::vector<Phase> heard;
  // Added after the constructor began the first load, so the phases heard start with ready, not
  // loading.
  auto listening = resource.addListener([&] { heard.push_back(resource.phase()); });
  EXPECT_EQ(loads.calls, 1);
  EXPECT_TRUE(resource.isLoading());
  EXPECT_FALSE(resource.value());

  loads.pending[0].complete("rows 1");
  async::drainMicrotasks();
  EXPECT_TRUE(resource.isReady());
  EXPECT_EQ(resource.value(), "rows 1");

  auto reload = resource.refresh();
  EXPECT_TRUE(resource.isLoading());
  EXPECT_EQ(resource.value(), "rows 1");
  loads.pending[1].completeError(std::make_exception_ptr(StateError("offline")));
  async::drainMicrotasks();
  EXPECT_TRUE(reload.isDone());
  // A failed reload still completes its future without an error; the failure shows in the
  // resource's phase and error, beside the old value.
  EXPECT_FALSE(reload.hasError());
  EXPECT_TRUE(resource.hasFailed());
  EXPECT_EQ(describeError(resource.error()), "offline");
  EXPECT_EQ(resource.value(), "rows 1");

  resource.refresh().ignore();
  loads.pending[2].complete("rows 2");
  async::drainMicrotasks();
  EXPECT_TRUE(resource.isReady());
  EXPECT_FALSE(resource.error());
  EXPECT_EQ(heard, (std::vector<Phase>{Phase::ready, Phase::loading, Phase::failed, Phase::loading, Phase::ready}));
}

TEST(ResourceTest, AnOlderLoadThatEndsLastIsDropped) {
  ScriptedLoads loads;
  Resource<std::string> resource(loads.loader());
  auto older = loads.pending[0];
  auto newer = resource.refresh();
  // The second load answers first; "page 1" then arrives last and must not replace "page 2".
  loads.pending[1].complete("page 2");
  async::drainMicrotasks();
  EXPECT_TRUE(newer.isDone());
  older.complete("page 1");
  async::drainMicrotasks();
  EXPECT_EQ(resource.value(), "page 2");
  EXPECT_TRUE(resource.isReady());
}

TEST(ResourceTest, ALoaderThatThrowsFailsTheLoadAndALateAnswerAfterTheResourceWentDoesNothing) {
  Resource<std::string> throwing([]() -> async::Future<std::string> { throw StateError("not signed in"); });
  async::drainMicrotasks();
  EXPECT_TRUE(throwing.hasFailed());
  EXPECT_EQ(describeError(throwing.error()), "not signed in");

  ScriptedLoads loads;
  auto resource = std::make_unique<Resource<std::string>>(loads.loader());
  // This copy completes the same load, even once the resource is gone.
  auto late = loads.pending[0];
  resource.reset();
  late.complete("too late");
  async::drainMicrotasks();
  // No resource is left to inspect, so getting here without a crash is the check.
  SUCCEED();
}

}  // namespace
}  // namespace tandrel::studio
