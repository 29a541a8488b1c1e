#pragma once

// The scripted chat agent standing in the test room as a participant: role
// "agent" and the attributes chat threads read ("name",
// "supports_agent_messages", "supports_mcp", "supports_chat",
// "supports_voice" and the "tandrel.chatbot.*" thread settings). It takes the
// room's sends addressed to it from the test messaging toolkit and answers,
// once the send itself has been answered, with room messages of type
// "agent-message" from its own id on the sender's connection:
//
//   "agent-message"  the body goes to the scripted agent (turn lifecycle,
//                    thread clear, ...), which answers as it does anywhere
//   "chat"           turn.started and turn.ended of the "path"'s thread
//   "steer"          turn.steered
//   "cancel"         turn.interrupted and turn.ended
//   "clear"          thread.cleared
//
// The older messages carry no ids of the client's, so their answers carry
// the agent's own turn id and an empty source message id. Room message
// handlers sit in a table keyed by the room message type (`on`), beside the
// scripted agent's own table. `failSends` makes the room refuse every send
// to it; `answering` false keeps it silent.

#include "core/json.h"
#include "support/chat_scripted_agent.h"
#include "support/peers/test_messaging_toolkit.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class ScriptedRoomAgent final {
public:
  struct Options {
    std::string id = "agent-1";
    std::string name = "Agent";
    std::string role = "agent";
    // Merged over the defaults (a null value removes the attribute).
    Json attributes = Json::object();
  };
  // What the agent does with one room message sent to it; `send` is the
  // room's record of it.
  using RoomHandler = std::function<void(const SentRoomMessage& send)>;

  // Answers the sends to its id and joins the list that "enable" announces.
  ScriptedRoomAgent(TestMessagingToolkit& messaging, Options options);
  explicit ScriptedRoomAgent(TestMessagingToolkit& messaging) : ScriptedRoomAgent(messaging, Options{}) {}
  ~ScriptedRoomAgent();
  ScriptedRoomAgent(const ScriptedRoomAgent&) = delete;
  ScriptedRoomAgent& operator=(const ScriptedRoomAgent&) = delete;

  [[nodiscard]] const std::string& id() const { return options_.id; }
  [[nodiscard]] TestParticipant participant() const;
  [[nodiscard]] ScriptedChatAgent& agent() { return agent_; }

  // "participant.enabled" / "participant.disabled" from the room.
  void join(RoomServerConnection& connection) const;
  void leave(RoomServerConnection& connection) const;

  // Adds or replaces the handler of a room message type.
  void on(const std::string& type, RoomHandler handler) { handlers_[type] = std::move(handler); }
  // Pushes an "agent-message" body from the agent on the last connection
  // that sent it something (or `connection`).
  void push(const Json& body, RoomServerConnection* connection = nullptr);

  // The room messages sent to it, in order, and those of one type.
  [[nodiscard]] const std::vector<SentRoomMessage>& received() const { return received_; }
  [[nodiscard]] std::vector<SentRoomMessage> receivedOf(const std::string& type) const;
  // The bodies of the "agent-message" sends of one agent message type.
  [[nodiscard]] std::vector<Json> agentMessagesOf(const std::string& type) const;

  // The room answers sends to it with error content of this text.
  std::optional<std::string> failSends;
  bool answering = true;

private:
  ContentPtr onSend(const SentRoomMessage& sent);
  void addDefaultHandlers();

  TestMessagingToolkit& messaging_;
  Options options_;
  ScriptedChatAgent agent_;
  std::map<std::string, RoomHandler> handlers_;
  std::vector<SentRoomMessage> received_;
  QPointer<RoomServerConnection> lastConnection_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::testing
