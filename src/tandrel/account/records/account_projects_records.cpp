/*
 * Maps a user's project role from JSON to an enum and gives the enum a printable name.
 */
#include "tandrel/account/records/account_projects_records.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

std::string toString(ProjectRole role) {
  switch (role) {
    case ProjectRole::none: return "ProjectRole.none";
    case ProjectRole::member: return "ProjectRole.member";
    case ProjectRole::developer: return "ProjectRole.developer";
    case ProjectRole::admin: return "ProjectRole.admin";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "ProjectRole.none";
}

ProjectRoleInfo ProjectRoleInfo::fromJson(const Json& object) {
  RecordReader r(object);
  ProjectRoleInfo info;
  auto role = r.field("role");
  // The type is tested before get_ref, which throws on a value that is not a string. The
  // comparison is exact, so "Admin" leaves the role at none.
  if (role.isPresent() && role.value->is_string()) {
    const auto& text = role.value->get_ref<const std::string&>();
    if (text == "admin") info.role = ProjectRole::admin;
    else if (text == "developer") info.role = ProjectRole::developer;
    else if (text == "member") info.role = ProjectRole::member;
  }
  auto developer = r.field("is_developer");
  // Taken from its own key and not derived from the role: {"role": "developer"} alone gives
  // isDeveloper = false.
  info.isDeveloper = developer.isPresent() && *developer.value == Json(true);
  return info;
}

}  // namespace tandrel
