#pragma once

// The room's "secrets" toolkit for tests, on a RoomToolHost. Every tool
// records its calls (through the host) and answers with what the test set:
// `answers[tool]` (EmptyContent when none). Without an answer of their own,
// "list_secrets" and "delete_secret" work on `stored` once a test has set it:
// the list is {"secrets": stored}, a delete removes the entry with the call's
// "id" (error content "secret not found" when there is none). With
// `holdDeletes`, deletes are never answered. Helpers push the room's two
// requests to the client.

#include "core/json.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestSecretsToolkit final {
public:
  static constexpr const char* kTools[] = {"list_secrets",   "delete_secret",           "provide_secret",
                                           "provide_oauth_authorization", "request_oauth_token",
                                           "get_offline_oauth_token"};

  explicit TestSecretsToolkit(RoomToolHost& host);

  // The answer of each tool by name.
  std::map<std::string, ContentPtr> answers;
  // Answers a tool call by what it asks, before `answers` (none: the call
  // stays unanswered until the test answers it through the call).
  std::map<std::string, std::function<std::optional<ContentPtr>(HostedToolCall& call)>> handlers;
  // The room's secrets, {"id", "type", "name", "delegated_to"} each.
  std::optional<std::vector<Json>> stored;
  bool holdDeletes = false;

  [[nodiscard]] std::vector<HostedToolCallPtr> callsOf(const std::string& tool) const;

  // "secrets.request_secret": {"request_id", "request": `request`}.
  static void pushSecretRequest(RoomServerConnection& connection, const std::string& requestId, const Json& request);
  // "secrets.request_oauth_token": {"request_id", "request": {"oauth": `oauth`}, "challenge"}.
  static void pushOAuthTokenRequest(RoomServerConnection& connection, const std::string& requestId, const Json& oauth,
                                    const Json& challenge = nullptr);

private:
  RoomToolHost& host_;
};

}  // namespace tandrel::testing
