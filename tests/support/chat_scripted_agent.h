#pragma once

// A scripted agent for the chat tests: it answers agent messages (as JSON
// maps) the way an agent does, whatever carries them (the test agent socket,
// room messaging). Every answer gets a fresh message id.
//
//   thread.start     -> thread.started (thread "thread-<n>", with
//                       `realtimeConnection` when the start names a
//                       realtime protocol), or thread.start.rejected while
//                       `rejectStarts`; with `firstMessageStartsTurn`, a
//                       start's content is then the thread's first turn,
//                       answered as a turn.start is; with
//                       `listStartedThreads` the thread joins `threads`
//                       named after that text (as `addThread` does)
//   thread.open      -> with load: the thread's recorded history (after the
//                       since_turn's end when given), then thread.loaded
//   thread.clear     -> thread.cleared
//   models.request   -> models.response
//   capabilities_request -> capabilities_response
//   model.change     -> model.changed (with the voice asked for, and audio out)
//   turn.start       -> turn.start.accepted (with the content), turn.started,
//                       then by the input's text (the turn scripts):
//                         "tool ..."    tool_call.approval_requested, waits
//                                       for approve (started, a log delta,
//                                       ended) or reject (ended with error)
//                         "secret ..."  secret.requested, waits for the answer
//                         "client ..."  client_tool_call.requested, waits
//                         "wait ..."    nothing: the turn runs until steered
//                                       or interrupted
//                         anything else the answer "Hello" in two text deltas
//                       and usage.updated, then turn.ended
//                       (a start without content, as after an audio commit,
//                       answers the same way); turn.start.rejected instead
//                       while `rejectTurns`
//   turn.steer       -> turn.steer.accepted, turn.steered, the answer, ended
//   turn.interrupt   -> turn.interrupt.accepted, turn.interrupted, ended
//   thread.watch     -> from then on `addThread` announces thread.created
//   thread.list      -> thread.listed of `threads` (offset and limit applied)
//   thread.rename    -> the entry renamed in `threads`, thread.updated
//   thread.delete    -> the entry removed from `threads`, thread.deleted
//
// With `pace`, the answer's pieces (deltas, usage, the end) go out that far
// apart in real time, as a model streams; without it, all at once.
//
// Behaviours are small handlers in a table keyed by the received type
// (`on` adds or replaces one), and the turn scripts a table keyed by the
// text's first word (`onTurnText`), so tests and later suites add their own.
//
// What it sent for each thread is kept as the thread's history, and what it
// received is recorded.

#include "core/json.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class ScriptedChatAgent final {
public:
  using Send = std::function<void(const Json& message)>;
  // What the agent does with one received message.
  using Handler = std::function<void(const Json& message)>;
  // What a started turn does next, given the thread, the turn and its text.
  using TurnScript = std::function<void(const std::string& threadId, const std::string& turnId, const std::string& text)>;

  explicit ScriptedChatAgent(Send send);
  ScriptedChatAgent(const ScriptedChatAgent&) = delete;
  ScriptedChatAgent& operator=(const ScriptedChatAgent&) = delete;

  // Handles one received message (with the attachment it carried); types
  // without a handler are only recorded.
  void receive(const Json& message, const std::optional<QByteArray>& attachment = std::nullopt);

  // Adds or replaces the handler of a received type.
  void on(const std::string& type, Handler handler) { handlers_[type] = std::move(handler); }
  // Adds or replaces the script of turns whose text starts with `prefix`.
  void onTurnText(const std::string& prefix, TurnScript script) { turnScripts_[prefix] = std::move(script); }

  [[nodiscard]] const std::vector<Json>& received() const { return received_; }
  [[nodiscard]] std::vector<Json> receivedOf(const std::string& type) const;
  [[nodiscard]] const std::vector<QByteArray>& attachments() const { return attachments_; }
  [[nodiscard]] const std::vector<Json>& history(const std::string& threadId) { return history_[threadId]; }
  // Sends a message of the agent's own into a thread (kept in its history).
  void sendToThread(const std::string& threadId, Json message);
  // Sends a message (a fresh message id unless it has one), kept in its
  // thread's history.
  void reply(Json message);
  // The answer: the text deltas, usage, then the turn's end.
  void answerTurn(const std::string& threadId, const std::string& turnId);
  void finishTurn(const std::string& threadId, const std::string& turnId);
  [[nodiscard]] std::string nextId(const std::string& prefix);

  // Adds an entry ({"path", "name", "created_at", "modified_at"}) to the
  // agent's thread list, announced with thread.created once watched.
  void addThread(Json entry);

  // The agent's own thread list, in its order.
  std::vector<Json> threads;
  bool watchingThreads = false;

  bool rejectStarts = false;
  bool rejectTurns = false;
  // Sent as "realtime_connection" with the thread.started of a start that
  // names a realtime protocol.
  std::optional<Json> realtimeConnection;
  // The answer's text deltas.
  std::vector<std::string> answer = {"Hel", "lo"};
  // A thread.start's content is the thread's first turn.
  bool firstMessageStartsTurn = false;
  // A started thread joins the thread list.
  bool listStartedThreads = false;
  // The real time between two pieces of an answer (none: all at once).
  std::chrono::milliseconds pace{0};

private:
  void addDefaultHandlers();
  void addDefaultTurnScripts();
  void addThreadListHandlers();
  void onThreadStart(const Json& message);
  void onThreadOpen(const Json& message);
  void onTurnStart(const Json& message);
  // Accepts and starts a turn of `content`, then runs the script its text picks.
  void startTurn(const std::string& threadId, const std::string& turnId, const std::string& sourceId,
                 const Json& content);
  // Runs the steps one after another, `pace` apart.
  void runPaced(std::vector<std::function<void()>> steps, std::size_t from);
  void onTurnSteer(const Json& message);
  void onTurnInterrupt(const Json& message);
  void onToolCallAnswer(const Json& message);

  Send send_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, TurnScript> turnScripts_;
  std::vector<Json> received_;
  std::vector<QByteArray> attachments_;
  std::map<std::string, std::vector<Json>> history_;
  std::map<std::string, int> counters_;
  // Paced steps still to run stop when the agent goes.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::testing
