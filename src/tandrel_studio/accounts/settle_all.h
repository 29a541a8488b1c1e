#pragma once

// Requests sent all at once, where every one runs to its end before the
// caller hears of a failure: the first failure (in list order) once all have
// finished; nothing already done is undone.

#include "async/future.h"

#include <exception>
#include <vector>

namespace tandrel::studio {

[[nodiscard]] inline async::Task<void> settleAll(std::vector<async::Future<void>> futures) {
  for (auto& future : futures) future.ignore();
  std::exception_ptr first;
  for (auto& future : futures) {
    try {
      co_await future;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace tandrel::studio
