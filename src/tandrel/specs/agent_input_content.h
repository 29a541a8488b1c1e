#pragma once

// Agent input: a list of content parts, text and files. The same parts make
// up the inputs of chat turns, the pending turns a chat thread tracks, and
// the prompt of a service agent's heartbeat.

#include "core/json.h"

#include <optional>
#include <string>
#include <variant>

namespace tandrel {

// {"type": "text", "text"}.
struct AgentTextContent {
  std::string text;

  // Reads the part without looking at "type"; TypeError without a text "text".
  [[nodiscard]] static AgentTextContent fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentTextContent&) const = default;
};

// {"type": "file", "url", "name" when set}.
struct AgentFileContent {
  std::string url;
  std::optional<std::string> name;

  // Reads the part without looking at "type"; TypeError without a text "url"
  // or with a "name" that is neither text nor null.
  [[nodiscard]] static AgentFileContent fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentFileContent&) const = default;
};

// One part of either kind.
class AgentInputContent final {
public:
  using Value = std::variant<AgentTextContent, AgentFileContent>;

  AgentInputContent(AgentTextContent text) : value_(std::move(text)) {}  // NOLINT: a part is its kind
  AgentInputContent(AgentFileContent file) : value_(std::move(file)) {}  // NOLINT

  // Dispatches on "type", compared exactly: "text" or "file". Anything else,
  // a missing "type" included, throws ArgumentError named "json[type]" with
  // the message "unsupported agent input content type".
  [[nodiscard]] static AgentInputContent fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;

  // The part as that kind, or nullptr.
  [[nodiscard]] const AgentTextContent* text() const { return std::get_if<AgentTextContent>(&value_); }
  [[nodiscard]] const AgentFileContent* file() const { return std::get_if<AgentFileContent>(&value_); }
  [[nodiscard]] const Value& value() const { return value_; }

  bool operator==(const AgentInputContent&) const = default;

private:
  Value value_;
};

}  // namespace tandrel
