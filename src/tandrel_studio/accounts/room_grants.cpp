/*
 * Shows and changes who has access to a room, seen from one member or from one room. The
 * parameters choose the form once, in the constructor: a member record gives that member's grants,
 * otherwise the room's grants are listed, or a pair of tabs is built whose "Users" page is this
 * same widget without the tabs flag. Adding, editing and deleting go through dialogs and row menus
 * that end in a reload of the list. The member's flags live in a record shared with the caller,
 * which is written after the server has accepted the change.
 */
#include "tandrel_studio/accounts/room_grants.h"

#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/add_room_grant_dialog.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/agent_room_grants.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/grant_columns.h"
#include "tandrel_studio/accounts/grant_edit_sheet.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/user_name.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Nothing waits for the answer, so the dialog's result is dropped.
void showCannotChangeSelf(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("CannotChangeSelf"));
  dialog->setTitle(QStringLiteral("Cannot Change Self"));
  dialog->setDescription(QStringLiteral("You cannot change your own permissions"));
  dialog->open().ignore();
}

}  // namespace

// The client must be set, as it is dereferenced here without a check. params_ is declared before
// client_ and so is already filled when client_ is copied out of it.
EditRoomGrants::EditRoomGrants(RoomGrantsParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), client_(*params_.client) {
  setObjectName(QStringLiteral("EditRoomGrants"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A member record wins over the tabs flag. In this form list_, roleRow_ and add_ stay null,
  // which is why reload() and updateRoleButtons() test for them.
  if (params_.room && params_.tabs && !isUserMode()) {
    tabs_ = new RoomPermissionsTabs(params_.projectId, *params_.room, client_, params_.onChanged);
    layout->addWidget(tabs_);
    return;
  }
  // The loader holds copies and no pointer to this widget, so a listing does not depend on the
  // widget's members. With neither member nor room it asks for an empty room name.
  auto load = [client = client_, project = params_.projectId.toStdString(), member = params_.member,
               room = params_.room]() -> async::Future<std::vector<ProjectRoomGrant>> {
    if (member) return client.listRoomGrantsByUser(project, memberText(*member, "id").toStdString(), kUserGrantsLimit);
    return client.listRoomGrantsByRoom(project, room ? room->name : std::string());
  };
  const bool userMode = isUserMode();
  auto columns = [this, userMode] {
    return grantColumns<ProjectRoomGrant>(
        userMode ? QStringLiteral("Room") : QStringLiteral("User"),
        [this, userMode](const ProjectRoomGrant& grant) -> QWidget* {
          if (userMode) return new ElidedLabel(QString::fromStdString(grant.room.name));
          return new UserName(client_, grant.userId);
        },
        [](const ProjectRoomGrant& grant) { return grant.permissions; },
        [this](const ProjectRoomGrant& grant) {
          // The change runs while the widget may be closed, so the reload goes through a guarded
          // pointer.
          return roomGrantActions(params_.projectId, grant, client_, [guard = QPointer<EditRoomGrants>(this)] {
            if (guard) guard->reload();
          });
        });
  };
  list_ = new EmbeddedAdminList<ProjectRoomGrant>(
      std::move(load), std::move(columns),
      userMode ? QStringLiteral("No room grants") : QStringLiteral("No users have access to this room"));
  list_->setActions([this] { return actions(); });
  // The role buttons wrap on a row of their own: four of them do not fit a
  // narrow sheet's toolbar.
  if (userMode && !isSelf()) {
    roleRow_ = new QWidget;
    roleRow_->setObjectName(QStringLiteral("MemberRoleButtons"));
    auto* flow = new FlowLayout(8, 8, roleRow_);
    flow->setContentsMargins(0, 0, 0, 8);
    for (std::size_t i = 0; i < kMemberRoleButtons.size(); ++i) {
      // The buttons start without a text; updateRoleButtons() below gives them their labels from
      // the member's flags.
      auto* button = new QPushButton(glyphIcon(icons::kCircleUser), QString());
      setButtonVariant(button, "secondary");
      connect(button, &QPushButton::clicked, this, [this, i] { updateMember(kMemberRoleButtons[i]); });
      flow->addWidget(button);
      roles_.push_back(button);
    }
    layout->addWidget(roleRow_);
    listening_ = list_->rows().addListener([this] { updateRoleButtons(); });
    updateRoleButtons();
  }
  layout->addWidget(list_, 1);
}

void EditRoomGrants::updateRoleButtons() {
  if (!roleRow_) return;
  // Like the list's own toolbar, they go with a failed listing.
  roleRow_->setVisible(!list_->rows().hasFailed());
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    if (roles_[i]) roles_[i]->setText(memberRoleLabel(*params_.member, kMemberRoleButtons[i]));
  }
}

// Without a signed-in profile or a member record this is false, so the role buttons of a member
// are then shown.
bool EditRoomGrants::isSelf() const {
  const auto self = signedInProfileId();
  return params_.member && self && memberText(*params_.member, "id").toStdString() == *self;
}

std::vector<QPushButton*> EditRoomGrants::roleButtons() const {
  std::vector<QPushButton*> shown;
  for (const auto& button : roles_) {
    if (button) shown.push_back(button);
  }
  return shown;
}

void EditRoomGrants::reload() {
  if (list_) list_->reload();
}

std::vector<QWidget*> EditRoomGrants::actions() {
  // The button is made on the first call and handed out again afterwards. The guarded pointer
  // turns null if the button is destroyed, and the next call then makes a new one.
  if (!add_) {
    add_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Grant"));
    setButtonVariant(add_, "secondary");
    connect(add_, &QPushButton::clicked, this, [this] { openAdd(); });
  }
  return {add_};
}

void EditRoomGrants::openAdd() {
  // One side of the new grant is fixed by the mode: the user in user mode, the room in room mode.
  // The other is left empty for the dialog.
  std::optional<std::string> userId;
  if (params_.member) userId = memberText(*params_.member, "id").toStdString();
  const std::optional<Room> room = isUserMode() ? std::nullopt : params_.room;
  showAddRoomGrantDialog(this, params_.projectId, userId, room, client_).then(this, [this](const QVariant& answer) {
    if (answer.toBool()) reload();
  });
}

void EditRoomGrants::updateMember(const MemberRoleButton& button) {
  // The buttons are not built for one's own record, but the test is repeated at the press, because
  // the signed-in profile is read anew by isSelf().
  if (!params_.member || isSelf()) {
    showCannotChangeSelf(this);
    return;
  }
  // The callback keeps its own hold on the shared record. The new flags are worked out before the
  // request and sent as a full set of five, not just the one that was pressed.
  const MemberRecord member = params_.member;
  const MemberFlags flags = flippedMemberFlags(*member, button.key);
  client_
      .updateUser(params_.projectId.toStdString(), memberText(*member, "id").toStdString(), flags.isAdmin,
                  flags.isDeveloper, flags.canCreateRooms, flags.canCreateAgents, flags.canUseLlmProxy)
      .then(
          this,
          [this, member, flags] {
            // The record is written before the labels are refreshed, since they are read from it,
            // and before onChanged, whose receiver may read the same record. After a failure the
            // record and the labels stay as they were.
            writeMemberFlags(*member, flags);
            updateRoleButtons();
            if (params_.onChanged) params_.onChanged();
          },
          [this](const std::exception_ptr& failure) {
            showFailureToast(this, QStringLiteral("Unable to update member: ") +
                                       QString::fromStdString(friendlyApiError(failure)),
                             QString());
          });
}

RoomPermissionsTabs::RoomPermissionsTabs(QString projectId, Room room, Tandrel client, std::function<void()> onChanged,
                                         QWidget* parent)
    : QWidget(parent),
      projectId_(std::move(projectId)),
      room_(std::move(room)),
      client_(std::move(client)),
      onChanged_(std::move(onChanged)),
      strip_(nullptr),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("RoomPermissionsTabs"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  TabsParams params;
  params.decoration.selectedColor = color(colors::kSelection);
  params.decoration.borderColor = color(colors::kSelection);
  params.decoration.hoverColor = color(colors::kSelection);
  for (const auto& [value, label] : {std::pair{"users", "Users"}, std::pair{"agents", "Agents"}}) {
    auto* text = new QLabel(QString::fromLatin1(label));
    text->setAlignment(Qt::AlignCenter);
    auto* tab = new CustomTab(text, [this, value = QString::fromLatin1(value)] { select(value); });
    // The object name doubles as the key by which tab() finds a view.
    tab->setObjectName(QString::fromLatin1(value));
    tab->setAccessibleName(QString::fromLatin1(label));
    tabViews_.push_back(tab);
    params.tabs.push_back(tab);
  }
  strip_ = new Tabs(std::move(params));
  strip_->setFixedHeight(40);
  layout_->addWidget(strip_);
  // The first content is built here; rebuild() reads the strip's parameters and adds to the
  // layout, so both must exist by now.
  rebuild();
}

CustomTab* RoomPermissionsTabs::tab(const QString& value) const {
  for (auto* tab : tabViews_) {
    if (tab->objectName() == value) return tab;
  }
  return nullptr;
}

// Selecting the tab that is already shown builds its content again too, which loads its list
// afresh.
void RoomPermissionsTabs::select(const QString& value) {
  selected_ = value;
  rebuild();
}

void RoomPermissionsTabs::rebuild() {
  TabsParams params = strip_->params();
  // Any value other than "agents" leads to the first tab and the user grants.
  params.selectedIndex = selected_ == QLatin1String("agents") ? 1 : 0;
  strip_->setParams(std::move(params));
  QWidget* next = nullptr;
  if (selected_ == QLatin1String("agents")) {
    next = new EditAgentRoomGrants(projectId_, room_, client_);
  } else {
    // No member is set and the tabs flag keeps its default of false, so this builds a plain room
    // list and not another pair of tabs inside the tab.
    RoomGrantsParams users;
    users.room = room_;
    users.projectId = projectId_;
    users.client = client_;
    users.onChanged = onChanged_;
    next = new EditRoomGrants(std::move(users));
  }
  // The old content is deleted once control is back in the event loop, not in the middle of the
  // press that led here. On the first call there is none.
  if (content_) content_->deleteLater();
  content_ = next;
  layout_->addWidget(next, 1);
}

QWidget* roomGrantActions(const QString& projectId, const ProjectRoomGrant& grant, Tandrel client,
                          std::function<void()> reload) {
  // The callbacks own copies of the grant and the client, so they outlast the row they were made
  // for. The grant is addressed by room id and user id; the room name serves the question's text.
  return grantRowActions(
      [projectId, grant, client, reload](QWidget* context) {
        showEditRoomGrantSheet(context, projectId, grant, client, reload).ignore();
      },
      {QStringLiteral("Delete Grant"), "Remove access to room \"" + QString::fromStdString(grant.room.name) + "\"?"},
      [client, project = projectId.toStdString(), grant] {
        return client.deleteRoomGrant(project, grant.room.id, grant.userId);
      },
      reload);
}

async::Future<QVariant> showEditRoomGrantSheet(QWidget* context, const QString& projectId,
                                               const ProjectRoomGrant& grant, Tandrel client,
                                               std::function<void()> reload) {
  // The grant's own room: saving changes its permissions, no room is created.
  return showGrantEditSheet(
      context,
      {QStringLiteral("EditRoomGrantSheet"), QStringLiteral("Edit Grant"), QStringLiteral("Room Name"),
       QString::fromStdString(grant.room.name), QStringLiteral("GrantRoomName")},
      grant.permissions,
      [client, project = projectId.toStdString(), grant](const ApiScope& scope) {
        return client.updateRoomGrant(project, grant.room.id, grant.userId, scope);
      },
      std::move(reload));
}

}  // namespace tandrel::studio
