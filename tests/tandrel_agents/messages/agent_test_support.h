#pragma once

// Helpers shared by the agent message tests.

#include "tandrel_agents/messages/agent_message.h"

#include "core/errors.h"
#include "core/json.h"
#include "support/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace tandrel::testing {

// "Kind: message" of the error `fn` throws, "" when it throws none.
inline std::string errorText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return std::string(e.kind()) + ": " + e.what();
  }
  return {};
}

inline AgentMessagePtr decode(const std::string& text) { return AgentMessage::fromJson(Json::parse(text)); }

// Decodes and casts to the kind T (null when it is another kind).
template <class T>
std::shared_ptr<const T> decodeAs(const std::string& text) {
  return std::dynamic_pointer_cast<const T>(decode(text));
}

// The message's keys after "type", "message_id" and "created_at".
inline std::string keysAfterEnvelope(const AgentMessage& message) {
  Json j = message.toJson();
  j.erase("type");
  j.erase("message_id");
  j.erase("created_at");
  return json::dump(j);
}


}  // namespace tandrel::testing
