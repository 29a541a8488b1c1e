#pragma once

// Room grants: who may enter a room, with what permission set.
//
// EditRoomGrants lists one member's grants (user mode, given the member
// record) or one room's user grants (room mode); with a room and the tabs
// flag it is the pair of tabs "Users" / "Agents" instead. In user mode a row
// above the list holds the buttons that turn the member's project flags over
// (never for the signed-in user's own record). Grants are added through
// AddRoomGrantDialog, edited in a sheet that changes only the permissions of
// the grant's own room, and deleted after a confirmation.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"
#include "tandrel_studio/accounts/member_roles.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class CustomTab;
class RoomPermissionsTabs;
class Tabs;

struct RoomGrantsParams {
  std::optional<Room> room;
  QString projectId;
  // Set: user mode over this record (shared with the members page).
  MemberRecord member;
  std::optional<Tandrel> client;
  std::function<void()> onChanged;
  bool tabs = false;
};

class EditRoomGrants final : public QWidget {
public:
  // The user-mode listing's size.
  static constexpr std::int64_t kUserGrantsLimit = 500;

  explicit EditRoomGrants(RoomGrantsParams params, QWidget* parent = nullptr);

  // Null in the tabs form.
  [[nodiscard]] EmbeddedAdminList<ProjectRoomGrant>* list() const { return list_; }
  [[nodiscard]] RoomPermissionsTabs* tabs() const { return tabs_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  // The member-role buttons shown, in order (none in room mode and for oneself).
  [[nodiscard]] std::vector<QPushButton*> roleButtons() const;
  void reload();

private:
  [[nodiscard]] std::vector<QWidget*> actions();
  [[nodiscard]] bool isUserMode() const { return params_.member != nullptr; }
  [[nodiscard]] bool isSelf() const;
  void openAdd();
  void updateMember(const MemberRoleButton& button);
  void updateRoleButtons();

  RoomGrantsParams params_;
  Tandrel client_;
  EmbeddedAdminList<ProjectRoomGrant>* list_ = nullptr;
  RoomPermissionsTabs* tabs_ = nullptr;
  QPointer<QPushButton> add_;
  QWidget* roleRow_ = nullptr;
  std::vector<QPointer<QPushButton>> roles_;
  Subscription listening_;
};

// "Users" (this room's user grants) and "Agents" (its agent grants); the
// content is built anew on each switch.
class RoomPermissionsTabs final : public QWidget {
public:
  RoomPermissionsTabs(QString projectId, Room room, Tandrel client, std::function<void()> onChanged,
                      QWidget* parent = nullptr);

  [[nodiscard]] const QString& selected() const { return selected_; }
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] CustomTab* tab(const QString& value) const;
  void select(const QString& value);

private:
  void rebuild();

  QString projectId_;
  Room room_;
  Tandrel client_;
  std::function<void()> onChanged_;
  QString selected_ = QStringLiteral("users");
  Tabs* strip_;
  std::vector<CustomTab*> tabViews_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

// The row menu of one grant: "Edit" and "Delete"; `reload` after a change.
[[nodiscard]] QWidget* roomGrantActions(const QString& projectId, const ProjectRoomGrant& grant, Tandrel client,
                                        std::function<void()> reload);

// "Edit Grant": the grant's room (read-only) and its permissions; saving
// sends updateRoomGrant alone. True once saved.
async::Future<QVariant> showEditRoomGrantSheet(QWidget* context, const QString& projectId,
                                               const ProjectRoomGrant& grant, Tandrel client,
                                               std::function<void()> reload);

}  // namespace tandrel::studio
