// Fuzzes agent messages read from MessagePack frames (the chat WebSocket):
// any frame must decode or fail with FormatError (or the message readers'
// errors), in time linear in its size. Round trips: the decoded value,
// encoded again, decodes to the same value; a decoded message's frame
// decodes to a message with the same JSON.

#include "core/errors.h"
#include "fuzz_support.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray frame = tandrel::fuzz::bytes(data, size);
  tandrel::Json value;
  try {
    value = tandrel::messagePackToJson(frame);
  } catch (const tandrel::FormatError&) {
    return 0;
  }
  const auto encoded = tandrel::jsonToMessagePack(value);
  tandrel::fuzz::expectSame("MessagePack value", tandrel::json::dump(value),
                            tandrel::json::dump(tandrel::messagePackToJson(encoded)));
  if (!value.is_object()) return 0;
  tandrel::AgentMessagePtr message;
  try {
    message = tandrel::AgentMessage::fromJson(value);
  } catch (const tandrel::Error&) {
    return 0;
  }
  const auto again = tandrel::agentMessageFromMessagePack(tandrel::agentMessageToMessagePack(*message));
  tandrel::fuzz::expectSame("agent message frame", tandrel::json::dump(message->toJson()),
                            tandrel::json::dump(again->toJson()));
  return 0;
}
