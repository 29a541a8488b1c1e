#pragma once

// Pages of project members, API keys and webhooks: JSON maps as the server
// gives them, with the paging total.

#include "core/json.h"

#include <cstdint>
#include <vector>

namespace tandrel {

struct ProjectMembersPage {
  std::vector<Json> users;
  std::int64_t total = 0;

  // Items under "users"; non-objects skipped.
  [[nodiscard]] static ProjectMembersPage fromJson(const Json& object);
};

struct TandrelApiKeysPage {
  std::vector<Json> keys;
  std::int64_t total = 0;

  // Items under "keys".
  [[nodiscard]] static TandrelApiKeysPage fromJson(const Json& object);
};

struct TandrelWebhooksPage {
  std::vector<Json> webhooks;
  std::int64_t total = 0;

  // Items under "webhooks".
  [[nodiscard]] static TandrelWebhooksPage fromJson(const Json& object);
};

}  // namespace tandrel
