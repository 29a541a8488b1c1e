#pragma once

// The room's events, delivered on the room client's broadcast event stream:
// room messages (after the messaging client has handled them), status
// changes (the server's "room.status" and the client's own "disconnected" /
// "reconnected"), developer log records and file-change notices. Every event
// has a `name`.

#include "core/json.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace tandrel {

class RoomEvent {
public:
  virtual ~RoomEvent() = default;
  [[nodiscard]] virtual std::string name() const = 0;

protected:
  RoomEvent() = default;
};

using RoomEventPtr = std::shared_ptr<const RoomEvent>;

// The event as kind T, or null.
template <class T>
[[nodiscard]] const T* eventAs(const RoomEventPtr& event) {
  return dynamic_cast<const T*>(event.get());
}

// A message received through room messaging.
struct RoomMessage {
  std::string fromParticipantId;
  std::string type;
  Json message = Json::object();
  // None when the message carried no binary payload.
  std::optional<QByteArray> attachment;
};

class RoomMessageEvent final : public RoomEvent {
public:
  explicit RoomMessageEvent(RoomMessage message) : message_(std::move(message)) {}
  [[nodiscard]] const RoomMessage& message() const { return message_; }
  // The message's type.
  [[nodiscard]] std::string name() const override { return message_.type; }

private:
  RoomMessage message_;
};

class RoomStatusEvent final : public RoomEvent {
public:
  RoomStatusEvent(std::string status, std::string message)
      : status_(std::move(status)), message_(std::move(message)) {}

  [[nodiscard]] const std::string& status() const { return status_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] std::string name() const override { return status_; }

  // "status" and "message", both required texts (TypeError otherwise).
  [[nodiscard]] static RoomStatusEvent fromJson(const Json& object);

private:
  std::string status_;
  std::string message_;
};

// A developer log record ("otel.log", "otel.trace", "otel.metric", ...).
class RoomLogEvent final : public RoomEvent {
public:
  // `data` must be a JSON object (TypeError otherwise).
  RoomLogEvent(std::string type, Json data);

  [[nodiscard]] const std::string& type() const { return type_; }
  [[nodiscard]] const Json& data() const { return data_; }
  [[nodiscard]] std::string name() const override { return type_; }

private:
  std::string type_;
  Json data_;
};

// The room's files changed; listeners read the storage again.
class FileMovedEvent final : public RoomEvent {
public:
  [[nodiscard]] std::string name() const override { return "file moved"; }
};

class FileUpdatedEvent final : public RoomEvent {
public:
  [[nodiscard]] std::string name() const override { return "file updated"; }
};

class FileDeletedEvent final : public RoomEvent {
public:
  [[nodiscard]] std::string name() const override { return "file deleted"; }
};

}  // namespace tandrel
