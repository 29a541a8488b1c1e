/*
 * Turns parser events into short diagnostic text, with the type name coming from a plain switch
 * over the enumerators.
 */
#include "yaml/event.h"

namespace tandrel::yaml {

const char* eventTypeName(EventType type) {
  switch (type) {
    case EventType::streamStart: return "streamStart";
    case EventType::streamEnd: return "streamEnd";
    case EventType::documentStart: return "documentStart";
    case EventType::documentEnd: return "documentEnd";
    case EventType::alias: return "alias";
    case EventType::scalar: return "scalar";
    case EventType::sequenceStart: return "sequenceStart";
    case EventType::sequenceEnd: return "sequenceEnd";
    case EventType::mappingStart: return "mappingStart";
    case EventType::mappingEnd: return "mappingEnd";
  }
  // Reached only by a value outside the enumerators, so the caller gets a usable string even then.
  return "unknown";
}

std::string Event::toString() const {
  std::string text = std::string("EventType.") + eventTypeName(type);
  const bool nodeEvent = type == EventType::scalar || type == EventType::sequenceStart ||
                         type == EventType::mappingStart;
  // A scalar with anchor "a", tag "t" and value "hi" prints as EventType.scalar &a t "hi"; other
  // kinds of event print their type alone.
  if (nodeEvent) {
    if (anchor) text.append(" &").append(*anchor);
    if (tag) text.append(" ").append(*tag);
  }
  if (type == EventType::scalar) text.append(" \"").append(value).append("\"");
  return text;
}

}  // namespace tandrel::yaml
