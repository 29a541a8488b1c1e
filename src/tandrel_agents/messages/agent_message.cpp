/*
 * Decodes, holds and writes agent messages, leaving what is specific to a kind to the AgentKind
 * found by the type text. fromJson has the kind read the object and then lays the payload's time
 * and metadata over the result, while build returns the kind's result directly. The typed
 * accessors read the held fields through checkedField, which tells a key foreign to the kind from
 * one that is merely absent. toString starts from the toJson output and hides secrets in that
 * copy.
 */
#include "tandrel_agents/messages/agent_message.h"

#include "tandrel_agents/messages/agent_field_readers.h"
#include "tandrel_agents/messages/agent_message_table.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <stdexcept>

namespace tandrel {

using namespace lenient::agent;

namespace {

// Empty text counts as blank too, since the search finds nothing in it.
bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The result points into the caller's text and must not outlive it. For "  ab " first is 2 and
// last is 3, so the length is 3 - 2 + 1 = 2.
std::string_view trimmedView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

// A static object, so objectField can return a reference that stays valid after the call.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

}  // namespace

// The kind is held by a plain pointer that the message does not own; it must be non-null and
// outlive the message, because type, toJson and the checked accessors dereference it.
AgentMessage::AgentMessage(AgentMessageParts parts)
    : kind_(parts.kind),
      messageId_(std::move(parts.messageId)),
      createdAt_(parts.createdAt),
      metadata_(std::move(parts.metadata)),
      senderName_(std::move(parts.senderName)),
      fields_(std::move(parts.fields)) {}

AgentMessage::~AgentMessage() = default;

AgentMessagePtr AgentMessage::fromJson(const Json& json) {
  const Json* type = lookup(json, "type");
  // A missing, null, non-text or blank type all end in the same error, before any kind is looked
  // up.
  if (!type || !type->is_string() || isBlank(type->get_ref<const std::string&>())) {
    missingField(json, "string", "type");
  }
  const auto& text = type->get_ref<const std::string&>();
  // The text is passed untrimmed: a type with a leading space gets past the blank test but is not
  // shortened to match a kind.
  const AgentKind* kind = AgentKind::find(text);
  if (!kind) throw ArgumentError("json[type]", "unsupported agent message type", text);
  auto message = kind->read(json);
  // The message can still be changed at this point; returning it as AgentMessagePtr makes it const
  // for callers.
  message->applyPayloadEnvelope(json);
  return message;
}

AgentMessagePtr AgentMessage::build(std::string_view type, const Json& fields,
                                    const AgentMessageOptions& options) {
  const AgentKind* kind = AgentKind::find(type);
  if (!kind) throw ArgumentError("type", "unsupported agent message type", std::string(type));
  return kind->build(fields, options);
}

void AgentMessage::applyPayloadEnvelope(const Json& json) {
  if (const Json* c = lookup(json, "created_at"); c && c->is_string()) {
    // Text that does not parse leaves the time set during construction, so a bad date does not
    // fail the decoding.
    if (auto t = Timestamp::parseIso8601(trimmedView(c->get_ref<const std::string&>()))) createdAt_ = *t;
  }
  if (auto m = dynamicMapOrNull(lookup(json, "metadata"))) metadata_ = std::move(*m);
}

const std::string& AgentMessage::type() const { return kind_->type(); }
const std::string& AgentMessage::kindName() const { return kind_->className(); }

Json AgentMessage::toJson() const {
  Json j = Json::object();
  j["type"] = type();
  j["message_id"] = messageId_;
  j["created_at"] = createdAt_.toIso8601();
  if (!metadata_.empty()) j["metadata"] = metadata_;
  if (senderName_) j["sender_name"] = *senderName_;
  // A kind's own "created_at" (compaction checkpoints) takes the envelope's
  // place: assignment keeps the key where it is.
  for (const auto& [key, value] : fields_.items()) {
    // JSON text has no byte type, so held bytes are encoded here: the bytes 1, 2, 3 become "AQID".
    if (value.is_binary()) {
      const auto& b = value.get_binary();
      j[key] = base64Encode(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    } else {
      j[key] = value;
    }
  }
  return j;
}

std::string AgentMessage::toString() const {
  using agent_table::Redaction;
  Json j = toJson();
  for (const auto& spec : kind_->fields()) {
    auto it = j.find(spec.key);
    if (it == j.end()) continue;
    // The copy already has Base64 text here, so the held field is asked whether the value is
    // binary and how long it is; three bytes show as "<3 bytes>".
    if (const Json* held = field(spec.key); held && held->is_binary()) {
      *it = "<" + std::to_string(held->get_binary().size()) + " bytes>";
    }
    // Runs after the byte replacement, so a redacted key hides even its size.
    if (spec.redaction == Redaction::value) {
      *it = "<redacted>";
    } else if (spec.redaction == Redaction::headerValues && it->is_object()) {
      // Header names stay readable and only their values are replaced; a connection without a
      // headers object is left as it is.
      if (auto headers = it->find("headers"); headers != it->end() && headers->is_object()) {
        for (auto& [name, value] : headers->items()) value = "<redacted>";
      }
    }
  }
  return kindName() + " " + json::dump(j);
}

// The pointer refers to the message's own storage and is valid only while the message lives. A
// held null gives a non-null pointer.
const Json* AgentMessage::field(std::string_view key) const {
  auto it = fields_.find(key);
  return it == fields_.end() ? nullptr : &*it;
}

AgentMessagePtr AgentMessage::withFields(const Json& changes) const { return kind_->copy(*this, changes); }

// A key outside the kind's specs throws, while a known key that is not held gives nullptr. Asking
// a ListThreads for "thread_id" therefore throws instead of looking like an absent value.
const Json* AgentMessage::checkedField(std::string_view key) const {
  if (!kind_->fieldSpec(key)) {
    throw std::logic_error(kind_->className() + " has no key '" + std::string(key) + "'");
  }
  return field(key);
}

const std::string& AgentMessage::stringField(std::string_view key) const {
  const Json* v = checkedField(key);
  return v && v->is_string() ? v->get_ref<const std::string&>() : emptyString();
}

std::optional<std::string> AgentMessage::optionalStringField(std::string_view key) const {
  return optionalString(checkedField(key));
}

// An absent value and a stored 0 look the same here; optionalIntField tells them apart.
std::int64_t AgentMessage::intField(std::string_view key) const {
  return optionalIntField(key).value_or(0);
}

std::optional<std::int64_t> AgentMessage::optionalIntField(std::string_view key) const {
  const Json* v = checkedField(key);
  // A held double such as 3.0 is not an integer to this test and gives none, whereas
  // optionalDoubleField accepts integers as well.
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<double> AgentMessage::optionalDoubleField(std::string_view key) const {
  const Json* v = checkedField(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

bool AgentMessage::boolField(std::string_view key) const { return flag(checkedField(key)); }

std::optional<bool> AgentMessage::optionalBoolField(std::string_view key) const {
  return optionalBool(checkedField(key));
}

const Json* AgentMessage::optionalObjectField(std::string_view key) const {
  const Json* v = checkedField(key);
  return v && v->is_object() ? v : nullptr;
}

const Json& AgentMessage::objectField(std::string_view key) const {
  const Json* v = optionalObjectField(key);
  return v ? *v : emptyObject();
}

std::vector<std::string> AgentMessage::stringListField(std::string_view key) const {
  return stringList(checkedField(key));
}

// Keeps an absent list distinct from an empty one, which stringListField does not.
std::optional<std::vector<std::string>> AgentMessage::optionalStringListField(std::string_view key) const {
  return stringListOrNull(checkedField(key));
}

QByteArray AgentMessage::bytesField(std::string_view key) const { return bytesOrEmpty(checkedField(key)); }

std::optional<std::int64_t> AgentMessage::heldIntField(std::string_view key) const {
  // Not checked: the approval request carries no argument size, so the key
  // may not be one of the kind's keys.
  const Json* v = field(key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

}  // namespace tandrel
