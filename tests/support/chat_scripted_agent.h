#pragma once

// A scripted agent for the chat client tests: it answers agent messages (as
// JSON maps) the way an agent does, whatever carries them (the test agent
// socket, room messaging). Every answer gets a fresh message id.
//
//   thread.start     -> thread.started (thread "thread-<n>"), or
//                       thread.start.rejected while `rejectStarts`
//   thread.open      -> with load: the thread's recorded history (after the
//                       since_turn's end when given), then thread.loaded
//   models.request   -> models.response
//   capabilities_request -> capabilities_response
//   model.change     -> model.changed
//   turn.start       -> turn.start.accepted (with the content), turn.started,
//                       then by the input's text:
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
//                       answers the same way)
//   turn.steer       -> turn.steer.accepted, turn.steered, the answer, ended
//   turn.interrupt   -> turn.interrupt.accepted, turn.interrupted, ended
//
// What it sent for each thread is kept as the thread's history, and what it
// received is recorded.

#include "core/json.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class ScriptedChatAgent final {
public:
  using Send = std::function<void(const Json& message)>;

  explicit ScriptedChatAgent(Send send) : send_(std::move(send)) {}

  // Handles one received message (with the attachment it carried).
  void receive(const Json& message, const std::optional<QByteArray>& attachment = std::nullopt);

  [[nodiscard]] const std::vector<Json>& received() const { return received_; }
  [[nodiscard]] std::vector<Json> receivedOf(const std::string& type) const;
  [[nodiscard]] const std::vector<QByteArray>& attachments() const { return attachments_; }
  [[nodiscard]] const std::vector<Json>& history(const std::string& threadId) { return history_[threadId]; }
  // Sends a message of the agent's own into a thread (kept in its history).
  void sendToThread(const std::string& threadId, Json message);

  bool rejectStarts = false;
  // The answer's text deltas.
  std::vector<std::string> answer = {"Hel", "lo"};

private:
  void reply(Json message);
  void answerTurn(const std::string& threadId, const std::string& turnId, const std::string& text);
  void finishTurn(const std::string& threadId, const std::string& turnId);
  [[nodiscard]] std::string nextId(const std::string& prefix);

  Send send_;
  std::vector<Json> received_;
  std::vector<QByteArray> attachments_;
  std::map<std::string, std::vector<Json>> history_;
  std::map<std::string, int> counters_;
};

}  // namespace tandrel::testing
