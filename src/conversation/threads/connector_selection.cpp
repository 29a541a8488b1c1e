/*
 * Builds a text key for a connector from its name, its server and, when there is one, its OAuth
 * part, dumped as JSON.
 */
#include "conversation/elements/chat_internal.h"

#include "core/json.h"
#include "tandrel/services/connectors.h"

namespace tandrel::chat {

std::string connectorSelectionKey(const Connector& connector) {
  Json key = Json::object();
  key["name"] = connector.name();
  key["server"] = connector.server().toJson();
  if (connector.oauth()) key["oauth"] = connector.oauth()->toJson();
  return json::dump(key);
}

}  // namespace tandrel::chat
