#pragma once

// The one event loop is Qt's. Microtasks are small continuations (future
// callbacks, stream deliveries) that run in FIFO order as soon as the loop
// gets control, before it waits for new events. Nothing here is thread-safe:
// everything runs on the loop's thread.

#include <functional>
#include <string_view>

namespace tandrel::async {

// Queues `task` to run on the event loop; never runs it inline.
void scheduleMicrotask(std::function<void()> task);

// Runs every queued microtask now, including those queued meanwhile. Used by
// the fake clock and by tests; the loop does this on its own otherwise.
void drainMicrotasks();

// Whether microtasks are waiting.
[[nodiscard]] bool hasPendingMicrotasks();

}  // namespace tandrel::async
