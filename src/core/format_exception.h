#pragma once

// Text a form could not read, as the administration forms report it: its
// text form (failureTextForm) is "FormatException: " followed by the
// message, where a FormatError of a reader shows its message alone.

#include "core/errors.h"

#include <string>

namespace tandrel {

class FormatException final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "FormatException"; }
  [[nodiscard]] std::string textForm() const { return std::string("FormatException: ") + what(); }
};

}  // namespace tandrel
