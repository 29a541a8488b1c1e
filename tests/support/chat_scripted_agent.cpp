/*
 * Plays the agent's side of a chat by answering JSON messages from tables of handlers and turn
 * scripts. `receive` records a message and finds its handler by type; most answers leave through
 * `reply`, which adds a message id, keeps the message in its thread's history and hands it to
 * `send_`. New turns go through `startTurn`, where the text picks a script or the plain answer. A
 * script may leave its turn open until a later message leads to `answerTurn` or `finishTurn`. The
 * history is what a thread.open with load plays back.
 */
#include "support/chat_scripted_agent.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace tandrel::testing {

namespace {

// A missing key and a value that is not a string both give "", so callers can treat empty as
// absent without a type error being thrown.
std::string stringOf(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Stops at the first part of type "text", even if that part's text is empty; content that is
// missing or not an array gives "".
std::string firstText(const Json& message) {
  auto content = message.find("content");
  if (content == message.end() || !content->is_array()) return {};
  for (const auto& part : *content) {
    if (part.value("type", "") == "text") return part.value("text", "");
  }
  return {};
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Each prefix has its own count, starting at 1, so a fresh agent's ids are predictable:
// "thread-1", "turn-1", "thread-2".
std::string ScriptedChatAgent::nextId(const std::string& prefix) {
  return prefix + "-" + std::to_string(++counters_[prefix]);
}

std::vector<Json> ScriptedChatAgent::receivedOf(const std::string& type) const {
  std::vector<Json> out;
  std::copy_if(received_.begin(), received_.end(), std::back_inserter(out),
               [&](const Json& m) { return stringOf(m, "type") == type; });
  return out;
}

// The id is set before the message is stored, so a replay carries the same id as the first
// sending. The started and loaded messages stay out of the history because they answer one
// particular request and would be wrong in a replay. A message without a thread id is sent but not
// stored.
void ScriptedChatAgent::reply(Json message) {
  if (!message.contains("message_id")) message["message_id"] = nextId("agent-msg");
  const auto threadId = stringOf(message, "thread_id");
  const auto type = stringOf(message, "type");
  if (!threadId.empty() && type != "tandrel.agent.thread.started" && type != "tandrel.agent.thread.loaded") {
    history_[threadId].push_back(message);
  }
  send_(message);
}

void ScriptedChatAgent::sendToThread(const std::string& threadId, Json message) {
  message["thread_id"] = threadId;
  reply(std::move(message));
}

// Builds the whole answer as a list of steps first, so that `runPaced` can send it at once or
// spread it out. With the default `answer` there are four: two deltas, the usage and the end. The
// deltas share one item id, which marks them as pieces of the same text. The steps capture by
// value because they may run long after this call has returned.
void ScriptedChatAgent::answerTurn(const std::string& threadId, const std::string& turnId) {
  const auto item = nextId("text");
  std::vector<std::function<void()>> steps;
  for (const auto& piece : answer) {
    steps.push_back([this, threadId, turnId, item, piece] {
      reply({{"type", "tandrel.agent.text_content.delta"},
             {"thread_id", threadId},
             {"turn_id", turnId},
             {"item_id", item},
             {"text", piece}});
    });
  }
  steps.push_back([this, threadId, turnId] {
    reply({{"type", "tandrel.agent.usage.updated"},
           {"thread_id", threadId},
           {"turn_id", turnId},
           {"usage", {{"input_tokens", 3}, {"output_tokens", 2}}},
           {"context_window", {{"used_tokens", 5}, {"total_tokens", 100}}}});
  });
  steps.push_back([this, threadId, turnId] { finishTurn(threadId, turnId); });
  runPaced(std::move(steps), 0);
}

void ScriptedChatAgent::runPaced(std::vector<std::function<void()>> steps, std::size_t from) {
  // Without a pace the whole answer has gone out before the call returns, and no event loop is
  // needed.
  if (pace.count() <= 0) {
    for (auto& step : steps) step();
    return;
  }
  if (from >= steps.size()) return;
  steps[from]();
  // The first step runs immediately and no timer follows the last, so four steps take three waits.
  if (from + 1 == steps.size()) return;
  // The timer is not tied to any object that would cancel it, so the callback checks this token
  // before it touches `this`.
  std::weak_ptr<char> alive = alive_;
  QTimer::singleShot(pace, [this, alive, steps = std::move(steps), from]() mutable {
    if (!alive.expired()) runPaced(std::move(steps), from + 1);
  });
}

void ScriptedChatAgent::finishTurn(const std::string& threadId, const std::string& turnId) {
  reply({{"type", "tandrel.agent.turn.ended"}, {"thread_id", threadId}, {"turn_id", turnId}});
}

// The defaults go in at construction, so a later `on` or `onTurnText` with the same key replaces
// them.
ScriptedChatAgent::ScriptedChatAgent(Send send) : send_(std::move(send)) {
  addDefaultHandlers();
  addDefaultTurnScripts();
  addThreadListHandlers();
}

// The message is recorded before its handler runs, so the handler already finds it in
// `received()`. Attachments are listed only for messages that had one, so their positions don't
// match those of `received_`.
void ScriptedChatAgent::receive(const Json& message, const std::optional<QByteArray>& attachment) {
  received_.push_back(message);
  if (attachment) attachments_.push_back(*attachment);
  const auto handler = handlers_.find(stringOf(message, "type"));
  if (handler != handlers_.end()) handler->second(message);
}

void ScriptedChatAgent::addDefaultHandlers() {
  // Turns a member function into a `Handler` bound to this object. The table therefore holds
  // `this`, which is one reason the class can't be copied.
  auto member = [this](void (ScriptedChatAgent::*handler)(const Json&)) {
    return [this, handler](const Json& message) { (this->*handler)(message); };
  };
  on("tandrel.agent.thread.start", member(&ScriptedChatAgent::onThreadStart));
  on("tandrel.agent.thread.open", member(&ScriptedChatAgent::onThreadOpen));
  // The thread's recorded history is not emptied here; the cleared message is added to it like
  // other answers.
  on("tandrel.agent.thread.clear", [this](const Json& message) {
    reply({{"type", "tandrel.agent.thread.cleared"},
           {"thread_id", stringOf(message, "thread_id")},
           {"source_message_id", stringOf(message, "message_id")}});
  });
  // The response has no thread id, so `reply` sends it without storing it in a history.
  on("tandrel.agent.models.request", [this](const Json& message) {
    reply({{"type", "tandrel.agent.models.response"},
           {"source_message_id", stringOf(message, "message_id")},
           {"providers",
            {{{"name", "openai"}, {"friendly_name", "OpenAI"}, {"default_model", "gpt"}, {"models", {{{"name", "gpt"}}}}}}}});
  });
  on("tandrel.agent.capabilities_request", [this](const Json& message) {
    reply({{"type", "tandrel.agent.capabilities_response"},
           {"thread_id", stringOf(message, "thread_id")},
           {"source_message_id", stringOf(message, "message_id")},
           {"version", "1"},
           {"toolkits", {{{"name", "shell"}}, {{"name", "storage"}}}}});
  });
  on("tandrel.agent.model.change", [this](const Json& message) {
    Json changed = {{"type", "tandrel.agent.model.changed"},
                    {"thread_id", stringOf(message, "thread_id")},
                    {"source_message_id", stringOf(message, "message_id")},
                    {"provider", message.value("provider", "openai")},
                    {"model", message.value("model", "gpt")}};
    // Voice and audio output are reported together, and only if the request names a voice;
    // otherwise neither key appears.
    if (message.contains("voice")) {
      changed["voice"] = message["voice"];
      changed["output_modalities"] = Json::array({"audio"});
    }
    reply(changed);
  });
  on("tandrel.agent.turn.start", member(&ScriptedChatAgent::onTurnStart));
  on("tandrel.agent.turn.steer", member(&ScriptedChatAgent::onTurnSteer));
  on("tandrel.agent.turn.interrupt", member(&ScriptedChatAgent::onTurnInterrupt));
  on("tandrel.agent.tool_call.approve", member(&ScriptedChatAgent::onToolCallAnswer));
  on("tandrel.agent.tool_call.reject", member(&ScriptedChatAgent::onToolCallAnswer));
  // What the user or client sent back is not looked at: the arrival of a response is enough to
  // give the plain answer in the turn it names.
  const Handler answerAfterRequest = [this](const Json& message) {
    answerTurn(stringOf(message, "thread_id"), stringOf(message, "turn_id"));
  };
  on("tandrel.agent.secret.response", answerAfterRequest);
  on("tandrel.agent.client_tool_call.response", answerAfterRequest);
}

// The first three scripts send a request and stop there, without ending the turn. The approval is
// picked up by `onToolCallAnswer`, the other two by the handler shared by the secret and client
// tool responses.
void ScriptedChatAgent::addDefaultTurnScripts() {
  onTurnText("tool", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
    reply({{"type", "tandrel.agent.tool_call.approval_requested"},
           {"thread_id", threadId},
           {"turn_id", turnId},
           {"item_id", nextId("call")},
           {"toolkit", "shell"},
           {"tool", "run"},
           {"arguments", {{"command", "ls"}}}});
  });
  onTurnText("secret", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
    reply({{"type", "tandrel.agent.secret.requested"},
           {"thread_id", threadId},
           {"turn_id", turnId},
           {"request_id", nextId("secret")},
           {"secret_name", "api_key"},
           {"prompt", "Your key"}});
  });
  onTurnText("client", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
    reply({{"type", "tandrel.agent.client_tool_call.requested"},
           {"thread_id", threadId},
           {"turn_id", turnId},
           {"request_id", nextId("client")},
           {"toolkit", "storage"},
           {"tool", "list"},
           {"arguments", {{"path", "/"}}}});
  });
  // The empty script is needed: without an entry, `startTurn` would fall through to the plain
  // answer and the turn would end.
  onTurnText("wait", [](const std::string&, const std::string&, const std::string&) {});
}

// The client learns the thread id from thread.started, so that message goes out before the list
// entry and before anything of the first turn.
void ScriptedChatAgent::onThreadStart(const Json& message) {
  const auto id = stringOf(message, "message_id");
  if (rejectStarts) {
    reply({{"type", "tandrel.agent.thread.start.rejected"},
           {"source_message_id", id},
           {"error", {{"message", "no new threads"}}}});
    return;
  }
  const std::string threadId = nextId("thread");
  Json started{{"type", "tandrel.agent.thread.started"}, {"source_message_id", id}, {"thread_id", threadId}};
  // Only a start that asks for a realtime protocol gets the connection.
  if (realtimeConnection && message.contains("realtime_protocol")) started["realtime_connection"] = *realtimeConnection;
  reply(started);
  if (listStartedThreads) {
    const std::string text = firstText(message);
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    // The name is cut as a QString, so the limit of 60 counts UTF-16 units rather than UTF-8
    // bytes.
    addThread({{"path", threadId},
               {"name", text.empty() ? std::string("New thread") : QString::fromStdString(text).left(60).toStdString()},
               {"created_at", now},
               {"modified_at", now}});
  }
  const auto content = message.find("content");
  if (firstMessageStartsTurn && content != message.end() && content->is_array() && !content->empty()) {
    // The start had no thread id when it was sent, so a copy with the new id goes into the history
    // as the user's message. The start's own message id becomes the source of the turn.
    Json turn = message;
    turn["thread_id"] = threadId;
    history_[threadId].push_back(turn);
    startTurn(threadId, nextId("turn"), id, *content);
  }
}

// Replays the stored messages, then reports the thread as loaded, so the client can take
// thread.loaded as the end of the replay. If since_turn is "turn-1", the replay begins right after
// that turn's turn.ended; if no such end is recorded, the whole history is sent.
void ScriptedChatAgent::onThreadOpen(const Json& message) {
  const auto threadId = stringOf(message, "thread_id");
  if (message.value("load", false)) {
    const auto since = stringOf(message, "since_turn");
    const auto& history = history_[threadId];
    auto from = history.begin();
    if (!since.empty()) {
      auto ended = std::find_if(history.begin(), history.end(), [&](const Json& m) {
        return stringOf(m, "type") == "tandrel.agent.turn.ended" && stringOf(m, "turn_id") == since;
      });
      if (ended != history.end()) from = ended + 1;
    }
    // Sending from a copy keeps the loop valid if a send leads to something new being added to
    // this history. It uses `send_` because `reply` would store each message a second time.
    const std::vector<Json> replay(from, history.end());
    for (const auto& m : replay) send_(m);
  }
  reply({{"type", "tandrel.agent.thread.loaded"},
         {"thread_id", threadId},
         {"source_message_id", stringOf(message, "message_id")}});
}

// A rejected turn leaves the rejection in the history, but not the user's message. An accepted one
// keeps the client's turn id if it sent one, and is stored ahead of the agent's answers so that a
// replay shows them in order.
void ScriptedChatAgent::onTurnStart(const Json& message) {
  const auto id = stringOf(message, "message_id");
  const auto threadId = stringOf(message, "thread_id");
  if (rejectTurns) {
    reply({{"type", "tandrel.agent.turn.start.rejected"},
           {"thread_id", threadId},
           {"source_message_id", id},
           {"error", {{"message", "no new turns"}}}});
    return;
  }
  const auto turnId = message.contains("turn_id") ? stringOf(message, "turn_id") : nextId("turn");
  history_[threadId].push_back(message);
  startTurn(threadId, turnId, id, message.value("content", Json::array()));
}

// Shared by a turn.start and a thread's first message. The accepted and started messages go out
// before the script runs, so the client knows the turn id before any request or text refers to it.
void ScriptedChatAgent::startTurn(const std::string& threadId, const std::string& turnId, const std::string& id,
                                  const Json& content) {
  reply({{"type", "tandrel.agent.turn.start.accepted"},
         {"thread_id", threadId},
         {"turn_id", turnId},
         {"source_message_id", id},
         {"content", content}});
  reply({{"type", "tandrel.agent.turn.started"}, {"thread_id", threadId}, {"turn_id", turnId}, {"source_message_id", id}});
  const auto text = firstText(Json{{"content", content}});
  // The first match in the map's alphabetical order wins: with scripts for both "tool" and
  // "toolbox", a text "toolbox" runs "tool". An empty text matches none of the default prefixes
  // and gets the plain answer.
  for (const auto& [prefix, script] : turnScripts_) {
    if (startsWith(text, prefix.c_str())) {
      script(threadId, turnId, text);
      return;
    }
  }
  answerTurn(threadId, turnId);
}

// Steering stores the user's message and then answers, which also ends the turn; this is how a
// "wait" turn can finish normally.
void ScriptedChatAgent::onTurnSteer(const Json& message) {
  const auto id = stringOf(message, "message_id");
  const auto threadId = stringOf(message, "thread_id");
  const auto turnId = stringOf(message, "turn_id");
  history_[threadId].push_back(message);
  reply({{"type", "tandrel.agent.turn.steer.accepted"},
         {"thread_id", threadId},
         {"turn_id", turnId},
         {"source_message_id", id},
         {"content", message.value("content", Json::array())}});
  reply({{"type", "tandrel.agent.turn.steered"}, {"thread_id", threadId}, {"turn_id", turnId}, {"source_message_id", id}});
  answerTurn(threadId, turnId);
}

// Ends the turn without text or usage, and the interrupt itself is not stored in the history.
void ScriptedChatAgent::onTurnInterrupt(const Json& message) {
  const auto id = stringOf(message, "message_id");
  const auto threadId = stringOf(message, "thread_id");
  const auto turnId = stringOf(message, "turn_id");
  reply({{"type", "tandrel.agent.turn.interrupt.accepted"},
         {"thread_id", threadId},
         {"turn_id", turnId},
         {"source_message_id", id}});
  reply({{"type", "tandrel.agent.turn.interrupted"}, {"thread_id", threadId}, {"turn_id", turnId}, {"source_message_id", id}});
  finishTurn(threadId, turnId);
}

// Every event repeats the item id from the user's answer, which ties it to the call that asked for
// approval. A rejection ends both the call and the turn. An approval runs the call through
// started, two log deltas and ended, all without waiting for `pace`, and then goes on to the
// answer.
void ScriptedChatAgent::onToolCallAnswer(const Json& message) {
  const auto threadId = stringOf(message, "thread_id");
  const auto turnId = stringOf(message, "turn_id");
  const Json call = {{"thread_id", threadId}, {"turn_id", turnId}, {"item_id", stringOf(message, "item_id")}};
  if (stringOf(message, "type") == "tandrel.agent.tool_call.reject") {
    Json ended = call;
    ended["type"] = "tandrel.agent.tool_call.ended";
    ended["error"] = {{"message", "rejected by the user"}};
    reply(ended);
    finishTurn(threadId, turnId);
    return;
  }
  Json started = call;
  started.update({{"type", "tandrel.agent.tool_call.started"}, {"toolkit", "shell"}, {"tool", "run"}});
  reply(started);
  for (const char* line : {"a.txt", "b.txt"}) {
    Json log = call;
    log.update({{"type", "tandrel.agent.tool_call.log_delta"}, {"lines", {{{"source", "stdout"}, {"text", line}}}}});
    reply(log);
  }
  Json ended = call;
  ended.update({{"type", "tandrel.agent.tool_call.ended"}, {"toolkit", "shell"}, {"tool", "run"}});
  reply(ended);
  answerTurn(threadId, turnId);
}

}  // namespace tandrel::testing
