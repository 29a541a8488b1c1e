#pragma once

// Agent messages: the typed messages the app and an agent exchange, one flat
// string-keyed object each (JSON over room messaging, a MessagePack map over
// the chat WebSocket).
//
// Every message has the envelope "type", "message_id", "created_at",
// "metadata" (written only when not empty) and "sender_name" (only when set);
// thread messages add "thread_id", model-output messages "provider" and
// "model". The 81 concrete kinds and the classes of keys they share
// (agent_message_kinds.h, from the kind list) add their own keys.
// A message holds its kind's keys as read by the kind's field readers
// (normalised: defaults filled in, lenient forms converted), so `toJson`
// writes back exactly the envelope and the known keys, in the kind's order.
//
// Messages are immutable values shared through AgentMessagePtr; a copy with
// other field values is a new message (`withFields`).

#include "core/json.h"
#include "core/timestamp.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class AgentMessage;
class AgentKind;
using AgentMessagePtr = std::shared_ptr<const AgentMessage>;

// What every constructor of a kind takes besides the kind's own fields.
struct AgentMessageOptions {
  // Trimmed; absent or blank gives a new random UUID (version 4).
  std::optional<std::string> messageId;
  // The sending participant's display name, stored unchanged.
  std::optional<std::string> senderName;
};

// The state of a message under construction; only the kind table makes one.
class AgentMessageParts final {
private:
  friend class AgentKind;
  friend class AgentMessage;
  AgentMessageParts() = default;

  const AgentKind* kind = nullptr;
  std::string messageId;
  Timestamp createdAt;
  Json metadata = Json::object();
  std::optional<std::string> senderName;
  Json fields = Json::object();
};

class AgentMessage {
public:
  explicit AgentMessage(AgentMessageParts parts);
  virtual ~AgentMessage();
  AgentMessage(const AgentMessage&) = delete;
  AgentMessage& operator=(const AgentMessage&) = delete;

  // Decodes any agent message from a string-keyed map; the only decoding
  // entry point. All or nothing: a failure leaves no message.
  // - "type" missing, not a string or blank: ArgumentError("json",
  //   "missing string field 'type'").
  // - "type" not one of the 81 type texts (compared exactly):
  //   ArgumentError("json[type]", "unsupported agent message type").
  // - a required key missing: ArgumentError("json", "missing string field
  //   'thread_id'" ...), the first in the kind's reading order.
  // "message_id" is trimmed (absent or blank: a new UUID); "created_at" in
  // ISO-8601 sets the time (else the decoding time); "metadata" is kept when
  // it is an object. Keys no kind reads are dropped.
  [[nodiscard]] static AgentMessagePtr fromJson(const Json& json);

  // Builds a message of the kind T (or of the kind named by `type`) from its
  // own keys, read by the kind's readers exactly as when decoding; the time
  // is now. Throws the decoding errors for missing required keys.
  template <class T>
  [[nodiscard]] static std::shared_ptr<const T> build(const Json& fields,
                                                      const AgentMessageOptions& options = {}) {
    return std::dynamic_pointer_cast<const T>(build(T::kType, fields, options));
  }
  [[nodiscard]] static AgentMessagePtr build(std::string_view type, const Json& fields,
                                             const AgentMessageOptions& options = {});

  [[nodiscard]] const std::string& type() const;
  // The class name of the kind ("TurnStart").
  [[nodiscard]] const std::string& kindName() const;
  [[nodiscard]] const std::string& messageId() const { return messageId_; }
  [[nodiscard]] Timestamp createdAt() const { return createdAt_; }
  // A JSON object; empty unless the decoded payload carried one.
  [[nodiscard]] const Json& metadata() const { return metadata_; }
  [[nodiscard]] const std::optional<std::string>& senderName() const { return senderName_; }

  // A new map: the envelope, then the kind's keys in order; absent optional
  // keys are left out, bytes are written as standard Base64 text.
  [[nodiscard]] Json toJson() const;
  // A text form for logs and diagnostics: the class name and the JSON with
  // secrets ("value", "authorization_code", realtime header values) redacted
  // and byte strings shown by their size.
  [[nodiscard]] std::string toString() const;

  // One of the kind's keys as held (after reading), nullptr when absent.
  // Bytes are held as JSON binary.
  [[nodiscard]] const Json* field(std::string_view key) const;
  // The kind's keys as held, in written order.
  [[nodiscard]] const Json& fields() const { return fields_; }

  // A message of the same kind, id, time, metadata and sender with the given
  // keys replaced (each read by its field reader, as a JSON round trip
  // would). Keys the kind does not have throw ArgumentError.
  [[nodiscard]] AgentMessagePtr withFields(const Json& changes) const;

  template <class T>
  [[nodiscard]] const T* as() const {
    return dynamic_cast<const T*>(this);
  }
  template <class T>
  [[nodiscard]] bool is() const {
    return as<T>() != nullptr;
  }

protected:
  // Typed reads of the kind's own keys for the accessors of the kinds. Keys
  // that do not belong to the kind are a programming error (std::logic_error).
  [[nodiscard]] const std::string& stringField(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> optionalStringField(std::string_view key) const;
  [[nodiscard]] std::int64_t intField(std::string_view key) const;
  [[nodiscard]] std::optional<std::int64_t> optionalIntField(std::string_view key) const;
  [[nodiscard]] std::optional<double> optionalDoubleField(std::string_view key) const;
  [[nodiscard]] bool boolField(std::string_view key) const;
  [[nodiscard]] std::optional<bool> optionalBoolField(std::string_view key) const;
  // An object key: the held object, or nullptr when absent.
  [[nodiscard]] const Json* optionalObjectField(std::string_view key) const;
  // An object key that is always there (an empty object when absent).
  [[nodiscard]] const Json& objectField(std::string_view key) const;
  [[nodiscard]] std::vector<std::string> stringListField(std::string_view key) const;
  [[nodiscard]] std::optional<std::vector<std::string>> optionalStringListField(
      std::string_view key) const;
  [[nodiscard]] QByteArray bytesField(std::string_view key) const;

  template <class R>
  [[nodiscard]] R recordField(std::string_view key) const {
    return R::fromJson(*checkedField(key));
  }
  template <class R>
  [[nodiscard]] std::optional<R> optionalRecordField(std::string_view key) const {
    const Json* v = checkedField(key);
    if (!v) return std::nullopt;
    return R::fromJson(*v);
  }
  template <class R>
  [[nodiscard]] std::optional<std::vector<R>> optionalRecordListField(std::string_view key) const {
    if (!checkedField(key)) return std::nullopt;
    return recordListField<R>(key);
  }
  // A key as `read` turns it into a value, or none when the key is not held.
  template <class F>
  [[nodiscard]] auto heldValue(std::string_view key, F read) const -> std::optional<decltype(read(Json()))> {
    const Json* v = field(key);
    if (!v) return std::nullopt;
    return read(*v);
  }
  // An integer key that a derived kind may not have: none then.
  [[nodiscard]] std::optional<std::int64_t> heldIntField(std::string_view key) const;
  template <class R>
  [[nodiscard]] std::vector<R> recordListField(std::string_view key) const {
    std::vector<R> out;
    if (const Json* v = checkedField(key)) {
      out.reserve(v->size());
      for (const auto& element : *v) out.push_back(R::fromJson(element));
    }
    return out;
  }

private:
  friend class AgentKind;
  [[nodiscard]] const Json* checkedField(std::string_view key) const;
  void applyPayloadEnvelope(const Json& json);

  const AgentKind* kind_;
  std::string messageId_;
  Timestamp createdAt_;
  Json metadata_;
  std::optional<std::string> senderName_;
  Json fields_;
};

}  // namespace tandrel
