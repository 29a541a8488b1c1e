#pragma once

// The room's "messaging" toolkit for tests, on a RoomToolHost: "enable"
// answers and then sends the participant list ("messaging.enabled") from the
// room, "disable" answers, "send" records each message and answers it (at
// once by default, or when the test releases it). Helpers push the other
// control messages and room messages of any type.
//
// The room sends its control messages from `roomSenderId` (no participant
// of the table); `pushRoomMessage` can send from anyone.

#include "core/json.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

struct TestParticipant {
  std::string id;
  std::string role = "agent";
  Json attributes = Json::object();

  [[nodiscard]] Json toJson() const;
};

// One "send" as the room received it.
struct SentRoomMessage {
  HostedToolCallPtr call;
  std::string type;
  Json message;  // "message_json" parsed
  std::optional<std::string> attachmentBase64;
  std::string to;
};

class TestMessagingToolkit final {
public:
  explicit TestMessagingToolkit(RoomToolHost& host);

  // The list "enable" answers with.
  std::vector<TestParticipant> participants;
  // Whether "enable" is followed by "messaging.enabled" at once.
  bool announceOnEnable = true;
  // Whether "send" is answered at once (EmptyContent, or `sendAnswer`).
  bool answerSendsAtOnce = true;
  // The answer to a send (null: EmptyContent).
  using SendAnswer = std::function<ContentPtr(const SentRoomMessage& sent)>;
  SendAnswer sendAnswer;
  // Answers the sends to one participant instead of `sendAnswer` (an empty
  // function removes it); participants that stand in the room use it.
  void answerSendsTo(const std::string& participantId, SendAnswer answer);
  std::string roomSenderId = "";

  [[nodiscard]] const std::vector<SentRoomMessage>& sent() const { return sent_; }
  [[nodiscard]] std::size_t enableCalls() const;
  [[nodiscard]] std::size_t disableCalls() const;
  // Answers the held send with that index (null: EmptyContent).
  void answerSend(std::size_t index, ContentPtr answer = nullptr);
  // Pumps real events until `count` sends arrived.
  bool waitForSends(std::size_t count);

  // "messaging.enabled" with the given list (default: `participants`).
  void pushEnabled(RoomServerConnection& connection, std::optional<std::vector<TestParticipant>> list = std::nullopt,
                   std::optional<std::string> from = std::nullopt) const;
  void pushParticipantEnabled(RoomServerConnection& connection, const TestParticipant& participant,
                              std::optional<std::string> from = std::nullopt) const;
  void pushParticipantDisabled(RoomServerConnection& connection, const std::string& id,
                               std::optional<std::string> from = std::nullopt) const;
  // "participant.attributes" from the participant itself.
  void pushParticipantAttributes(RoomServerConnection& connection, const std::string& from,
                                 const Json& attributes) const;
  // A "messaging.send" of any type.
  static void pushRoomMessage(RoomServerConnection& connection, const std::string& from, const std::string& type,
                              const Json& message, const QByteArray& attachment = {});

private:
  RoomToolHost& host_;
  std::vector<SentRoomMessage> sent_;
  std::map<std::string, SendAnswer> answersByRecipient_;
};

}  // namespace tandrel::testing
