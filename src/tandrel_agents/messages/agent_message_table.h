#pragma once

// The kind table of agent messages: one row per concrete kind with its type
// text, its class and its keys (after the envelope, in written order), each
// key with the reader that turns what an agent sent into the value held.
// Decoding, building, copying and writing of every kind are driven by it.

#include "tandrel_agents/messages/agent_kind_id.h"
#include "tandrel_agents/messages/agent_message.h"

#include "core/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

namespace agent_table {

// What a field reader sees: the whole object (for error values), the key's
// value (nullptr when absent) and the keys read so far.
struct FieldInput {
  const Json& message;
  std::string_view key;
  const Json* value;
  const Json& readSoFar;
};

// The value to hold, or none for an absent key. Throws the reading errors.
using FieldReader = std::function<std::optional<Json>(const FieldInput&)>;

// A few kinds read a key before (or after) the others, which decides the
// error reported when several required keys are missing.
enum class ReadOrder { first, normal, last };

// How the text form of a message shows a key.
enum class Redaction { none, value, headerValues };

struct FieldSpec {
  std::string key;
  FieldReader read;
  ReadOrder order = ReadOrder::normal;
  Redaction redaction = Redaction::none;
};

}  // namespace agent_table

class AgentKind final {
public:
  AgentKind(AgentKindId id, std::string type, std::string className,
            std::vector<agent_table::FieldSpec> fields);

  // The kind with exactly this type text, or nullptr.
  [[nodiscard]] static const AgentKind* find(std::string_view type);
  // All 81 kinds, in table order.
  [[nodiscard]] static const std::vector<const AgentKind*>& all();

  [[nodiscard]] AgentKindId id() const { return id_; }
  [[nodiscard]] const std::string& type() const { return type_; }
  [[nodiscard]] const std::string& className() const { return className_; }
  [[nodiscard]] const std::vector<agent_table::FieldSpec>& fields() const { return fields_; }
  [[nodiscard]] const agent_table::FieldSpec* fieldSpec(std::string_view key) const;

  // The kind's own decoding: envelope id and sender, then every key in
  // reading order. The time is now and the metadata empty; the caller
  // applies the payload's envelope.
  [[nodiscard]] std::shared_ptr<AgentMessage> read(const Json& json) const;
  // A message of this kind from its keys, as a constructor makes one.
  [[nodiscard]] std::shared_ptr<AgentMessage> build(const Json& fields,
                                                    const AgentMessageOptions& options) const;
  // A copy of `from` (of this kind) with some keys replaced.
  [[nodiscard]] std::shared_ptr<AgentMessage> copy(const AgentMessage& from, const Json& changes) const;

private:
  [[nodiscard]] Json readFields(const Json& json) const;
  [[nodiscard]] std::shared_ptr<AgentMessage> make(std::string messageId,
                                                   std::optional<std::string> senderName,
                                                   Json fields) const;

  AgentKindId id_;
  std::string type_;
  std::string className_;
  std::vector<agent_table::FieldSpec> fields_;
  std::vector<std::size_t> readOrder_;
};

}  // namespace tandrel
