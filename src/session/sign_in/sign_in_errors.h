#pragma once

// How sign-in shows a failure: the account client's and the broker's errors
// in their own printed forms, a plain failure of sign-in as "Exception: "
// and its message.

#include "core/errors.h"

#include <exception>
#include <string>

namespace tandrel::studio {

// A plain failure of the sign-in.
class SignInException final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "Exception"; }
};

[[nodiscard]] std::string signInErrorText(const std::exception_ptr& error);

}  // namespace tandrel::studio
