/*
 * Turns a held exception into text by rethrowing it and catching it by type.
 */
#include "core/errors.h"

#include "core/format_exception.h"

namespace tandrel {

std::string describeError(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so null is answered before the try block.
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
  if (const auto* format = errorAs<FormatException>(failure)) return format->textForm();
  return describeError(failure);
}

}  // namespace tandrel
