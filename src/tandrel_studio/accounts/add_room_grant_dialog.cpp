/*
 * Shows the dialog that gives people access to a room, in two forms: with a room it invites by
 * e-mail, without one it creates a room by name and grants it to a given user. The steps share one
 * RoomGrantForm, whose widget pointers turn null when the dialog goes, so coroutines test them
 * after a wait. In the invite form, loadInviteData fetches members and grants, showInviteBody
 * replaces the spinner, and saveRoomGrantDialog looks the addresses up again, lets planInvite sort
 * them, adds outsiders to the project if the user is an administrator, and last makes the grants.
 */
#include "tandrel_studio/accounts/add_room_grant_dialog.h"

#include "auth/tandrel_auth.h"
#include "components/forms/email_list.h"
#include "components/forms/select_users.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/member_roles.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/settle_all.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// The e-mail picker with the controller it owns (the picker goes first).
class InviteEmailPicker final : public QWidget {
public:
  InviteEmailPicker(QStringList suggestions, std::function<void(const QStringList&)> onChanged)
      : picker_(new SelectUsers(std::move(suggestions), std::move(onChanged), controller_, this)) {
    setObjectName(QStringLiteral("InviteEmailPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picker_);
  }
  // Members die before QWidget deletes its children, so left to Qt the picker would outlive
  // controller_.
  ~InviteEmailPicker() override { delete picker_; }
  [[nodiscard]] SelectUsers* picker() const { return picker_; }

private:
  SelectUsersController controller_;
  SelectUsers* picker_;
};

// The state shared by the dialog's callbacks and coroutines. It owns no widget: a coroutine may
// still hold it after the dialog is destroyed, and each QPointer is then null.
struct RoomGrantForm {
  QPointer<Dialog> dialog;
  QPointer<QLineEdit> roomName;
  QPointer<QVBoxLayout> inviteLayout;
  QPointer<InviteEmailPicker> picker;
  QPointer<InlineAlert> warning;
  QPointer<FormFailureAlert> alert;
  QPointer<PermissionsEditor> editor;
  QPointer<QPushButton> cancel;
  QPointer<QPushButton> save;
  QStringList selected;
  // nullopt means not loaded, which saving answers with another load; an empty map or set is a
  // valid loaded result.
  std::optional<InviteMembers> members;
  std::optional<std::set<std::string>> granted;
  bool saving = false;
  bool loading = false;

  [[nodiscard]] QString typed() const { return picker ? picker->picker()->input()->text() : QString(); }
};

using RoomGrantFormPtr = std::shared_ptr<RoomGrantForm>;

QString roomGrantErrorText(const std::exception_ptr& failure) {
  QString text = failureText(failure);
  if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
  return text;
}

// Throws when the configuration is missing. The save calls this inside its try, before the first
// addition or grant, so the failure ends up in the alert with no one added.
QUrl inviteRedirectUrl() {
  const auto config = appConfig();
  if (!config) throw StateError("Tandrel configuration is not initialized");
  return QUrl(QString::fromStdString(config->studioUrl()));
}

void updateNonMemberWarning(const RoomGrantFormPtr& form) {
  if (!form->warning) return;
  const QString text =
      nonMemberWarning(inviteNonMembers(inviteAddresses(form->selected, form->typed()), form->members.value_or(InviteMembers{})));
  form->warning->setTitle(text);
  form->warning->setVisible(!text.isEmpty());
}

void setRoomGrantSaving(const RoomGrantFormPtr& form, bool saving) {
  form->saving = saving;
  if (form->cancel) form->cancel->setEnabled(!saving);
  if (form->save) {
    // Save also needs a scope from the editor, so leaving the saving state does not by itself
    // enable the button.
    form->save->setEnabled(!saving && form->editor && form->editor->scope().has_value());
    form->save->setText(saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
    form->save->setIcon(saving ? glyphIcon(icons::kLoaderCircle) : QIcon());
  }
}

// Failures are shown in the alert and not thrown, so callers learn of them only by checking
// `members` and `granted`.
async::Task<void> loadInviteData(RoomGrantFormPtr form, Tandrel client, std::string projectId, std::string roomName) {
  form->loading = true;
  if (form->alert) form->alert->clear();
  try {
    const std::vector<ProjectMember> users = co_await client.getUsersInProject(projectId);
    const std::vector<ProjectRoomGrant> grants = co_await client.listRoomGrantsByRoom(projectId, roomName);
    InviteMembers members;
    for (const auto& user : users) {
      const auto member = InviteProjectUser::fromMember(user);
      members[QString::fromStdString(member.email).toLower()] = member;
    }
    std::set<std::string> granted;
    for (const auto& grant : grants) granted.insert(grant.userId);
    // Stored only after both requests succeeded, so the two are set together or left as they were.
    form->members = std::move(members);
    form->granted = std::move(granted);
  } catch (const std::exception&) {
    if (form->alert) form->alert->showFailure(roomGrantErrorText(std::current_exception()));
  }
  form->loading = false;
}

void showInviteBody(const RoomGrantFormPtr& form) {
  // A null layout means the dialog is gone; a picker already present means the body was built, and
  // building it again would drop the user's input.
  if (!form->inviteLayout || form->picker) return;
  while (auto* item = form->inviteLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* label = new QLabel(QStringLiteral("Enter email address"));
  setTextStyle(label, "label");
  form->inviteLayout->addWidget(label);
  QStringList suggestions;
  for (const auto& [folded, member] : form->members.value_or(InviteMembers{})) {
    suggestions << QString::fromStdString(member.email);
  }
  form->picker = new InviteEmailPicker(suggestions, [weak = std::weak_ptr<RoomGrantForm>(form)](const QStringList& chosen) {
    if (auto form = weak.lock()) {
      form->selected = chosen;
      updateNonMemberWarning(form);
    }
  });
  QObject::connect(form->picker->picker()->input(), &QLineEdit::textChanged, form->picker,
                   [weak = std::weak_ptr<RoomGrantForm>(form)] {
                     if (auto form = weak.lock()) updateNonMemberWarning(form);
                   });
  form->inviteLayout->addWidget(form->picker);
  form->warning = new InlineAlert(InlineAlert::Variant::primary, {}, {}, icons::kCircleAlert);
  form->warning->setObjectName(QStringLiteral("NonMemberWarning"));
  form->warning->hide();
  form->inviteLayout->addWidget(form->warning);
}

// "Continue" (true) or "Cancel" (false) for addresses outside the project.
async::Future<bool> confirmNonMembers(QWidget* context, const QStringList& nonMembers) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NonMemberConfirmation"));
  QStringList escaped;
  // The label renders rich text, so an address holding "<" or "&" must be escaped to appear as
  // typed.
  for (const auto& address : nonMembers) escaped << address.toHtmlEscaped();
  const QString bold = "<b>" + escaped.join(QStringLiteral(", ")) + "</b>";
  QString text;
  if (nonMembers.size() == 1) {
    dialog->setTitle(QStringLiteral("User is not in project"));
    text = "The user with email " + bold +
           " does not have access to the project. Only users who are already part of the project can be added to "
           "rooms. Please ask a project admin to add this user to the project first.";
  } else {
    dialog->setTitle(QStringLiteral("Users are not in project"));
    text = "The following users with emails " + bold +
           " do not have access to the project. Only users who are already part of the project can be added to "
           "rooms. Please ask a project admin to add these users to the project first.";
  }
  auto* body = new QLabel(text);
  body->setObjectName(QStringLiteral("NonMemberText"));
  body->setTextFormat(Qt::RichText);
  body->setWordWrap(true);
  dialog->setBody(body);
  dialog->setExtent(480);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Continue"), "primary", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

// The members among `addresses` (and the signed-in user), each looked up by
// the listing's filter; exact e-mail matches only.
async::Task<InviteMembers> lookUpMembers(Tandrel client, std::string projectId, QStringList addresses) {
  std::vector<async::Future<ProjectMemberPage>> lookups;
  for (const auto& address : addresses) lookups.push_back(client.getUsersInProjectPage(projectId, 100, 0, address.toStdString()));
  // The requests are started together; pages[i] belongs to addresses[i], which is how each reply
  // is matched to its address. Keys are lower-cased, as inviteNonMembers and planInvite expect.
  const auto pages = co_await async::whenAll(std::move(lookups));
  InviteMembers found;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const auto& user : pages[i].members) {
      const auto member = InviteProjectUser::fromMember(user);
      if (QString::fromStdString(member.email).toLower() == addresses[int(i)].toLower()) {
        found[addresses[int(i)].toLower()] = member;
      }
    }
  }
  co_return found;
}

QString signedInEmail() {
  const auto& user = auth::TandrelAuth::current().user();
  if (!user || !user->is_object()) return {};
  return memberText(*user, "email");
}

// Runs one save from click to close. A std::exception from any step inside the try ends in the
// alert and the dialog stays open for another attempt; success closes it with true.
async::Task<void> saveRoomGrantDialog(RoomGrantFormPtr form, Tandrel client, std::string projectId,
                                      std::optional<std::string> userId, std::optional<Room> room) {
  if (form->saving || !form->editor || !form->editor->scope()) co_return;
  // Copied before the first wait: the editor may change or vanish while requests run, and all
  // grants of one save must carry the same scope.
  const ApiScope permissions = *form->editor->scope();
  form->alert->clear();
  setRoomGrantSaving(form, true);
  try {
    if (!room) {
      if (!userId) throw PlainException("User is required.");
      const std::string name = form->roomName ? form->roomName->text().trimmed().toStdString() : std::string();
      if (name.empty()) throw PlainException("Room name is required.");
      const Room made = co_await client.createRoom(projectId, name, true);
      co_await client.createRoomGrant(projectId, made.id, *userId, permissions);
    } else {
      // A load that failed, or has not finished, is repeated here. loadInviteData does not pass
      // its failure on, so the next check is what stops the save.
      if (!form->members || !form->granted) co_await loadInviteData(form, client, projectId, room->name);
      if (!form->members || !form->granted) throw PlainException("Unable to load room and project users.");
      const QStringList addresses = inviteAddresses(form->selected, form->typed());
      if (addresses.isEmpty()) throw PlainException("Enter at least one email address.");
      QStringList lookups = addresses;
      const QString selfEmail = signedInEmail();
      // The user's own address is looked up only to learn whether they are an administrator;
      // planInvite still gets just the entered `addresses`.
      if (!selfEmail.isEmpty()) lookups << selfEmail;
      InviteMembers members = co_await lookUpMembers(client, projectId, lookups);
      // Closed during the lookups: stop before anyone is added or granted anything.
      if (!form->dialog) co_return;
      const auto selfId = signedInProfileId();
      bool administrator = false;
      for (const auto& [folded, member] : members) {
        // Matched by profile id. When no record matches, the user counts as a non-administrator,
        // the narrower case.
        if (selfId && member.id == *selfId) administrator = member.isAdmin;
      }
      std::set<std::string> granted = *form->granted;
      const InvitePlan plan = planInvite(addresses, members, granted, administrator);
      // Only a non-administrator is asked, since an administrator's plan adds these people to the
      // project. "Continue" goes on with the members alone: planInvite left the others out of
      // `grant`.
      if (!plan.nonMembers.isEmpty() && !administrator) {
        const bool go = co_await confirmNonMembers(form->dialog, plan.nonMembers);
        if (!go) {
          if (form->dialog) setRoomGrantSaving(form, false);
          co_return;
        }
      }
      const QUrl redirect = inviteRedirectUrl();
      std::vector<async::Future<void>> additions;
      for (const auto& address : plan.addToProject) {
        additions.push_back(client.addUserToProjectByEmail(projectId, address.toStdString(), redirect)
                                .then([](const Json&) {}));
      }
      // Additions are awaited before the first grant starts, since rooms take only people who are
      // already in the project.
      co_await settleAll(std::move(additions));
      std::vector<async::Future<void>> grants;
      for (const auto& address : plan.grant) {
        grants.push_back(client.createRoomGrantByEmail(projectId, room->id, address.toStdString(), permissions, redirect));
      }
      co_await settleAll(std::move(grants));
    }
    if (form->dialog) form->dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (form->alert) form->alert->showFailure(roomGrantErrorText(std::current_exception()));
  }
  if (form->dialog) setRoomGrantSaving(form, false);
}

}  // namespace

InviteProjectUser InviteProjectUser::fromMember(const ProjectMember& member) {
  return {memberText(member, "id").toStdString(), memberText(member, "email").toStdString(),
          memberFlagSet(member, "is_admin")};
}

// Collects the entered addresses, trimmed, without exact repeats, chips first. Typed text must
// pass the e-mail check, so a half-written address is ignored rather than invited; chips are taken
// as they come.
QStringList inviteAddresses(const QStringList& chips, const QString& typed) {
  QStringList addresses;
  for (const auto& chip : chips) {
    const QString address = chip.trimmed();
    if (!address.isEmpty() && !addresses.contains(address)) addresses << address;
  }
  const QString text = typed.trimmed();
  if (matchesEmailRegex(text) && !addresses.contains(text)) addresses << text;
  return addresses;
}

QStringList inviteNonMembers(const QStringList& addresses, const InviteMembers& members) {
  QStringList outside;
  for (const auto& address : addresses) {
    if (!members.count(address.toLower())) outside << address;
  }
  return outside;
}

InvitePlan planInvite(const QStringList& addresses, const InviteMembers& members, const std::set<std::string>& granted,
                      bool administrator) {
  InvitePlan plan;
  plan.nonMembers = inviteNonMembers(addresses, members);
  if (administrator) plan.addToProject = plan.nonMembers;
  for (const auto& address : addresses) {
    const auto member = members.find(address.toLower());
    if (member == members.end() && !administrator) continue;
    if (member != members.end() && granted.count(member->second.id)) continue;
    plan.grant << address;
  }
  return plan;
}

QString nonMemberWarning(const QStringList& nonMembers) {
  if (nonMembers.isEmpty()) return {};
  return "The following email addresses (" + nonMembers.join(QStringLiteral(", ")) +
         ") are not project members. Adding them to the room will add them as members to the project.";
}

namespace {

// Holds the dialog at its size rule while its window resizes: the width as
// the dialog's extent, the height through its body (never under 415).
class AddRoomGrantDialogSizer final : public QObject {
public:
  // Parented to the dialog, so the filter goes away with it. The first apply covers the time
  // before any resize.
  AddRoomGrantDialogSizer(Dialog* dialog, QWidget* body, QWidget* window)
      : QObject(dialog), dialog_(dialog), body_(body), window_(window) {
    window->installEventFilter(this);
    apply();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
  }

private:
  void apply() {
    if (!window_ || !body_) return;
    const QSize size = addRoomGrantDialogSize(window_->size());
    dialog_->setExtent(size.width());
    // What the title, description and actions take at that width.
    body_->setFixedHeight(kAddRoomGrantBodyHeight);
    const int width = std::min(size.width(), window_->width() - 32);
    const int total = dialog_->hasHeightForWidth() ? dialog_->heightForWidth(width) : dialog_->sizeHint().height();
    // The body is at 415 here, so the rest is what surrounds it. A total of 555 gives 140; a
    // target height of 600 then leaves the body 460, while a target of 400 would leave 260 and is
    // raised to 415.
    const int chrome = total - kAddRoomGrantBodyHeight;
    body_->setFixedHeight(std::max(kAddRoomGrantBodyHeight, size.height() - chrome));
  }

  static constexpr int kAddRoomGrantBodyHeight = 415;
  Dialog* dialog_;
  QPointer<QWidget> body_;
  QPointer<QWidget> window_;
};

void keepAddRoomGrantDialogSize(Dialog* dialog, QWidget* body) {
  // Without a parent, window() would be the dialog itself, which would then be sized after its own
  // size; no sizer is made in that case.
  if (QWidget* window = dialog->parentWidget() ? dialog->window() : nullptr) {
    new AddRoomGrantDialogSizer(dialog, body, window);
  }
}

}  // namespace

// Narrow areas are filled whole. Otherwise the width is 512 and the height follows the area up to
// 600: 650 gives 550, 700 gives 600, 900 stays at 600.
QSize addRoomGrantDialogSize(const QSize& area) {
  if (area.width() < kAddRoomGrantFullWidthBelow) return area;
  return {512, area.height() <= 700 ? area.height() - 100 : 600};
}

// `room` picks the form: given, the dialog invites to it and `userId` is not used; absent,
// `userId` must be set or saving fails with "User is required.". The dialog finishes with true
// after a save and with false after Cancel.
async::Future<QVariant> showAddRoomGrantDialog(QWidget* context, const QString& projectId,
                                               const std::optional<std::string>& userId,
                                               const std::optional<Room>& room, Tandrel client) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddRoomGrantDialog"));
  const bool invite = room.has_value();
  dialog->setTitle(invite ? QStringLiteral("Invite user") : QStringLiteral("Add Room Grant"));
  dialog->setDescription(invite ? QStringLiteral("Invite someone by email to join this room.")
                                : QStringLiteral("Grant this user access to a room."));
  auto form = std::make_shared<RoomGrantForm>();
  form->dialog = dialog;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (invite) {
    auto* area = new QWidget;
    form->inviteLayout = new QVBoxLayout(area);
    form->inviteLayout->setContentsMargins(0, 0, 0, 0);
    form->inviteLayout->addWidget(new CenteredProgress);
    column->addWidget(area);
  } else {
    auto* label = new QLabel(QStringLiteral("Room name"));
    setTextStyle(label, "label");
    column->addWidget(label);
    form->roomName = new QLineEdit;
    form->roomName->setObjectName(QStringLiteral("GrantRoomName"));
    label->setBuddy(form->roomName);
    column->addWidget(form->roomName);
  }
  form->editor = new PermissionsEditor({ApiScope::userDefault(), {}, false, 220});
  column->addWidget(form->editor);
  column->addStretch();
  form->alert = new FormFailureAlert;
  column->addWidget(form->alert);
  dialog->setBody(body);
  form->cancel = dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  // No handler here: the connection below starts the save, and the save itself closes the dialog
  // once it succeeds.
  form->save = dialog->addAction(QStringLiteral("Save"), "primary", {});
  // Passes the current saving flag, so that an edit during a save cannot enable the buttons again.
  form->editor->setOnChanged([weak = std::weak_ptr<RoomGrantForm>(form)](const std::optional<ApiScope>&) {
    if (auto form = weak.lock()) setRoomGrantSaving(form, form->saving);
  });
  // This capture is the strong reference that keeps the form alive while the dialog is open; the
  // editor and picker hold it weakly.
  QObject::connect(form->save, &QPushButton::clicked, dialog,
                   [form, client, project = projectId.toStdString(), userId, room] {
                     saveRoomGrantDialog(form, client, project, userId, room).ignore();
                   });
  auto opened = dialog->open();
  keepAddRoomGrantDialogSize(dialog, body);
  if (form->roomName) form->roomName->setFocus();
  if (invite) {
    // loadInviteData also finishes normally after a failed request, so the picker replaces the
    // spinner either way.
    loadInviteData(form, client, projectId.toStdString(), room->name).then(dialog, [form] { showInviteBody(form); });
  }
  return opened;
}

}  // namespace tandrel::studio
