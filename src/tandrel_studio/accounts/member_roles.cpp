#include "tandrel_studio/accounts/member_roles.h"

#include "auth/tandrel_auth.h"

namespace tandrel::studio {

QString memberText(const Json& member, const char* key) {
  const auto it = member.find(key);
  return it != member.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool memberFlagSet(const Json& member, const char* key) {
  const auto it = member.find(key);
  return it != member.end() && it->is_boolean() && it->get<bool>();
}

MemberFlags flippedMemberFlags(const Json& member, const std::string& key) {
  MemberFlags flags{memberFlagSet(member, "is_admin"), memberFlagSet(member, "is_developer"),
                    memberFlagSet(member, "can_create_rooms"), memberFlagSet(member, "can_create_agents"),
                    memberFlagSet(member, "can_use_llm_proxy")};
  if (key == "is_admin") flags.isAdmin = !flags.isAdmin;
  if (key == "is_developer") flags.isDeveloper = !flags.isDeveloper;
  if (key == "can_create_rooms") flags.canCreateRooms = !flags.canCreateRooms;
  if (key == "can_create_agents") flags.canCreateAgents = !flags.canCreateAgents;
  return flags;
}

void writeMemberFlags(Json& member, const MemberFlags& flags) {
  member["is_admin"] = flags.isAdmin;
  member["is_developer"] = flags.isDeveloper;
  member["can_create_rooms"] = flags.canCreateRooms;
  member["can_create_agents"] = flags.canCreateAgents;
}

QString memberRoleLabel(const Json& member, const MemberRoleButton& button) {
  return QString::fromLatin1(memberFlagSet(member, button.key) ? button.setLabel : button.unsetLabel);
}

std::optional<std::string> signedInProfileId() {
  const auto& user = auth::TandrelAuth::current().user();
  if (!user || !user->is_object()) return std::nullopt;
  const auto it = user->find("id");
  if (it == user->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tandrel::studio
