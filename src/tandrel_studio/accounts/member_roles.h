#pragma once

// A project member as the member and grant screens share it, headless: one
// record the members page and the member sheet both hold (the role buttons
// write into it, so the row shows the change without a listing), its texts
// and flags, and the bodies the role buttons send.

#include "core/json.h"
#include "tandrel/account/records/account_members_records.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

using MemberRecord = std::shared_ptr<ProjectMember>;

// The member's text under `key`; empty when it is missing or no text. The
// same for a profile's JSON map.
[[nodiscard]] QString memberText(const ProjectMember& member, const char* key);
[[nodiscard]] QString memberText(const Json& profile, const char* key);
// A flag counts as set only when it holds exactly true ("true" as text does not).
[[nodiscard]] bool memberFlagSet(const ProjectMember& member, const char* key);

struct MemberFlags {
  bool isAdmin = false;
  bool isDeveloper = false;
  bool canCreateRooms = false;
  bool canCreateAgents = false;
  bool canUseLlmProxy = false;
  bool operator==(const MemberFlags&) const = default;
};

// The member's five flags with the one under `key` turned over.
[[nodiscard]] MemberFlags flippedMemberFlags(const ProjectMember& member, const std::string& key);
// Writes the four role flags into the record.
void writeMemberFlags(ProjectMember& member, const MemberFlags& flags);

// One role button: its flag and its labels while set and while not.
struct MemberRoleButton {
  const char* key;
  const char* setLabel;
  const char* unsetLabel;
};
inline constexpr std::array<MemberRoleButton, 4> kMemberRoleButtons = {{
    {"is_admin", "Remove Admin", "Make Admin"},
    {"is_developer", "Remove Developer", "Make Developer"},
    {"can_create_rooms", "Disable Room Creation", "Enable Room Creation"},
    {"can_create_agents", "Disable Agent Creation", "Enable Agent Creation"},
}};
[[nodiscard]] QString memberRoleLabel(const ProjectMember& member, const MemberRoleButton& button);

// The signed-in user's profile "id"; none when the profile is missing.
[[nodiscard]] std::optional<std::string> signedInProfileId();

}  // namespace tandrel::studio
