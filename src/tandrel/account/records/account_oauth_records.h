#pragma once

// OAuth clients registered for a project.

#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct OAuthClient {
  std::string clientId;
  std::optional<std::string> clientSecret;  // only in the answer to a creation
  TextList grantTypes;
  TextList responseTypes;
  TextList redirectUris;
  std::string scope;
  std::string projectId;
  Json metadata = Json::object();

  // "client_id" required; lists missing or null read as empty, "scope" and
  // "project_id" as "", "metadata" as {}.
  [[nodiscard]] static OAuthClient fromJson(const Json& object);
  // "client_secret" only when set.
  [[nodiscard]] Json toJson() const;
  bool operator==(const OAuthClient&) const = default;
};

struct OAuthClientsPage {
  std::vector<OAuthClient> clients;
  std::int64_t total = 0;

  // Items under "clients".
  [[nodiscard]] static OAuthClientsPage fromJson(const Json& object);
};

}  // namespace tandrel
