#pragma once

// The two errors of the Arrow layer. Both carry one message; `what()` is the
// text form, the class name, ": " and the message.

#include "core/errors.h"

#include <string>

namespace tandrel {

// Reading or writing Arrow IPC bytes failed, or a batch cannot be decoded.
class ArrowIpcFormatException final : public Error {
public:
  explicit ArrowIpcFormatException(const std::string& message)
      : Error("ArrowIpcFormatException: " + message), message_(message) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ArrowIpcFormatException"; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

// The Arrow type text could not be parsed.
class ArrowSchemaParseException final : public Error {
public:
  explicit ArrowSchemaParseException(const std::string& message)
      : Error("ArrowSchemaParseException: " + message), message_(message) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ArrowSchemaParseException"; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

}  // namespace tandrel
