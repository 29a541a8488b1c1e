#pragma once

// The plain failure of sign-in work (a refused token refresh, a profile that
// cannot be activated); it prints as "Exception: " and its message.

#include "core/errors.h"

namespace tandrel::auth {

class AuthException final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "Exception"; }
};

}  // namespace tandrel::auth
