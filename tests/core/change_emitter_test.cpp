/*
 * Checks that listeners are called in the order they were added, for as long as their Subscription
 * handles last, and that a listener may cancel handles, add listeners or destroy the emitter while
 * it is being notified.
 */
#include "core/change_emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tandrel {
namespace {

TEST(ChangeEmitter, NotifiesInRegistrationOrderUntilTheHandleGoes) {
  ChangeEmitter e;
  std::string calls;
  auto a = e.addListener([&] { calls += "a"; });
  std::optional<Subscription> b = e.addListener([&] { calls += "b"; });
  e.notifyListeners();
  b.reset();
  e.notifyListeners();
  EXPECT_EQ(calls, "aba");
}

TEST(ChangeEmitter, ListenerMayRemoveItselfOrOthersAndAddDuringNotify) {
  ChangeEmitter e;
  std::string calls;
  Subscription self, other, late;
  self = e.addListener([&] {
    calls += "s";
    self.cancel();
    other.cancel();
    // Added during the first round, this listener is first called in the second, which gives "s"
    // and then "l".
    late = e.addListener([&] { calls += "l"; });
  });
  other = e.addListener([&] { calls += "o"; });
  e.notifyListeners();
  e.notifyListeners();
  EXPECT_EQ(calls, "sl");
}

TEST(ChangeEmitter, HandleOutlivesEmitterAndListenerMayDestroyIt) {
  auto e = std::make_unique<ChangeEmitter>();
  Subscription keep = e->addListener([] {});
  auto killer = e->addListener([&] { e.reset(); });
  e->notifyListeners();
  EXPECT_EQ(e, nullptr);
  keep.cancel();  // the emitter is gone: nothing happens
}

}  // namespace
}  // namespace tandrel
