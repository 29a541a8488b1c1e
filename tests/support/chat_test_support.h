#pragma once

// Helpers of the chat client and thread session tests: a chat client whose
// transport only records what is sent (and can be told to fail), the agent
// messages as JSON, and a recorder of a client's event stream.

#include "async/async.h"
#include "core/errors.h"
#include "core/json.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_kinds.h"
#include "support/test_support.h"
#include "tandrel_agents/chat/chat_client.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

// A message as an agent would send it: `fields` plus "type" and a message
// id (given, or "m-<n>").
inline AgentMessagePtr agentMessage(std::string_view type, Json fields, std::optional<std::string> id = {}) {
  static int next = 0;
  fields["type"] = std::string(type);
  if (!fields.contains("message_id")) fields["message_id"] = id.value_or("m-" + std::to_string(++next));
  return AgentMessage::fromJson(fields);
}

struct SentAgentMessage {
  AgentMessagePtr message;
  std::optional<QByteArray> attachment;
  [[nodiscard]] Json json() const { return message->toJson(); }
  [[nodiscard]] const std::string& type() const { return message->type(); }
};

class RecordingChatClient final : public BaseChatClient {
public:
  async::Task<void> start() override {
    ++starts;
    co_return;
  }
  async::Task<void> stop() override {
    ++stops;
    failPendingThreadStarts();
    co_return;
  }
  async::Task<void> sendAgentMessage(AgentMessagePtr message, std::optional<QByteArray> attachment) override {
    sent.push_back({message, attachment});
    if (failingTypes.contains(message->type())) throw StateError("send failed: " + message->type());
    if (onSend) onSend(*message);
    co_return;
  }

  // The sent messages of one type (all with an empty type).
  [[nodiscard]] std::vector<SentAgentMessage> sentOf(std::string_view type = {}) const {
    std::vector<SentAgentMessage> out;
    for (const auto& s : sent) {
      if (type.empty() || s.type() == type) out.push_back(s);
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> sentTypes() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.type());
    return out;
  }

  using BaseChatClient::reopenOpenSessions;

  std::vector<SentAgentMessage> sent;
  std::set<std::string, std::less<>> failingTypes;
  std::function<void(const AgentMessage&)> onSend;
  std::optional<std::string> ownName;
  int starts = 0;
  int stops = 0;

protected:
  std::optional<std::string> defaultSenderName() const override { return ownName; }
};

// Collects a chat client's event stream.
class EventRecorder final {
public:
  explicit EventRecorder(const BaseChatClient& client)
      : subscription_(client.events().listen([this](const AgentMessageEventPtr& e) { events.push_back(e); })) {}

  [[nodiscard]] std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e->message()->type());
    return out;
  }
  // The connection statuses: "status|message|reason|retry".
  [[nodiscard]] std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      const auto* s = e->message()->as<AgentConnectionStatus>();
      if (!s) continue;
      std::string line = s->status() + "|" + s->message().value_or("") + "|" + s->reason().value_or("");
      if (auto retry = s->retryInSeconds()) line += "|" + std::to_string(*retry).substr(0, 4);
      out.push_back(line);
    }
    return out;
  }

  std::vector<AgentMessageEventPtr> events;

private:
  Subscription subscription_;
};

// The types of a session's shown history.
inline std::vector<std::string> historyTypes(const ChatThreadSession& session) {
  std::vector<std::string> out;
  for (const auto& e : session.messages()) out.push_back(e->message()->type());
  return out;
}

inline std::vector<std::string> historyIds(const ChatThreadSession& session) {
  std::vector<std::string> out;
  for (const auto& e : session.messages()) out.push_back(e->message()->messageId());
  return out;
}

// Processes events until the last shown message has `type`; false on time-out.
inline bool waitForLast(const ChatThreadSession& session, std::string_view type) {
  return pumpUntil([&] {
    auto messages = session.messages();
    return !messages.empty() && messages.back()->message()->type() == type;
  });
}

}  // namespace tandrel::testing
