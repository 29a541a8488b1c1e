#pragma once

// The failures of a method-channel call as the caller sees them.

#include "core/errors.h"
#include "core/json.h"

#include <string>

namespace tandrel::engine {

// The other end answered with an error: a code, a message and optional
// details. Prints as "PlatformException(code, message, details)".
class PlatformException final : public Error {
public:
  PlatformException(std::string code, std::string message = {}, Json details = nullptr);
  [[nodiscard]] const char* kind() const noexcept override { return "PlatformException"; }
  [[nodiscard]] const std::string& code() const noexcept { return code_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const Json& details() const noexcept { return details_; }

private:
  std::string code_;
  std::string message_;
  Json details_;
};

// Nobody at the other end handles the channel, or its handler does not know
// the method.
class MissingPluginException final : public Error {
public:
  MissingPluginException(const std::string& method, const std::string& channel)
      : Error("No implementation found for method " + method + " on channel " + channel) {}
  [[nodiscard]] const char* kind() const noexcept override { return "MissingPluginException"; }
};

}  // namespace tandrel::engine
