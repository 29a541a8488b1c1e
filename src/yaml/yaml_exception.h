#pragma once

// The error of the whole YAML reader: a message and the span of the source
// it is about. `what()` is the text form: "Error on line L, column C: " and
// the message (L and C counted from 1), then a line break and the source
// lines with the span marked by carets.

#include "core/errors.h"
#include "yaml/source_span.h"

#include <string>

namespace tandrel {

class YamlException final : public Error {
public:
  YamlException(std::string message, SourceSpan span);

  [[nodiscard]] const char* kind() const noexcept override { return "YamlException"; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const SourceSpan& span() const noexcept { return span_; }

private:
  std::string message_;
  SourceSpan span_;
};

}  // namespace tandrel
