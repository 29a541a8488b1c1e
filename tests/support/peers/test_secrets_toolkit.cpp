#include "support/peers/test_secrets_toolkit.h"

namespace tandrel::testing {

TestSecretsToolkit::TestSecretsToolkit(RoomToolHost& host) : host_(host) {
  for (const char* tool : kTools) {
    host_.addTool("secrets", tool, HostedTool::answering([this, name = std::string(tool)](HostedToolCall&) {
      auto it = answers.find(name);
      return it != answers.end() && it->second ? it->second : ContentPtr(std::make_shared<EmptyContent>());
    }));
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
