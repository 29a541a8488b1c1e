#include "tools/loopback_platform/loopback_agent.h"

#include "core/logging.h"

#include <QTimer>

#include <memory>
#include <set>

namespace tandrel::loopback {

namespace {

constexpr const char* kRoomMessageType = "agent-message";

std::string text(const Json& message, const char* key) { return json::optString(message, key).value_or(""); }

// The text of a turn's first text part.
std::string firstText(const Json& message) {
  if (const Json* parts = json::optArray(message, "content")) {
    for (const Json& part : *parts) {
      if (text(part, "type") == "text") return text(part, "text");
    }
  }
  return {};
}

// A reply cut into the pieces a model streams.
std::vector<std::string> pieces(const std::string& reply) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : reply) {
    piece += c;
    if (c == ' ' && piece.size() > 6) {
      out.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

}  // namespace

LoopbackAgent::LoopbackAgent(testing::TestMessagingToolkit& messaging, const testing::TestStorageToolkit& storage)
    : messaging_(messaging), storage_(storage) {
  messaging_.participants.push_back(participant());
  messaging_.sendAnswer = [this](const testing::SentRoomMessage& sent) -> ContentPtr {
    if (sent.to != kParticipantId || sent.type != kRoomMessageType || !sent.message.is_object()) return nullptr;
    // Answered after the send was taken, as a real agent does.
    QTimer::singleShot(0, this, [this, message = sent.message, from = QPointer(sent.call->connection())] {
      // A message it cannot read is ignored, as an agent ignores noise.
      try {
        receive(message, from);
      } catch (const std::exception& e) {
        Logger("tandrel.loopback.agent").warning(std::string("Unreadable agent message: ") + e.what());
      }
    });
    return nullptr;
  };
}

testing::TestParticipant LoopbackAgent::participant() {
  return {kParticipantId, "agent", Json{{"name", kName}, {"supports_agent_messages", true}}};
}

std::string LoopbackAgent::nextId(const std::string& prefix) {
  return prefix + "-" + std::to_string(++counters_[prefix]);
}

std::vector<std::string> LoopbackAgent::rootEntries() const {
  std::set<std::string> names;
  for (const auto& [path, file] : storage_.files) names.insert(path.substr(0, path.find('/')));
  return {names.begin(), names.end()};
}

void LoopbackAgent::reply(Json message) {
  if (!message.contains("message_id")) message["message_id"] = nextId("agent-message");
  const std::string threadId = text(message, "thread_id");
  const std::string type = text(message, "type");
  if (!threadId.empty() && type != "tandrel.agent.thread.started" && type != "tandrel.agent.thread.loaded") {
    history_[threadId].push_back(message);
  }
  if (client_ && client_->isOpen()) {
    testing::TestMessagingToolkit::pushRoomMessage(*client_, kParticipantId, kRoomMessageType, message);
  }
}

void LoopbackAgent::receive(const Json& message, testing::RoomServerConnection* from) {
  received_.push_back(message);
  if (from) client_ = from;
  const std::string type = text(message, "type");
  const std::string id = text(message, "message_id");
  const std::string threadId = text(message, "thread_id");
  if (type == "tandrel.agent.thread.start") {
    reply({{"type", "tandrel.agent.thread.started"}, {"source_message_id", id}, {"thread_id", nextId("thread")}});
  } else if (type == "tandrel.agent.thread.open") {
    if (message.value("load", false)) {
      const std::vector<Json> replay = history_[threadId];
      for (const Json& m : replay) {
        if (client_ && client_->isOpen()) {
          testing::TestMessagingToolkit::pushRoomMessage(*client_, kParticipantId, kRoomMessageType, m);
        }
      }
    }
    reply({{"type", "tandrel.agent.thread.loaded"}, {"thread_id", threadId}, {"source_message_id", id}});
  } else if (type == "tandrel.agent.models.request") {
    reply({{"type", "tandrel.agent.models.response"},
           {"source_message_id", id},
           {"providers",
            {{{"name", "loopback"},
              {"friendly_name", "Loopback"},
              {"default_model", "scripted-1"},
              {"models", {{{"name", "scripted-1"}}, {{"name", "scripted-2"}}}}}}}});
  } else if (type == "tandrel.agent.capabilities_request") {
    reply({{"type", "tandrel.agent.capabilities_response"},
           {"thread_id", threadId},
           {"source_message_id", id},
           {"version", "1"},
           {"toolkits", {{{"name", "storage"}}}}});
  } else if (type == "tandrel.agent.model.change") {
    reply({{"type", "tandrel.agent.model.changed"},
           {"thread_id", threadId},
           {"source_message_id", id},
           {"provider", message.value("provider", "loopback")},
           {"model", message.value("model", "scripted-1")}});
  } else if (type == "tandrel.agent.turn.start") {
    startTurn(message);
  } else if (type == "tandrel.agent.turn.steer") {
    const Turn turn{threadId, text(message, "turn_id"), {}};
    reply({{"type", "tandrel.agent.turn.steer.accepted"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"source_message_id", id}, {"content", message.value("content", Json::array())}});
    reply({{"type", "tandrel.agent.turn.steered"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"source_message_id", id}});
    stream(turn, pieces("Understood, I will take that into account."), [this, turn] { endTurn(turn, true); });
  } else if (type == "tandrel.agent.turn.interrupt") {
    const Turn turn{threadId, text(message, "turn_id"), {}};
    std::erase_if(waiting_, [&](const auto& entry) { return entry.second.turnId == turn.turnId; });
    reply({{"type", "tandrel.agent.turn.interrupt.accepted"}, {"thread_id", turn.threadId},
           {"turn_id", turn.turnId}, {"source_message_id", id}});
    reply({{"type", "tandrel.agent.turn.interrupted"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"source_message_id", id}});
    endTurn(turn, false);
  } else if (type == "tandrel.agent.tool_call.approve" || type == "tandrel.agent.tool_call.reject") {
    auto it = waiting_.find(text(message, "item_id"));
    if (it == waiting_.end()) return;  // not a call this agent asked about
    const Turn turn = it->second;
    waiting_.erase(it);
    if (type == "tandrel.agent.tool_call.approve") {
      runTool(turn);
      return;
    }
    reply({{"type", "tandrel.agent.tool_call.ended"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"item_id", turn.callId}, {"toolkit", "storage"}, {"tool", "list"},
           {"error", {{"message", "rejected by the user"}}}});
    endTurn(turn, true);
  }
}

void LoopbackAgent::startTurn(const Json& message) {
  const std::string id = text(message, "message_id");
  Turn turn{text(message, "thread_id"), message.contains("turn_id") ? text(message, "turn_id") : nextId("turn"), {}};
  history_[turn.threadId].push_back(message);
  reply({{"type", "tandrel.agent.turn.start.accepted"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
         {"source_message_id", id}, {"content", message.value("content", Json::array())}});
  reply({{"type", "tandrel.agent.turn.started"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
         {"source_message_id", id}});
  const std::string asked = firstText(message);
  const std::string opening = asked.empty() ? "Let me look at the room's files first."
                                            : "You asked: \"" + asked + "\". Let me look at the room's files first.";
  stream(turn, pieces(opening), [this, turn] { askForApproval(turn); });
}

void LoopbackAgent::stream(const Turn& turn, const std::vector<std::string>& parts, std::function<void()> then) {
  const std::string item = nextId("text");
  auto remaining = std::make_shared<std::vector<std::string>>(parts.rbegin(), parts.rend());
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, turn, item, remaining, then = std::move(then), weak = std::weak_ptr(next)] {
    if (remaining->empty()) {
      if (then) then();
      return;
    }
    reply({{"type", "tandrel.agent.text_content.delta"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"item_id", item}, {"text", remaining->back()}});
    remaining->pop_back();
    if (auto self = weak.lock()) QTimer::singleShot(pace, this, [self] { (*self)(); });
  };
  // The chain keeps itself alive until it ends.
  QTimer::singleShot(pace, this, [next] { (*next)(); });
}

void LoopbackAgent::askForApproval(const Turn& turn) {
  Turn asking = turn;
  asking.callId = nextId("call");
  waiting_[asking.callId] = asking;
  reply({{"type", "tandrel.agent.tool_call.approval_requested"}, {"thread_id", turn.threadId},
         {"turn_id", turn.turnId}, {"item_id", asking.callId}, {"toolkit", "storage"}, {"tool", "list"},
         {"arguments", {{"path", "/"}}}});
}

void LoopbackAgent::runTool(const Turn& turn) {
  const Json call = {{"thread_id", turn.threadId}, {"turn_id", turn.turnId}, {"item_id", turn.callId}};
  Json started = call;
  started.update({{"type", "tandrel.agent.tool_call.started"}, {"toolkit", "storage"}, {"tool", "list"}});
  reply(started);
  const std::vector<std::string> entries = rootEntries();
  Json lines = Json::array();
  for (const std::string& entry : entries) lines.push_back({{"source", "stdout"}, {"text", entry}});
  Json log = call;
  log.update({{"type", "tandrel.agent.tool_call.log_delta"}, {"lines", lines}});
  reply(log);
  Json ended = call;
  ended.update({{"type", "tandrel.agent.tool_call.ended"}, {"toolkit", "storage"}, {"tool", "list"}});
  reply(ended);
  std::string summary = "The room holds " + std::to_string(entries.size()) + " entries at its top:";
  for (std::size_t i = 0; i < entries.size(); ++i) summary += (i == 0 ? " " : ", ") + entries[i];
  summary += ".";
  stream(turn, pieces(summary), [this, turn] { endTurn(turn, true); });
}

void LoopbackAgent::endTurn(const Turn& turn, bool withUsage) {
  if (withUsage) {
    reply({{"type", "tandrel.agent.usage.updated"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
           {"usage", {{"input_tokens", 120}, {"output_tokens", 48}}},
           {"context_window", {{"used_tokens", 168}, {"total_tokens", 128000}}}});
  }
  reply({{"type", "tandrel.agent.turn.ended"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId}});
}

}  // namespace tandrel::loopback
