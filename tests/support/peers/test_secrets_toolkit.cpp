/*
 * Registers one call handler for each secrets tool and picks the answer when the call arrives, so
 * a test can change the public fields between calls. A handler function comes first, then a fixed
 * answer, then a withheld delete, then the stored list, and finally empty content. The push
 * helpers go the other way and send a request to the client over the connection they are given.
 */
#include "support/peers/test_secrets_toolkit.h"

#include <algorithm>

namespace tandrel::testing {

TestSecretsToolkit::TestSecretsToolkit(RoomToolHost& host) : host_(host) {
  for (const char* tool : kTools) {
    HostedTool hosted;
    // The closure copies the tool name but captures this, so the toolkit has to outlive the tools'
    // use by the host.
    hosted.onCall = [this, name = std::string(tool)](HostedToolCall& call) -> std::optional<ContentPtr> {
      if (auto handler = handlers.find(name); handler != handlers.end() && handler->second) {
        return handler->second(call);
      }
      auto it = answers.find(name);
      // A null pointer under the name counts as no answer and falls through.
      if (it != answers.end() && it->second) return it->second;
      // The return comes before the erase below, so a held delete leaves its entry in the stored
      // list.
      if (name == "delete_secret" && holdDeletes) return std::nullopt;
      if (stored && name == "list_secrets") {
        return std::make_shared<JsonContent>(Json{{"secrets", Json(*stored)}});
      }
      if (stored && name == "delete_secret") {
        // The id sits in the "json" object of the arguments; without it null is compared with the
        // entries' ids.
        const auto id = call.arguments().value("json", Json::object()).value("id", Json());
        const auto at = std::find_if(stored->begin(), stored->end(), [&](const Json& s) { return s["id"] == id; });
        if (at == stored->end()) return std::make_shared<ErrorContent>("secret not found");
        stored->erase(at);
      }
      return std::make_shared<EmptyContent>();
    };
    host_.addTool("secrets", tool, std::move(hosted));
  }
}

std::vector<HostedToolCallPtr> TestSecretsToolkit::callsOf(const std::string& tool) const {
  return host_.callsOf("secrets", tool);
}

void TestSecretsToolkit::pushSecretRequest(RoomServerConnection& connection, const std::string& requestId,
                                           const Json& request) {
  Json header = Json::object();
  header["request_id"] = requestId;
  header["request"] = request;
  connection.pushPacked("secrets.request_secret", header);
}

void TestSecretsToolkit::pushOAuthTokenRequest(RoomServerConnection& connection, const std::string& requestId,
                                               const Json& oauth, const Json& challenge) {
  Json header = Json::object();
  header["request_id"] = requestId;
  header["request"] = Json::object();
  header["request"]["oauth"] = oauth;
  header["challenge"] = challenge;
  connection.pushPacked("secrets.request_oauth_token", header);
}

}  // namespace tandrel::testing
