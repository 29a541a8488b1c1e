#pragma once

// The event-loop runtime: microtasks, futures and coroutines, streams, the
// pull-based stream queue, clocks and timers, the uncaught-error sink.

#include "async/clock.h"
#include "async/event_loop.h"
#include "async/future.h"
#include "async/stream.h"
#include "async/stream_queue.h"
#include "async/uncaught.h"
