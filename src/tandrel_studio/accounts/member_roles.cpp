/*
 * Reads member and profile fields by checking their type first, and turns role flags between a
 * record and a plain MemberFlags value. flippedMemberFlags only computes the new set;
 * writeMemberFlags is what changes the record, and memberRoleLabel then gives the other label
 * because it reads that same record.
 */
#include "tandrel_studio/accounts/member_roles.h"

#include "auth/tandrel_auth.h"

namespace tandrel::studio {

QString memberText(const ProjectMember& member, const char* key) {
  const auto* field = member.field(key);
  return field && field->type == Json::value_t::string ? field->text : QString();
}

QString memberText(const Json& profile, const char* key) {
  const auto it = profile.find(key);
  return it != profile.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool memberFlagSet(const ProjectMember& member, const char* key) {
  const auto* field = member.field(key);
  return field && field->type == Json::value_t::boolean && field->flag;
}

// A key that matches none of the four tests returns the flags as read, and canUseLlmProxy is
// carried through unturned. For a member with only is_developer set, the key "is_admin" gives
// isAdmin and isDeveloper true and the rest false.
MemberFlags flippedMemberFlags(const ProjectMember& member, const std::string& key) {
  MemberFlags flags{memberFlagSet(member, "is_admin"), memberFlagSet(member, "is_developer"),
                    memberFlagSet(member, "can_create_rooms"), memberFlagSet(member, "can_create_agents"),
                    memberFlagSet(member, "can_use_llm_proxy")};
  if (key == "is_admin") flags.isAdmin = !flags.isAdmin;
  if (key == "is_developer") flags.isDeveloper = !flags.isDeveloper;
  if (key == "can_create_rooms") flags.canCreateRooms = !flags.canCreateRooms;
  if (key == "can_create_agents") flags.canCreateAgents = !flags.canCreateAgents;
  return flags;
}

void writeMemberFlags(ProjectMember& member, const MemberFlags& flags) {
  // Type, flag and text must change together: memberFlagSet also tests the type, so a field that
  // was null before would still read as unset if only its flag were written.
  const auto write = [](ProjectMember::Field& field, bool value) {
    field.type = Json::value_t::boolean;
    field.flag = value;
    field.text = value ? QStringLiteral("true") : QStringLiteral("false");
  };
  write(member.isAdmin, flags.isAdmin);
  write(member.isDeveloper, flags.isDeveloper);
  write(member.canCreateRooms, flags.canCreateRooms);
  write(member.canCreateAgents, flags.canCreateAgents);
}

QString memberRoleLabel(const ProjectMember& member, const MemberRoleButton& button) {
  return QString::fromLatin1(memberFlagSet(member, button.key) ? button.setLabel : button.unsetLabel);
}

std::optional<std::string> signedInProfileId() {
  const auto& user = auth::TandrelAuth::current().user();
  if (!user || !user->is_object()) return std::nullopt;
  const auto it = user->find("id");
  // An empty id counts as none, so a returned id always has text in it.
  if (it == user->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tandrel::studio
