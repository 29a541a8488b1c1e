#pragma once

// Secrets a project and its managed agents keep on the account server. A
// managed secret is opaque bytes, exchanged as standard Base64 text. Secret
// data is never logged.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct ManagedSecretInfo {
  std::string id;
  std::string type;
  std::string name;
  std::optional<std::string> delegatedTo;
  std::optional<std::string> agentId;

  // "id", "type" and "name" required; "delegated_to" and "agent_id" fall
  // back to "delegatedTo" and "agentId" when missing or null.
  [[nodiscard]] static ManagedSecretInfo fromJson(const Json& object);
  // Only the snake_case keys, "delegated_to" and "agent_id" when set.
  [[nodiscard]] Json toJson() const;
  bool operator==(const ManagedSecretInfo&) const = default;
};

struct ManagedSecret : ManagedSecretInfo {
  std::string dataBase64;  // the secret's bytes, standard Base64

  // As ManagedSecretInfo, then "data_base64", or "dataBase64" when that is
  // missing or null (which must then be text).
  [[nodiscard]] static ManagedSecret fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ManagedSecret&) const = default;
};

struct TandrelSecretsPage {
  std::vector<ManagedSecretInfo> secrets;
  std::int64_t total = 0;

  // Items under "secrets".
  [[nodiscard]] static TandrelSecretsPage fromJson(const Json& object);
};

// Legacy secrets: maps {"id", "name", "type", "data"} whose data is the JSON
// object the secret's bytes hold.
struct TandrelLegacySecretsPage {
  std::vector<Json> secrets;
  std::int64_t total = 0;
};

}  // namespace tandrel
