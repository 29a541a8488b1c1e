#pragma once

#include "async/clock.h"

#include <functional>

namespace tandrel::testing {

// Processes events and, whenever nothing more happens for a moment, moves the
// fake clock to its next timer, until `done()` holds (at most 500 rounds).
bool advanceUntil(async::FakeClock& clock, const std::function<bool()>& done);

}  // namespace tandrel::testing
