#pragma once

// The failures the async core itself raises.

#include "core/errors.h"

namespace tandrel::async {

// The failure of a future whose completer went away without completing.
class AbandonedError final : public Error {
public:
  AbandonedError() : Error("the operation was abandoned before it completed") {}
  [[nodiscard]] const char* kind() const noexcept override { return "AbandonedError"; }
};

}  // namespace tandrel::async
