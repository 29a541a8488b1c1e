#pragma once

// The two errors of the Arrow layer. Both carry one message; `what()` is the
// text form, the class name, ": " and the message.

#include <stdexcept>
#include <string>

namespace tandrel {

// Reading or writing Arrow IPC bytes failed, or a batch cannot be decoded.
class ArrowIpcFormatException final : public std::runtime_error {
public:
  explicit ArrowIpcFormatException(const std::string& message)
      : std::runtime_error("ArrowIpcFormatException: " + message), message_(message) {}
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

// The Arrow type text could not be parsed.
class ArrowSchemaParseException final : public std::runtime_error {
public:
  explicit ArrowSchemaParseException(const std::string& message)
      : std::runtime_error("ArrowSchemaParseException: " + message), message_(message) {}
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

}  // namespace tandrel
