#pragma once

// Pages of project members, API keys and webhooks: JSON maps as the server
// gives them, with the paging total.

#include "core/json.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tandrel {

struct ProjectMembersPage {
  std::vector<Json> users;
  std::int64_t total = 0;

  // Items under "users"; non-objects skipped.
  [[nodiscard]] static ProjectMembersPage fromJson(const Json& object);
};

// A member of a project as the members listing gives one: the fields the
// member screens read, each as the answer held it; other fields are not kept.
struct ProjectMember {
  struct Field {
    Json::value_t type = Json::value_t::discarded;  // discarded: not in the answer
    QString text;        // a text as it is, another value as json::textForm writes it
    bool flag = false;   // a boolean's value
    bool operator==(const Field&) const = default;
  };
  Field id;
  Field email;
  Field firstName;
  Field lastName;
  Field isAdmin;
  Field isDeveloper;
  Field canCreateRooms;
  Field canCreateAgents;
  Field canUseLlmProxy;

  // The field under its name in the answer ("first_name", "is_admin"...);
  // none for other names.
  [[nodiscard]] const Field* field(std::string_view name) const;
  [[nodiscard]] Field* field(std::string_view name);

  [[nodiscard]] static ProjectMember fromJson(const Json& object);
  // The fields held, as the answer held them.
  [[nodiscard]] Json toJson() const;
  bool operator==(const ProjectMember&) const = default;
};

// A page of the project's members listing.
struct ProjectMemberPage {
  std::vector<ProjectMember> members;
  std::int64_t total = 0;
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
