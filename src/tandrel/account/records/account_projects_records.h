#pragma once

// The signed-in user's role in a project.

#include "core/json.h"

#include <string>

namespace tandrel {

enum class ProjectRole { none, member, developer, admin };

// "ProjectRole." followed by the value's name.
[[nodiscard]] std::string toString(ProjectRole role);

struct ProjectRoleInfo {
  ProjectRole role = ProjectRole::none;
  bool isDeveloper = false;

  // "role" "admin", "developer" or "member"; anything else gives none.
  // "is_developer" is true only for the JSON value true. The answer's other
  // flags are not kept.
  [[nodiscard]] static ProjectRoleInfo fromJson(const Json& object);
  bool operator==(const ProjectRoleInfo&) const = default;
};

}  // namespace tandrel
