/*
 * Finds the text for a captured failure by rethrowing it, so `error` must hold an exception.
 */
#include "session/sign_in/sign_in_errors.h"

#include <cstring>

namespace tandrel::studio {

std::string signInErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    // Chosen by kind(), not by class: SignInException("x") gives "Exception: x".
    if (std::strcmp(e.kind(), "Exception") == 0) return std::string("Exception: ") + e.what();
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace tandrel::studio
