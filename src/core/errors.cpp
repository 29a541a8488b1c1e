#include "core/errors.h"

namespace tandrel {

std::string describeError(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string failureTextForm(const std::exception_ptr& failure) {
  if (const auto* plain = errorAs<PlainException>(failure)) return plain->textForm();
  // Text that does not read shows as "FormatException: " and the reason.
  if (const auto* format = errorAs<FormatError>(failure)) return std::string("FormatException: ") + format->what();
  return describeError(failure);
}

}  // namespace tandrel
