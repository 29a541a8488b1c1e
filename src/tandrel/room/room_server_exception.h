#pragma once

// RoomServerException: the error of every room operation. Its text form
// (`what()`) is its message. `code` is the WebSocket close code or HTTP status
// behind the failure when it has one; `retryable` says whether trying again
// (with a fresh connection or token) may help.

#include "core/errors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

class RoomServerException : public Error {
public:
  explicit RoomServerException(const std::string& message, std::optional<std::int64_t> code = std::nullopt,
                               bool retryable = false);

  [[nodiscard]] const char* kind() const noexcept override { return "RoomServerException"; }
  [[nodiscard]] std::string message() const { return what(); }
  [[nodiscard]] std::optional<std::int64_t> code() const noexcept { return code_; }
  [[nodiscard]] bool retryable() const noexcept { return retryable_; }

private:
  std::optional<std::int64_t> code_;
  bool retryable_;
};

}  // namespace tandrel
