/*
 * Reads and writes the error record; a missing or non-string message throws ArgumentError, while a
 * code of another type, such as the number 404, becomes absent.
 */
#include "tandrel_agents/messages/agent_error.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace lenient::agent;

AgentError AgentError::fromJson(const Json& json) {
  AgentError e;
  e.message = requiredString(json, "message");
  e.code = optionalString(lookup(json, "code"));
  return e;
}

Json AgentError::toJson() const { return RecordWriter().always("message", message).whenSet("code", code).take(); }

}  // namespace tandrel
