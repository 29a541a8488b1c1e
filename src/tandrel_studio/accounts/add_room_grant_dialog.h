#pragma once

// AddRoomGrantDialog, in two forms. Given a user (a member's grant list) it
// grants that user a room by name, making the room when it does not exist.
// Given a room (the room's "Users" tab) it invites e-mail addresses: members
// get a grant at once; people outside the project are first added to it
// when the signed-in user administers the project, and are left out after a
// confirmation otherwise. Each chosen address is looked up among the
// members by the listing's filter (an exact match, in any letter case), so
// members beyond the first page count as members. True once saved.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tandrel::studio {

struct InviteProjectUser {
  std::string id;
  std::string email;
  bool isAdmin = false;  // only for "is_admin" true

  [[nodiscard]] static InviteProjectUser fromMember(const ProjectMember& member);
};

// Members by lower-cased e-mail.
using InviteMembers = std::map<QString, InviteProjectUser>;

// The chips, trimmed, without empty ones and repeats, then the typed text
// when it is an address not among them.
[[nodiscard]] QStringList inviteAddresses(const QStringList& chips, const QString& typed);
// The addresses (as given) that are no member's.
[[nodiscard]] QStringList inviteNonMembers(const QStringList& addresses, const InviteMembers& members);

struct InvitePlan {
  QStringList nonMembers;
  // Added to the project first (an administrator's non-members).
  QStringList addToProject;
  // A grant by e-mail each, with the address as typed.
  QStringList grant;
};
// `granted`: the user ids holding a grant on the room; `administrator`:
// whether the signed-in user administers the project.
[[nodiscard]] InvitePlan planInvite(const QStringList& addresses, const InviteMembers& members,
                                    const std::set<std::string>& granted, bool administrator);

// The non-member warning's text; empty when all are members.
[[nodiscard]] QString nonMemberWarning(const QStringList& nonMembers);

// The dialog's size in a window area: all of it below 640 px of width,
// else 512 wide and 600 high, or the height less 100 when that is 700 or
// less.
inline constexpr int kAddRoomGrantFullWidthBelow = 640;
[[nodiscard]] QSize addRoomGrantDialogSize(const QSize& area);

async::Future<QVariant> showAddRoomGrantDialog(QWidget* context, const QString& projectId,
                                               const std::optional<std::string>& userId,
                                               const std::optional<Room>& room, Tandrel client);

}  // namespace tandrel::studio
