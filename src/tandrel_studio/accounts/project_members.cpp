/*
 * Shows a project's members as a filterable, paged table and runs the dialogs that add, edit and
 * remove them. ProjectMembers hands its page a spec of callbacks; the page asks for rows by offset
 * and count, and each record arrives in a shared pointer that cells, row menus and the edit sheet
 * pass along. Adding and removing lead to a reload from the server, while an edit only rebuilds
 * the rows from the records already held. The add coroutine and the sheet's callback hold
 * QPointers, because their widgets may be gone by the time they run.
 */
#include "tandrel_studio/accounts/project_members.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/room_grants.h"

#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

// Used twice: as the width of the row-menu column and as the amount memberShareWidth takes off
// before dividing the rest. Both uses must stay equal for the columns to fill the list exactly.
constexpr double kMemberMenuWidth = 80;

struct MemberColumn {
  const char* header;
  const char* key;
  int shares;
};

// The shares add up to 8 (six columns of 1 and "email" with 2), the divisor written into
// memberShareWidth. A new column or a changed share needs that divisor changed too.
constexpr MemberColumn kMemberColumns[] = {
    {"First", "first_name", 1},   {"Last", "last_name", 1},         {"Email", "email", 2},
    {"Is Admin", "is_admin", 1},  {"Is Dev", "is_developer", 1},    {"Room Creator", "can_create_rooms", 1},
    {"Agent Creator", "can_create_agents", 1},
};

// Turns a column's shares into a width. With a finite list width the menu column comes off first:
// at 880 pixels, (880 - 80) / 8 gives 100 per share, so "email" gets 200. A list narrower than the
// menu yields 0 rather than a negative width. With an unbounded width there is nothing to subtract
// from, so the rule answers with a fraction instead, 0.25 for "email".
StudioListWidthRule memberShareWidth(int shares) {
  return [shares](const StudioListConstraints& limits) -> std::optional<StudioListExtent> {
    if (!std::isfinite(limits.maxWidth)) return StudioListExtent::fraction(shares / 8.0);
    return StudioListExtent::fixed(shares * std::max(0.0, (limits.maxWidth - kMemberMenuWidth) / 8.0));
  };
}

void showMemberRefusal(QWidget* context, const QString& title, const QString& text) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("MemberRemovalRefused"));
  dialog->setTitle(title);
  dialog->setDescription(text);
  dialog->open().ignore();
}

// Validates the form, sends the invitation and closes the dialog with true. The pointers are
// QPointers because the user may close the dialog while the request is awaited, so each one is
// tested again after the co_await.
async::Task<void> addProjectMember(QPointer<Dialog> dialog, QPointer<ControlledForm> form, QPointer<QPushButton> ok,
                                   QPointer<FormFailureAlert> alert, Tandrel client, std::string projectId) {
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json value = valueAtPath(fields.value(), QStringLiteral("email"), QStringLiteral("."));
  const std::string email = value.is_string() ? value.get<std::string>() : std::string();
  alert->clear();
  form->controller().setEnabled(false);
  ok->setEnabled(false);
  ok->setIcon(glyphIcon(icons::kLoaderCircle));
  try {
    const auto config = appConfig();
    // Thrown inside the try block so that a missing configuration reaches the alert by the same
    // path as a refused request.
    if (!config) throw StateError("Tandrel configuration is not initialized");
    const QUrl redirect(QString::fromStdString(config->studioUrl()));
    co_await client.addUserToProjectByEmail(projectId, email, redirect);
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (alert) alert->showFailure(failureText(std::current_exception()));
  }
  // Reached only after a failure, since success returns from inside the try block. Undoes the
  // disabling and the loader icon so the user can correct the address and try again.
  if (form) form->controller().setEnabled(true);
  if (ok) {
    ok->setEnabled(true);
    ok->setIcon(QIcon());
    ok->setFocus();
  }
}

}  // namespace

// A flag that is false still shows its text; only a missing field, a null or discarded value and
// an empty string become the dash.
QString memberCellText(const ProjectMember& member, const char* key) {
  const auto* field = member.field(key);
  if (!field || field->type == Json::value_t::discarded || field->type == Json::value_t::null ||
      (field->type == Json::value_t::string && field->text.isEmpty())) {
    return QStringLiteral("—");
  }
  return field->text;
}

ProjectMembers::ProjectMembers(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("ProjectMembers"));
  add_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Member"), this);
  setButtonVariant(add_, "secondary");
  connect(add_, &QPushButton::clicked, this, [this] {
    showAddProjectMemberDialog(this, client_, projectId_).then(this, [this](const QVariant&) { page_->reload(); });
  });
  Page::Spec spec;
  // The page passes offset before count, but the client takes count before offset: offset 40 and
  // count 20 become getUsersInProjectPage(project, 20, 40, text). The client and project id are
  // captured by value, so loading does not touch this widget.
  spec.load = [client = client_, project = projectId_.toStdString()](long long offset, int count, const QString& filter) {
    std::optional<std::string> text;
    // A filter of nothing but spaces counts as no filter. Trimming serves that test alone; other
    // text is sent as typed.
    if (!filter.trimmed().isEmpty()) text = filter.toStdString();
    // By value: the page is handed over rather than copied, and its records
    // move into the shared ones.
    return client.getUsersInProjectPage(project, count, offset, text).then([](ProjectMemberPage page) {
      ProjectMembersListing listing;
      listing.total = page.total;
      listing.members.reserve(page.members.size());
      for (auto& member : page.members) listing.members.push_back(std::make_shared<ProjectMember>(std::move(member)));
      return listing;
    });
  };
  spec.rows = [](const ProjectMembersListing& listing) { return listing.members; };
  spec.total = [](const ProjectMembersListing& listing) { return (long long)listing.total; };
  spec.emptyText = QStringLiteral("No members found");
  spec.filterPlaceholder = QStringLiteral("Filter members");
  spec.actions = {add_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const MemberRecord& member) { openMember(member); };
  // Made inside the page: a finished list moved in would be restyled widget by widget.
  page_ = new Page(std::move(spec), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<MemberRecord>> ProjectMembers::columns() {
  std::vector<StudioListColumn<MemberRecord>> columns;
  for (const auto& spec : kMemberColumns) {
    StudioListColumn<MemberRecord> column;
    column.header = QString::fromLatin1(spec.header);
    column.text = [key = spec.key](const MemberRecord& member) { return memberCellText(*member, key); };
    column.width = memberShareWidth(spec.shares);
    // Compares the text of the key, not the pointer. The last data column gets no divider, so this
    // key must change if another column is placed after it.
    column.divider = std::string_view(spec.key) != "can_create_agents";
    columns.push_back(std::move(column));
  }
  columns.push_back(rowMenuColumn<MemberRecord>(
      [this](QWidget*, const MemberRecord& member) -> QWidget* {
        // Both actions copy the shared pointer, so an open menu keeps its record alive even if the
        // page drops its rows meanwhile.
        return adminRowMenu({MenuItem::action(QStringLiteral("Permissions..."), icons::kSettings,
                                              [this, member] { openMember(member); }),
                             removalMenuItem(QStringLiteral("Remove Member"), [this, member] { removeMember(member); })});
      },
      kMemberMenuWidth));
  return columns;
}

// Rebuilding is enough after a change because the row and the sheet hold the same record; no
// request is needed.
void ProjectMembers::openMember(const MemberRecord& member) {
  showEditUserSheet(this, projectId_, client_, member, [guard = QPointer<ProjectMembers>(this)] {
    if (guard) guard->page_->rebuild();
  }).ignore();
}

// Compares the record's id with the signed-in profile's id before asking anything. The
// unknown-user case must come first, as the comparison dereferences the optional.
void ProjectMembers::removeMember(const MemberRecord& member) {
  const auto self = signedInProfileId();
  const std::string id = memberText(*member, "id").toStdString();
  if (!self) {
    showMemberRefusal(this, QStringLiteral("Cannot Remove Member"), QStringLiteral("Unable to tell who is signed in"));
    return;
  }
  if (id == *self) {
    showMemberRefusal(this, QStringLiteral("Cannot Remove Yourself"),
                      QStringLiteral("You cannot remove yourself from the project"));
    return;
  }
  const QString email = memberText(*member, "email");
  askThenRemove(
      this,
      {QStringLiteral("Remove Member"), removalQuestion(email.isEmpty() ? QStringLiteral("this member") : email),
       QStringLiteral("Remove")},
      [client = client_, project = projectId_.toStdString(), id] {
        // The reply's content is dropped; only success or failure of the request matters to the
        // caller.
        return client.removeUserFromProject(project, id).then([](const Json&) {});
      },
      QStringLiteral("Unable to remove member"), [this] { page_->reload(); });
}

async::Future<QVariant> showAddProjectMemberDialog(QWidget* context, Tandrel client, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddProjectMemberDialog"));
  dialog->setTitle(QStringLiteral("Add a Project Member"));
  auto* form = new ControlledForm([](QWidget*, FormController&, Form&) -> QWidget* {
    return new TextFormField(QStringLiteral("email"), QStringLiteral("Email Address"));
  });
  const auto parts = alertOverForm(form);
  FormFailureAlert* alert = parts.alert;
  dialog->setBody(parts.body);
  auto* ok = dialog->addAction(QStringLiteral("OK"), "primary", {});
  // Connected after addAction rather than passed to it, because the handler needs the button
  // itself in order to disable it. The raw pointers become QPointers when the coroutine is called.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, form, ok, alert, client, projectId] {
    if (!ok->isEnabled()) return;
    addProjectMember(dialog, form, ok, alert, client, projectId.toStdString()).ignore();
  });
  return dialog->open();
}

async::Future<QVariant> showEditUserSheet(QWidget* context, const QString& projectId, Tandrel client,
                                          MemberRecord member, std::function<void()> onChanged) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("EditUserSheet"));
  // Must be read before the record is moved into the parameters below; afterwards `member` would
  // be an empty pointer.
  sheet->setTitle(memberText(*member, "email"));
  sheet->setDescription(QStringLiteral("Edit user profile and assign permissions"));
  sheet->setExtent(1000);
  RoomGrantsParams params;
  params.projectId = projectId;
  params.member = std::move(member);
  params.client = std::move(client);
  params.onChanged = std::move(onChanged);
  sheet->setBody(new EditRoomGrants(std::move(params)));
  return sheet->open();
}

}  // namespace tandrel::studio
