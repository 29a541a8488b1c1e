/*
 * Hooks three tools into the host when constructed and keeps what "send" receives, while the push
 * helpers write room messages straight to a connection. Each send goes into sent_ before an answer
 * is chosen, so a test can wait for a count, read the record and, if sends are held, answer it by
 * its position. The control messages all end in pushRoomMessage, which wraps them in one
 * "messaging.send" envelope.
 */
#include "support/peers/test_messaging_toolkit.h"

#include "support/test_support.h"

namespace tandrel::testing {

// The same record serves as an entry of the "messaging.enabled" list and as the whole message of
// "participant.enabled".
Json TestParticipant::toJson() const {
  Json record = Json::object();
  record["id"] = id;
  record["role"] = role;
  record["attributes"] = attributes;
  return record;
}

// The tools capture `this`, so the toolkit has to stay alive and in place for as long as the host
// may call them.
TestMessagingToolkit::TestMessagingToolkit(RoomToolHost& host) : host_(host) {
  host_.addTool("messaging", "enable", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
    if (announceOnEnable && call.connection()) {
      // The answer goes first, the list right behind it.
      call.respond(EmptyContent());
      pushEnabled(*call.connection());
      // Null because the call was answered by hand above; returning the content instead would put
      // the list ahead of the answer.
      return nullptr;
    }
    return std::make_shared<EmptyContent>();
  }));
  host_.addTool("messaging", "disable", HostedTool::replying(std::make_shared<EmptyContent>()));
  HostedTool send;
  // Returning nullopt leaves the call open for answerSend; returning content answers it now.
  send.onCall = [this](HostedToolCall& call) -> std::optional<ContentPtr> {
    SentRoomMessage sent;
    // The call is kept with the record so that answerSend can still respond to it after this
    // function has returned.
    sent.call = host_.findCall(call.toolCallId());
    const auto* input = contentAs<JsonContent>(call.input());
    const Json arguments = input ? input->json() : Json::object();
    sent.type = arguments.value("type", "");
    // The message is JSON text inside a JSON argument, so it is parsed a second time. A missing
    // one is read as the text "null" and gives a JSON null.
    sent.message = Json::parse(arguments.value("message_json", "null"));
    if (arguments.contains("attachment_base64")) sent.attachmentBase64 = arguments["attachment_base64"].get<std::string>();
    sent.to = arguments.value("to_participant_id", "");
    sent_.push_back(sent);
    if (!answerSendsAtOnce) return std::nullopt;
    const auto recipient = answersByRecipient_.find(sent_.back().to);
    // The recipient's own function wins over sendAnswer. It is copied, so an answerer may call
    // answerSendsTo for its own participant without destroying the function that is running.
    const SendAnswer answerer = recipient != answersByRecipient_.end() ? recipient->second : sendAnswer;
    ContentPtr answer = answerer ? answerer(sent_.back()) : nullptr;
    return answer ? answer : std::make_shared<EmptyContent>();
  };
  host_.addTool("messaging", "send", std::move(send));
}

void TestMessagingToolkit::answerSendsTo(const std::string& participantId, SendAnswer answer) {
  if (answer) {
    answersByRecipient_[participantId] = std::move(answer);
  } else {
    answersByRecipient_.erase(participantId);
  }
}

std::size_t TestMessagingToolkit::enableCalls() const { return host_.callsOf("messaging", "enable").size(); }

std::size_t TestMessagingToolkit::disableCalls() const { return host_.callsOf("messaging", "disable").size(); }

// The index counts every send, answered or not: if the first was answered at once and the second
// is held, the held one is 1. An index past the end throws from at().
void TestMessagingToolkit::answerSend(std::size_t index, ContentPtr answer) {
  auto& call = *sent_.at(index).call;
  // The cast gives both branches the type const Content&; the temporary lives until respond has
  // returned.
  call.respond(answer ? *answer : static_cast<const Content&>(EmptyContent()));
}

// The count is the total since construction, not the number of further sends.
bool TestMessagingToolkit::waitForSends(std::size_t count) {
  return pumpUntil([&] { return sent_.size() >= count; });
}

void TestMessagingToolkit::pushEnabled(RoomServerConnection& connection,
                                       std::optional<std::vector<TestParticipant>> list,
                                       std::optional<std::string> from) const {
  Json records = Json::array();
  // Only a missing list falls back to `participants`; a given but empty list is sent as an empty
  // array.
  for (const auto& participant : list ? *list : participants) records.push_back(participant.toJson());
  Json message = Json::object();
  message["participants"] = std::move(records);
  pushRoomMessage(connection, from.value_or(roomSenderId), "messaging.enabled", message);
}

void TestMessagingToolkit::pushParticipantEnabled(RoomServerConnection& connection, const TestParticipant& participant,
                                                  std::optional<std::string> from) const {
  pushRoomMessage(connection, from.value_or(roomSenderId), "participant.enabled", participant.toJson());
}

void TestMessagingToolkit::pushParticipantDisabled(RoomServerConnection& connection, const std::string& id,
                                                   std::optional<std::string> from) const {
  Json message = Json::object();
  message["id"] = id;
  pushRoomMessage(connection, from.value_or(roomSenderId), "participant.disabled", message);
}

// The message carries no id, so the sender in `from` is what tells whose attributes these are.
void TestMessagingToolkit::pushParticipantAttributes(RoomServerConnection& connection, const std::string& from,
                                                     const Json& attributes) const {
  Json message = Json::object();
  message["attributes"] = attributes;
  pushRoomMessage(connection, from, "participant.attributes", message);
}

// The given type travels in the header, while the outer message type stays "messaging.send". The
// attachment follows the JSON as raw bytes.
void TestMessagingToolkit::pushRoomMessage(RoomServerConnection& connection, const std::string& from,
                                           const std::string& type, const Json& message,
                                           const QByteArray& attachment) {
  Json header = Json::object();
  header["from_participant_id"] = from;
  header["type"] = type;
  header["message"] = message;
  connection.pushPacked("messaging.send", header, attachment);
}

}  // namespace tandrel::testing
