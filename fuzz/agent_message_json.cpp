// Fuzzes agent messages read from JSON (room messaging): any text must
// decode or fail with the readers' own errors. Round trip: a decoded
// message's JSON decodes to a message with the same JSON.

#include "core/errors.h"
#include "fuzz_support.h"
#include "tandrel_agents/messages/agent_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tandrel::AgentMessagePtr message;
  try {
    const auto json = tandrel::json::parse(tandrel::fuzz::text(data, size));
    if (!json.is_object()) return 0;
    message = tandrel::AgentMessage::fromJson(json);
  } catch (const tandrel::Error&) {
    return 0;
  }
  (void)message->toString();
  const auto written = message->toJson();
  const auto again = tandrel::AgentMessage::fromJson(written);
  tandrel::fuzz::expectSame("agent message JSON", tandrel::json::dump(written), tandrel::json::dump(again->toJson()));
  return 0;
}
