/*
 * Plays a fixed script for a turn in a room: an opening text, a storage listing sent as tool call
 * events, a summary of what was found, then usage and the turn's end. Each streamed text takes the
 * next step as a callback, so the steps follow one another on timers without blocking the event
 * loop. The storage is read when the tool step runs, so files added before then are in the
 * listing.
 */
#include "tools/loopback_platform/loopback_agent.h"

#include "core/json.h"

#include <QTimer>

#include <memory>
#include <set>

namespace tandrel::loopback {

namespace {

// A reply cut into the pieces a model streams.
std::vector<std::string> pieces(const std::string& reply) {
  // Cuts after a space once a piece is longer than six bytes: "You asked: " stays whole because
  // "You " is too short. Spaces stay in the pieces, so joining them gives the reply back exactly.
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

// Storage is kept by reference and must outlive the agent.
LoopbackAgent::LoopbackAgent(testing::TestMessagingToolkit& messaging, const testing::TestStorageToolkit& storage)
    : room_(messaging, {.id = kParticipantId, .name = kName}), storage_(storage) {
  // A thread started from a chat pane's composer carries its first message:
  // that is the thread's first turn, and the thread joins the agent's list.
  agent().firstMessageStartsTurn = true;
  agent().listStartedThreads = true;
  // Every turn, whatever its text, runs the platform's script.
  agent().onTurnText("", [this](const std::string& threadId, const std::string& turnId, const std::string& asked) {
    startTurn({threadId, turnId}, asked);
  });
}

std::vector<std::string> LoopbackAgent::rootEntries() const {
  // The set merges files of one folder and sorts the names: "docs/a" and "docs/b" give one "docs".
  // A path without a slash is taken whole.
  std::set<std::string> names;
  for (const auto& [path, file] : storage_.files) names.insert(path.substr(0, path.find('/')));
  return {names.begin(), names.end()};
}

void LoopbackAgent::startTurn(const Turn& turn, const std::string& asked) {
  const std::string opening = asked.empty() ? "Let me look at the room's files first."
                                            : "You asked: \"" + asked + "\". Let me look at the room's files first.";
  // The chat views of agent threads take no approvals: the tool runs at once.
  stream(turn, pieces(opening), [this, turn] { runTool(turn); });
}

void LoopbackAgent::stream(const Turn& turn, const std::vector<std::string>& parts, std::function<void()> then) {
  // One id for all deltas of this text, so that a reader can join them into one item.
  const std::string item = agent().nextId("text");
  // Stored in reverse, so pop_back removes the piece just sent and the next one is at the back.
  auto remaining = std::make_shared<std::vector<std::string>>(parts.rbegin(), parts.rend());
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, turn, item, remaining, then = std::move(then), weak = std::weak_ptr(next)] {
    // Checked one pause after the last piece, so the next step starts with that delay; an empty
    // list just waits one pause.
    if (remaining->empty()) {
      if (then) then();
      return;
    }
    agent().reply({{"type", "tandrel.agent.text_content.delta"}, {"thread_id", turn.threadId},
                   {"turn_id", turn.turnId}, {"item_id", item}, {"text", remaining->back()}});
    remaining->pop_back();
    // The stored function holds itself weakly, since a strong pointer would be a cycle that is
    // never freed. The pending timer holds the strong one. With the agent as the timer's context,
    // destroying the agent cancels the chain.
    if (auto self = weak.lock()) QTimer::singleShot(pace, this, [self] { (*self)(); });
  };
  // The chain keeps itself alive until it ends.
  QTimer::singleShot(pace, this, [next] { (*next)(); });
}

void LoopbackAgent::runTool(const Turn& turn) {
  // Built once because the three events must share one item id; each copy adds its own type.
  const Json call = {{"thread_id", turn.threadId}, {"turn_id", turn.turnId}, {"item_id", agent().nextId("call")},
                     {"toolkit", "storage"}, {"tool", "list"}};
  Json started = call;
  started["type"] = "tandrel.agent.tool_call.started";
  agent().reply(started);
  const std::vector<std::string> entries = rootEntries();
  Json lines = Json::array();
  for (const std::string& entry : entries) lines.push_back({{"source", "stdout"}, {"text", entry}});
  Json log = call;
  log.update({{"type", "tandrel.agent.tool_call.log_delta"}, {"lines", lines}});
  agent().reply(log);
  Json ended = call;
  ended["type"] = "tandrel.agent.tool_call.ended";
  agent().reply(ended);
  std::string summary = "The room holds " + std::to_string(entries.size()) + " entries at its top:";
  for (std::size_t i = 0; i < entries.size(); ++i) summary += (i == 0 ? " " : ", ") + entries[i];
  summary += ".";
  stream(turn, pieces(summary), [this, turn] { endTurn(turn); });
}

void LoopbackAgent::endTurn(const Turn& turn) {
  // Sent while the turn is still open. The numbers agree: 120 input and 48 output tokens make the
  // 168 used.
  agent().reply({{"type", "tandrel.agent.usage.updated"}, {"thread_id", turn.threadId}, {"turn_id", turn.turnId},
                 {"usage", {{"input_tokens", 120}, {"output_tokens", 48}}},
                 {"context_window", {{"used_tokens", 168}, {"total_tokens", 128000}}}});
  agent().finishTurn(turn.threadId, turn.turnId);
}

}  // namespace tandrel::loopback
