/*
 * Builds the text that what() returns before the exception stores its message and span.
 */
#include "yaml/yaml_exception.h"

namespace tandrel {
namespace {

std::string textForm(const std::string& message, const SourceSpan& span) {
  const auto start = span.start();
  auto text = "Error on line " + std::to_string(start.line() + 1) + ", column " +
              std::to_string(start.column() + 1) + ": " + message;
  if (auto excerpt = span.highlight(); !excerpt.empty()) text += "\n" + excerpt;
  return text;
}

}  // namespace

// The base is initialized first, so textForm reads both arguments before the members move them
// out.
YamlException::YamlException(std::string message, SourceSpan span)
    : Error(textForm(message, span)), message_(std::move(message)), span_(std::move(span)) {}

}  // namespace tandrel
