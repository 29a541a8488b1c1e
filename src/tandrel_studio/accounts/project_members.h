#pragma once

// ProjectMembers: the "members" tab. The project's members a page at a
// time with their names, e-mail and four project flags, a filter, "Add
// Member" (an invitation by e-mail), and in each row's menu "Permissions..."
// (the member sheet, also opened by a tap on the row) and "Remove Member".
// Removal asks first; the signed-in user cannot remove themselves, and
// without a known signed-in user nobody is removed (the server protects the
// owner). Each row's record is shared with the member sheet, whose role
// buttons write into it, so the row shows a change at once.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"
#include "tandrel_studio/accounts/member_roles.h"

#include <QVariant>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

// One page of members, each as its shared record.
struct ProjectMembersListing {
  std::vector<MemberRecord> members;
  std::int64_t total = 0;
};

class ProjectMembers final : public QWidget {
public:
  using Page = AdminListPage<ProjectMembersListing, MemberRecord>;

  ProjectMembers(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<MemberRecord>> columns();
  void openMember(const MemberRecord& member);
  void removeMember(const MemberRecord& member);

  Tandrel client_;
  QString projectId_;
  QPushButton* add_;
  Page* page_;
};

// The text of a member cell: "—" for a missing value or an empty text,
// a flag's word, any other value's text form.
[[nodiscard]] QString memberCellText(const ProjectMember& member, const char* key);

// "Add a Project Member": one "Email Address". A refusal stays in the dialog
// with what was typed; true once the member was added.
async::Future<QVariant> showAddProjectMemberDialog(QWidget* context, Tandrel client, const QString& projectId);

// The member's sheet: their room grants and, for anyone but oneself, the
// role buttons. `onChanged` runs after a flag changed.
async::Future<QVariant> showEditUserSheet(QWidget* context, const QString& projectId, Tandrel client,
                                          MemberRecord member, std::function<void()> onChanged);

}  // namespace tandrel::studio
