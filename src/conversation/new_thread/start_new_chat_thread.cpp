/*
 * Starts an agent thread by exchanging messages in a room, as a chain of coroutines: poll for the
 * agent, send the start, await the answer, then poll storage for the thread's document. The steps
 * up to the answer share one absolute deadline, while the storage polling is limited by its number
 * of checks. A failure in one step is thrown through the awaiting coroutine and ends the chain.
 * The room is held by reference across the suspensions, so it has to outlive the tasks.
 */
#include "conversation/new_thread/start_new_chat_thread.h"

#include "async/waiting.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel::chat {
namespace {

constexpr const char* kStartRoomMessageType = "agent-message";

std::string quotedAgentText(const std::string& text) { return "\"" + text + "\""; }

// Clamped at zero, so that a deadline already passed does not yield a negative wait: with the
// deadline at 5,000,000 and the clock at 5,200,000 microseconds the difference is -200,000 and the
// result 0.
async::Duration startTimeLeft(Timestamp deadline) {
  return std::max(async::Duration(0), async::Duration(deadline.micros() - async::now().micros()));
}

// A missing or non-text "name" does not match. The comparison is exact and the attribute is not
// trimmed, so " helper" is not "helper".
bool isNamed(const Participant& participant, const std::string& name) {
  const auto value = participant.getAttribute("name");
  return value && value->is_string() && value->get_ref<const std::string&>() == name;
}

async::Task<RemoteParticipantPtr> waitForNamedAgentOnline(RoomClient& room, std::string name, Timestamp deadline) {
  while (true) {
    // The look comes before the deadline check, so an agent already present is found even when no
    // time is left, and one that arrives during the last pause is still seen. Several agents of
    // the name make this throw, which ends the wait at once.
    if (auto agent = findNamedAgent(room, name)) co_return agent;
    if (async::now() >= deadline) {
      throw RoomServerException("Timed out waiting for agent " + quotedAgentText(name) + " to come online");
    }
    auto poll = async::delay(kNamedAgentPollInterval);
    co_await poll;
  }
}

async::Task<std::string> sendStartThreadMessage(RoomClient& room, RemoteParticipantPtr agent, std::string text,
                                                Timestamp deadline) {
  StartThread::Fields fields;
  // Blank text still sends a content list, an empty one, rather than leaving the field unset.
  // Trimming only decides whether there is a text part; the text itself goes out as given.
  fields.content = AgentInputContentList{};
  if (!chatTrimmedView(text).empty()) fields.content->push_back(AgentTextContent{text});
  AgentMessagePtr start =
      StartThread::create(fields, {.messageId = std::nullopt, .senderName = roomLocalSenderName(room)});
  auto sending = sendRoomThreadStart(room, std::move(agent), std::move(start), deadline);
  auto answer = co_await sending;
  co_return answer.threadId;
}

async::Task<void> waitForThreadCreated(RoomClient& room, std::string path) {
  // The pauses alone add up to 50 x 100 ms = 5 s, and the time the checks take comes on top. The
  // start's deadline does not apply here.
  for (int check = 0; check < kThreadDocumentChecks; ++check) {
    bool exists = false;
    try {
      auto asked = room.storage().exists(path);
      exists = co_await asked;
    } catch (const std::exception&) {
      // A failed check is one more reason to ask again.
    }
    if (exists) co_return;
    auto poll = async::delay(kThreadDocumentPollInterval);
    co_await poll;
  }
  throw RoomServerException("The thread " + quotedAgentText(path) + " was not created in time.");
}

}  // namespace

std::string moreThanOneAgentNamed(const std::string& name) {
  return "More than one agent is named " + quotedAgentText(name) + ", so the thread was not started.";
}

// Several are an error: the start would go to whichever happens to come
// first.
RemoteParticipantPtr findNamedAgent(const RoomClient& room, const std::string& name) {
  RemoteParticipantPtr found;
  for (const auto& participant : room.messaging().remoteParticipants()) {
    if (participant->role() != "agent" || !isNamed(*participant, name)) continue;
    // The same participant listed twice is no conflict; a second id is.
    if (found && found->id() != participant->id()) throw RoomServerException(moreThanOneAgentNamed(name));
    found = participant;
  }
  return found;
}

std::optional<std::string> roomLocalSenderName(const RoomClient& room) {
  const auto& local = room.localParticipant();
  // No local participant, no "name" and a "name" that is not text all give none, so the start
  // simply carries no sender name.
  if (!local) return std::nullopt;
  const auto name = local->getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return chatCleanText(name->get<std::string>());
}

AgentMessagePtr agentMessageOfRoomMessage(const RoomMessage& message) {
  const Json* body = &message.message;
  if (!body->is_object()) return nullptr;
  const auto type = body->find("type");
  // The payload is tried only when the body has no text "type". A body with such a type that does
  // not decode gives null, even if it also holds a payload.
  if (type == body->end() || !type->is_string()) {
    const auto payload = body->find("payload");
    if (payload == body->end() || !payload->is_object()) return nullptr;
    body = &*payload;
  }
  try {
    return AgentMessage::fromJson(*body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

async::Task<RoomThreadStartAnswer> sendRoomThreadStart(RoomClient& room, RemoteParticipantPtr agent,
                                                       AgentMessagePtr start, Timestamp deadline) {
  // Both ids are copied out as strings because the listener needs them after the start and the
  // agent have been handed on.
  const std::string messageId = start->messageId();
  const std::string agentId = agent->id();

  async::Completer<RoomThreadStartAnswer> answered;
  // The listener holds a copy of the completer that shares its state with the one here, so
  // completing the copy completes the future awaited below.
  Subscription events = room.listen([answered, messageId, agentId](const RoomEventPtr& event) mutable {
    const auto* received = eventAs<RoomMessageEvent>(event);
    if (!received) return;
    const auto& message = received->message();
    if (message.type != kStartRoomMessageType || message.fromParticipantId != agentId) return;
    const auto agentMessage = agentMessageOfRoomMessage(message);
    if (!agentMessage) return;
    if (const auto* started = agentMessage->as<ThreadStarted>()) {
      auto threadId = chatTrimmed(started->threadId());
      // An answer with a blank thread id is passed over like one for another start, so the wait
      // goes on until the deadline.
      if (started->sourceMessageId() != messageId || threadId.empty()) return;
      RoomThreadStartAnswer answer{std::move(threadId), std::nullopt};
      // The connection is read from the message's raw map, and an explicit null counts as absent.
      const auto& body = started->toJson();
      if (const auto connection = body.find("realtime_connection");
          connection != body.end() && !connection->is_null()) {
        answer.realtimeConnection = *connection;
      }
      answered.tryComplete(std::move(answer));
    } else if (const auto* rejected = agentMessage->as<ThreadStartRejected>()) {
      if (rejected->sourceMessageId() != messageId) return;
      auto reason = chatTrimmed(rejected->error().message);
      if (reason.empty()) reason = "The agent did not start the thread.";
      answered.tryCompleteError(std::make_exception_ptr(RoomServerException(reason)));
    }
  });
  // The time-out runs from before the send: the send spends the same budget.
  auto answer = async::withTimeout(answered.future(), startTimeLeft(deadline), [] {
    return std::make_exception_ptr(RoomServerException("Timed out waiting for thread to start."));
  });
  // If the send below throws, nobody awaits this future any more, and its later time-out must not
  // surface as an unhandled error. The co_await further down still receives the error in the
  // normal course.
  answer.ignore();
  auto sent = room.messaging().sendMessage(agent, kStartRoomMessageType, start->toJson());
  co_await sent;
  auto result = co_await answer;
  events.cancel();
  co_return result;
}

async::Task<std::string> startNewChatThread(std::string agentName, std::string text, RoomClient& room) {
  // Trimmed once here, because the search compares names exactly.
  const auto name = chatTrimmed(agentName);
  if (name.empty()) throw RoomServerException("Agent name is required.");
  // The budget's count is in microseconds, so it adds directly to the clock: 30 s is 30,000,000.
  // The deadline is a point in time, so an agent that takes 12 s to appear leaves 18 s for sending
  // and answering.
  const auto deadline = Timestamp::fromMicros(async::now().micros() + kNewChatThreadBudget.count());
  auto waiting = waitForNamedAgentOnline(room, name, deadline);
  auto agent = co_await waiting;
  auto starting = sendStartThreadMessage(room, std::move(agent), std::move(text), deadline);
  auto path = co_await starting;
  auto created = waitForThreadCreated(room, path);
  co_await created;
  co_return path;
}

}  // namespace tandrel::chat
