/*
 * Builds the exception's printed text from its three parts, then keeps the parts themselves.
 */
#include "engine/platform_exception.h"

namespace tandrel::engine {

namespace {

std::string textForm(const std::string& code, const std::string& message, const Json& details) {
  return "PlatformException(" + code + ", " + message + ", " + (details.is_null() ? "null" : json::dump(details)) +
         ")";
}

}  // namespace

// The base is initialised before the members, so textForm reads the arguments before the moves
// empty them.
PlatformException::PlatformException(std::string code, std::string message, Json details)
    : Error(textForm(code, message, details)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

}  // namespace tandrel::engine
