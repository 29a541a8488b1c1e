/*
 * Puts a scripted agent into a room as a participant reached through room messaging. A send to its
 * id arrives in `onSend`, which records it, notes the connection and answers it; a handler chosen
 * by message type then runs in a microtask. Agent messages are passed to the inner `agent_`, whose
 * answers come back through `push` to the connection that sent last. The simpler chat, steer,
 * cancel and clear messages are answered here directly.
 */
#include "support/chat_scripted_room_agent.h"

#include "async/event_loop.h"

#include <algorithm>

namespace tandrel::testing {

namespace {

// Used in both directions: as the type of the sends passed on to `agent_`, and as the type of
// everything pushed back.
constexpr const char* kAgentMessage = "agent-message";

std::string textOf(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ScriptedRoomAgent::ScriptedRoomAgent(TestMessagingToolkit& messaging, Options options)
    : messaging_(messaging),
      options_(std::move(options)),
      agent_([this](const Json& message) { push(message); }) {
  addDefaultHandlers();
  messaging_.answerSendsTo(options_.id, [this](const SentRoomMessage& sent) { return onSend(sent); });
  messaging_.participants.push_back(participant());
}

// Undoes both registrations of the constructor. The empty function replaces the one that captured
// `this`, which must not be called once the agent is gone.
ScriptedRoomAgent::~ScriptedRoomAgent() {
  messaging_.answerSendsTo(options_.id, {});
  std::erase_if(messaging_.participants, [&](const TestParticipant& p) { return p.id == options_.id; });
}

TestParticipant ScriptedRoomAgent::participant() const {
  Json attributes = {{"name", options_.name},
                     {"supports_agent_messages", true},
                     {"supports_mcp", true},
                     {"supports_chat", true},
                     {"supports_voice", false},
                     {"tandrel.chatbot.threading", "default-new"},
                     {"tandrel.chatbot.thread-path", ".threads/" + options_.name + "/main.thread"},
                     {"tandrel.chatbot.thread-list", ".threads/" + options_.name + "/index.threadl"},
                     {"tandrel.chatbot.thread-dir", ".threads/" + options_.name}};
  // Options are laid over the defaults, and a null removes one: {"supports_mcp": null} gives a
  // participant without that attribute, not one with a null value.
  for (const auto& [key, value] : options_.attributes.items()) {
    if (value.is_null()) {
      attributes.erase(key);
    } else {
      attributes[key] = value;
    }
  }
  return {options_.id, options_.role, std::move(attributes)};
}

void ScriptedRoomAgent::join(RoomServerConnection& connection) const {
  messaging_.pushParticipantEnabled(connection, participant());
}

void ScriptedRoomAgent::leave(RoomServerConnection& connection) const {
  messaging_.pushParticipantDisabled(connection, options_.id);
}

std::vector<SentRoomMessage> ScriptedRoomAgent::receivedOf(const std::string& type) const {
  std::vector<SentRoomMessage> out;
  std::copy_if(received_.begin(), received_.end(), std::back_inserter(out),
               [&](const SentRoomMessage& sent) { return sent.type == type; });
  return out;
}

// Without an explicit connection the message goes to the one that last sent something; before the
// first send there is none, and the message is dropped.
void ScriptedRoomAgent::push(const Json& body, RoomServerConnection* connection) {
  auto* target = connection ? connection : lastConnection_.data();
  if (target) TestMessagingToolkit::pushRoomMessage(*target, options_.id, kAgentMessage, body);
}

ContentPtr ScriptedRoomAgent::onSend(const SentRoomMessage& sent) {
  // Recorded before the failure check, so `receivedOf` also counts sends that were answered with
  // an error.
  received_.push_back(sent);
  if (sent.call && sent.call->connection()) lastConnection_ = sent.call->connection();
  if (failSends) return std::make_shared<ErrorContent>(*failSends);
  // The answers follow the send's own answer, as a real agent's would.
  async::scheduleMicrotask([this, alive = std::weak_ptr<char>(alive_), sent] {
    // `answering` is read when the microtask runs, not when the send arrives, so switching it off
    // in between still silences the answer.
    if (alive.expired() || !answering) return;
    const auto handler = handlers_.find(sent.type);
    if (handler != handlers_.end()) handler->second(sent);
  });
  return nullptr;
}

void ScriptedRoomAgent::addDefaultHandlers() {
  on(kAgentMessage, [this](const SentRoomMessage& sent) {
    std::optional<QByteArray> attachment;
    if (sent.attachmentBase64) attachment = QByteArray::fromBase64(QByteArray::fromStdString(*sent.attachmentBase64));
    agent_.receive(sent.message, attachment);
  });
  // The path serves as the thread id, and the turn starts and ends at once with no text. The id
  // comes from `agent_`, so it can't repeat one the agent has generated, but the messages bypass
  // its history.
  on("chat", [this](const SentRoomMessage& sent) {
    const auto thread = textOf(sent.message, "path");
    const auto turn = agent_.nextId("turn");
    push({{"type", "tandrel.agent.turn.started"}, {"thread_id", thread}, {"turn_id", turn}, {"source_message_id", ""}});
    push({{"type", "tandrel.agent.turn.ended"}, {"thread_id", thread}, {"turn_id", turn}});
  });
  on("steer", [this](const SentRoomMessage& sent) {
    push({{"type", "tandrel.agent.turn.steered"},
          {"thread_id", textOf(sent.message, "path")},
          {"turn_id", agent_.nextId("turn")},
          {"source_message_id", ""}});
  });
  // Interrupted comes before ended, the same order in which the inner agent reports an interrupt.
  on("cancel", [this](const SentRoomMessage& sent) {
    const auto thread = textOf(sent.message, "path");
    const auto turn = agent_.nextId("turn");
    push({{"type", "tandrel.agent.turn.interrupted"}, {"thread_id", thread}, {"turn_id", turn}, {"source_message_id", ""}});
    push({{"type", "tandrel.agent.turn.ended"}, {"thread_id", thread}, {"turn_id", turn}});
  });
  on("clear", [this](const SentRoomMessage& sent) {
    push({{"type", "tandrel.agent.thread.cleared"}, {"thread_id", textOf(sent.message, "path")}, {"source_message_id", ""}});
  });
}

}  // namespace tandrel::testing
