#pragma once

// The nesting depth of a JSON text's containers while its parse events come,
// for the parsers that refuse texts nested deeper than kMaxJsonDepth.

#include "core/json.h"

#include <cstddef>

namespace tandrel::json {

struct JsonNesting {
  std::size_t depth = 0;
  bool tooDeep = false;

  // One level in; false (and tooDeep) when that would pass kMaxJsonDepth.
  bool enter() {
    if (depth == kMaxJsonDepth) {
      tooDeep = true;
      return false;
    }
    ++depth;
    return true;
  }
  void leave() { --depth; }
};

}  // namespace tandrel::json
