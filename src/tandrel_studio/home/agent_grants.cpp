/*
 * Lists the members who have access to one agent and lets grants be added, changed and removed.
 * EditAgentGrants loads the members through a Resource, and rebuild() shows its loading, failed or
 * ready state by switching between three widgets. A row's menu opens the edit sheet or the delete
 * confirmation, whose coroutine calls the client and then onChanged, which for these rows reloads
 * the list; the add dialog reports through its result instead. Changes are not applied to the list
 * locally: it is loaded again from the server. Members stay plain JSON, read through small helpers
 * that put up with absent fields.
 */
#include "tandrel_studio/home/agent_grants.h"

#include "components/forms/controlled_form.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

// A missing key and a value of another type both give an empty string: {"id": 7} yields "", not
// "7".
QString grantText(const Json& member, const char* key) {
  const auto it = member.find(key);
  return it != member.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

void setGrantButtonBusy(QPushButton* button, bool busy, int pixels) {
  if (!button) return;
  // The enabled state doubles as the lock against a second call: the click handlers return early
  // when their button is disabled.
  button->setEnabled(!busy);
  button->setIconSize(QSize(pixels, pixels));
  button->setIcon(busy ? glyphIcon(icons::kLoaderCircle) : QIcon());
}

// `name` becomes the widget's object name, which tells the sheet's alert from the add dialog's.
// The alert stays hidden until showGrantError gives it a text.
InlineAlert* grantErrorAlert(const char* name) {
  auto* alert = new InlineAlert(InlineAlert::Variant::destructive, {}, {}, icons::kCircleAlert);
  alert->setObjectName(QString::fromLatin1(name));
  alert->hide();
  return alert;
}

void showGrantError(InlineAlert* alert, const QString& text) {
  // Callers pass a QPointer, which turns into null when the alert was destroyed during the server
  // call.
  if (!alert) return;
  alert->setTitle(text);
  alert->show();
}

QLabel* grantCaption(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "label");
  return label;
}

async::Task<void> deleteGrant(QPointer<Dialog> dialog, QPointer<QPushButton> cancel, QPointer<QPushButton> remove,
                              Tandrel client, QString projectId, std::string agentId, std::string userId,
                              std::function<void()> onChanged) {
  // Both buttons are off while the call runs, so the question cannot be cancelled or confirmed a
  // second time in the meantime.
  if (cancel) cancel->setEnabled(false);
  if (remove) remove->setEnabled(false);
  try {
    co_await client.deleteAgentGrant(projectId.toStdString(), agentId, userId);
    if (dialog && dialog->isOpen()) {
      dialog->finish(true);
      if (onChanged) onChanged();
    }
    // A success leaves the buttons disabled; the lines after the catch block are reached only when
    // the call failed.
    co_return;
  } catch (const std::exception&) {
    if (dialog && dialog->isOpen()) {
      // The failure gets a dialog of its own on top of the confirmation, which stays open beneath
      // it so that the deletion can be tried again.
      auto* failed = new Dialog(dialog);
      failed->setObjectName(QStringLiteral("DeleteGrantFailed"));
      failed->setTitle(QStringLiteral("Delete Failed"));
      auto* text = new QLabel(QString::fromStdString(failureTextForm(std::current_exception())));
      // A QLabel guesses by default whether its text is rich text. Plain text shows any angle
      // brackets in the failure message as they are, and the selection flag below lets the message
      // be copied.
      text->setTextFormat(Qt::PlainText);
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      failed->setBody(text);
      failed->open().ignore();
    }
  }
  if (cancel) cancel->setEnabled(true);
  if (remove) remove->setEnabled(true);
}

void confirmDeleteGrant(QWidget* context, const QString& projectId, const ManagedAgent& agent, const Json& member,
                        Tandrel client, std::function<void()> onChanged) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DeleteGrantDialog"));
  dialog->setTitle(QStringLiteral("Delete Grant"));
  dialog->setDescription("Remove access to agent \"" + QString::fromStdString(agent.name) + "\" for " +
                         agentMemberLabel(member) + "?");
  auto* cancel = dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  auto* remove = dialog->addAction(QStringLiteral("Delete"), "destructive", {});
  // The handler keeps copies of the agent's id and the member's user id, because `agent` and
  // `member` are references that may end before the click.
  QObject::connect(remove, &QPushButton::clicked, dialog,
                   [dialog, cancel = QPointer<QPushButton>(cancel), remove = QPointer<QPushButton>(remove), client,
                    projectId, agentId = agent.id, userId = agentMemberUserId(member), onChanged] {
                     if (!remove->isEnabled()) return;
                     deleteGrant(dialog, cancel, remove, client, projectId, agentId, userId, onChanged).ignore();
                   });
  dialog->open().ignore();
}

// `buttons` must not be empty, and its last entry must be the save button: back() is read without
// a test and is the one that shows the loader. The others are just disabled.
async::Task<void> saveGrant(QPointer<Dialog> sheet, QPointer<QCheckBox> admin, QPointer<InlineAlert> alert,
                            std::vector<QPointer<QPushButton>> buttons, Tandrel client, QString projectId,
                            std::string agentId, std::string userId, std::function<void()> onChanged) {
  if (alert) alert->hide();
  for (auto& button : buttons) {
    if (button) button->setEnabled(false);
  }
  setGrantButtonBusy(buttons.back(), true, 14);
  try {
    // An unticked box saves a grant with admin false, which leaves the user a plain member. It
    // does not take the grant away; that is deleteGrant's work.
    const ManagedAgentGrant grant{admin && admin->isChecked()};
    co_await client.updateAgentGrant(projectId.toStdString(), agentId, userId, grant);
    // Called before the sheet is looked at, because the server has taken the change even if the
    // user closed the sheet in the meantime.
    if (onChanged) onChanged();
    if (sheet && sheet->isOpen()) sheet->finish(true);
  } catch (const std::exception&) {
    if (sheet && sheet->isOpen()) showGrantError(alert, QString::fromStdString(failureTextForm(std::current_exception())));
  }
  // With the sheet closed, whether by finish(true) or by the user, there are no buttons to
  // restore. Past this point the save has failed and the sheet is made ready for another try.
  if (!sheet || !sheet->isOpen()) co_return;
  for (auto& button : buttons) {
    if (button) button->setEnabled(true);
  }
  setGrantButtonBusy(buttons.back(), false, 14);
}

async::Task<void> addGrant(QPointer<Dialog> dialog, QPointer<ControlledForm> form, QPointer<QPushButton> add,
                           QPointer<InlineAlert> alert, Tandrel client, QString projectId, std::string agentId) {
  if (!form) co_return;
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  // Copied out before the co_await, because `fields` refers into the form, which may be destroyed
  // while the call runs.
  const Json email = valueAtPath(fields.value(), QStringLiteral("email"), QStringLiteral("."));
  setGrantButtonBusy(add, true, 16);
  if (alert) alert->hide();
  try {
    // Named first: a conditional's temporary inside co_await is destroyed twice by g++ 12.
    const std::string address = email.is_string() ? email.get<std::string>() : std::string();
    co_await client.createAgentGrantByEmail(projectId.toStdString(), agentId, address);
    // The true result is what makes EditAgentGrants reload its list, as this dialog takes no
    // onChanged callback.
    if (dialog && dialog->isOpen()) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog && dialog->isOpen()) showGrantError(alert, QString::fromStdString(failureTextForm(std::current_exception())));
  }
  // Restores the button after a failure; after a success the dialog is no longer open and the
  // button is left as it is.
  if (dialog && dialog->isOpen()) setGrantButtonBusy(add, false, 16);
}

}  // namespace

// Falls back to the id when the email is missing or is not a string, and gives an empty text when
// there is no usable id either.
QString agentMemberLabel(const Json& member) {
  const auto email = member.find("email");
  if (email != member.end() && email->is_string()) return QString::fromStdString(email->get<std::string>());
  return grantText(member, "id");
}

// This id names the user in the update and delete calls; the email serves for display and for
// adding a grant.
std::string agentMemberUserId(const Json& member) { return grantText(member, "id").toStdString(); }

// Missing permissions, or permissions that are not an object, count as not admin, so such a member
// is listed as "Member".
bool agentMemberIsAdmin(const Json& member) {
  const auto it = member.find("permissions");
  return it != member.end() && it->is_object() && ManagedAgentGrant::fromJson(*it).admin;
}

EditAgentGrants::EditAgentGrants(QString projectId, ManagedAgent agent, Tandrel client, QWidget* parent)
    : QWidget(parent),
      projectId_(std::move(projectId)),
      agent_(std::move(agent)),
      client_(std::move(client)),
      progress_(new CenteredProgress),
      failure_(new CenteredText(QString())),
      content_(new QWidget),
      add_(new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Grant"))),
      list_(new StudioList<Json>) {
  // The child widgets were made without a parent. The two layouts below adopt them, so Qt deletes
  // them together with this widget.
  setObjectName(QStringLiteral("EditAgentGrants"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(progress_);
  layout->addWidget(failure_);
  layout->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  setButtonVariant(add_, "secondary");
  column->addWidget(add_, 0, Qt::AlignLeft);
  column->addWidget(list_, 1);
  connect(add_, &QPushButton::clicked, this, [this] {
    showAddAgentGrantDialog(this, projectId_, agent_, client_).then(this, [this](const QVariant& result) {
      // A dialog closed without adding anything gives a result that converts to false, and the
      // list is not loaded again.
      if (result.toBool()) reload();
    });
  });
  // The member list is asked for by the agent's name, whereas the calls that change a grant use
  // its id.
  members_ = std::make_unique<Resource<ProjectMembersPage>>(
      [this] { return client_.listAgentMembersByAgent(projectId_.toStdString(), agent_.name); });
  listening_ = members_->addListener([this] { rebuild(); });
  // Sets the first visibility without waiting for a change to be reported. It has to come after
  // members_ is created, since rebuild() reads it at once.
  rebuild();
}

EditAgentGrants::~EditAgentGrants() = default;

// The future can be dropped because the outcome, good or bad, is read from the Resource when its
// listener runs rebuild().
void EditAgentGrants::reload() { members_->refresh().ignore(); }

QWidget* EditAgentGrants::rowMenu(const Json& member) {
  // The callback is handed on to dialogs and running calls that may outlast this page, so it holds
  // a QPointer and does nothing once the page is gone.
  return agentGrantActions(projectId_, agent_, member, client_, [guard = QPointer<EditAgentGrants>(this)] {
    if (guard) guard->reload();
  });
}

void EditAgentGrants::rebuild() {
  progress_->setVisible(members_->isLoading());
  failure_->setVisible(members_->hasFailed());
  content_->setVisible(members_->isReady());
  if (members_->hasFailed()) failure_->setText(QString::fromStdString(failureTextForm(members_->error())));
  // During loading or after a failure the list keeps its former rows, hidden along with content_,
  // until there are new members to show.
  if (!members_->isReady()) return;
  StudioListParams<Json> params;
  params.items = members_->value()->users;
  params.emptyText = QStringLiteral("No users have access to this agent");
  // The list is a child of this widget and does not outlive it, so a plain `this` is enough here.
  params.onRefresh = [this] { reload(); };
  StudioListColumn<Json> user;
  user.header = QStringLiteral("User");
  user.cellBuilder = [](QWidget*, const Json& member) {
    QString text = grantText(member, "email");
    // An email that is missing, not a string or empty is replaced by the id, so the row still says
    // whose grant it is.
    if (text.isEmpty()) text = grantText(member, "id");
    return new ElidedLabel(text);
  };
  // The user column takes what the two fixed columns leave: 230 is 140 for the permissions plus 90
  // for the menu, and has to change with them. A list 800 wide gives it 570; one 200 wide would
  // give -30, which is raised to 0. With an unbounded width there is nothing to subtract from, so
  // no extent is given.
  user.width = [](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
    if (!std::isfinite(c.maxWidth)) return std::nullopt;
    return StudioListExtent::fixed(std::max(0.0, c.maxWidth - 230));
  };
  StudioListColumn<Json> permissions;
  permissions.header = QStringLiteral("Permissions");
  permissions.cellBuilder = [](QWidget*, const Json& member) {
    return new ElidedLabel(agentMemberIsAdmin(member) ? QStringLiteral("Admin") : QStringLiteral("Member"));
  };
  permissions.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(140);
  };
  StudioListColumn<Json> actions;
  actions.cellBuilder = [this](QWidget*, const Json& member) { return rowMenu(member); };
  actions.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(90);
  };
  actions.alignment = Qt::AlignRight | Qt::AlignVCenter;
  params.columns = {std::move(user), std::move(permissions), std::move(actions)};
  list_->setParams(std::move(params));
}

QWidget* agentGrantActions(const QString& projectId, const ManagedAgent& agent, const Json& member, Tandrel client,
                           std::function<void()> onChanged) {
  auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), {});
  // The menu button is the context for the dialogs it opens. A reload can replace the row and its
  // button, and then the guard is null and the action does nothing.
  QPointer<ShadMenuButton> guard(menu);
  MenuItems items;
  // Captured by value on purpose: the action runs long after this function has returned, when the
  // references to the agent and the member may no longer hold.
  items.push_back(MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [=] {
    if (guard) showEditAgentGrantSheet(guard, projectId, agent, member, client, onChanged).ignore();
  }));
  auto remove = MenuItem::action(QStringLiteral("Delete"), icons::kTrash, [=] {
    if (guard) confirmDeleteGrant(guard, projectId, agent, member, client, onChanged);
  });
  // Set before the item is moved into the list, since `remove` must not be used after that.
  remove.destructive = true;
  items.push_back(std::move(remove));
  menu->setItems(std::move(items));
  return menu;
}

async::Future<QVariant> showEditAgentGrantSheet(QWidget* context, const QString& projectId,
                                                const ManagedAgent& agent, const Json& member, Tandrel client,
                                                std::function<void()> onChanged) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("EditAgentGrantSheet"));
  sheet->setTitle(QStringLiteral("Edit Agent Grant"));
  sheet->setExtent(1000);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(grantCaption(QStringLiteral("User")));
  // Shown for reading only. The text is not read back on saving; the user is named by the id taken
  // from `member`.
  auto* user = new QLineEdit(agentMemberLabel(member));
  user->setObjectName(QStringLiteral("AgentGrantUser"));
  user->setReadOnly(true);
  column->addWidget(user);
  column->addSpacing(8);
  column->addWidget(grantCaption(QStringLiteral("Permissions")));
  auto* admin = new QCheckBox(QStringLiteral("Admin"));
  // Starts from the member's present permission, so saving without a change sends the same admin
  // value again.
  admin->setChecked(agentMemberIsAdmin(member));
  column->addWidget(admin);
  auto* alert = grantErrorAlert("AgentGrantError");
  column->addWidget(alert);
  column->addStretch(1);
  sheet->setBody(body);
  auto* close = sheet->addAction(QStringLiteral("Close"), "secondary", [sheet] { sheet->dismiss(); });
  auto* save = sheet->addAction(QStringLiteral("Save Changes"), "primary", {});
  // The order {close, save} matters, because saveGrant and the test in this handler both take the
  // last entry to be the save button.
  QObject::connect(save, &QPushButton::clicked, sheet,
                   [sheet, admin = QPointer<QCheckBox>(admin), alert = QPointer<InlineAlert>(alert),
                    buttons = std::vector<QPointer<QPushButton>>{close, save}, client, projectId, agentId = agent.id,
                    userId = agentMemberUserId(member), onChanged] {
                     if (!buttons.back() || !buttons.back()->isEnabled()) return;
                     saveGrant(sheet, admin, alert, buttons, client, projectId, agentId, userId, onChanged).ignore();
                   });
  return sheet->open();
}

async::Future<QVariant> showAddAgentGrantDialog(QWidget* context, const QString& projectId,
                                                const ManagedAgent& agent, Tandrel client) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddAgentGrantDialog"));
  dialog->setTitle(QStringLiteral("Add Agent Grant"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* alert = grantErrorAlert("AddAgentGrantError");
  column->addWidget(alert);
  auto* form = new ControlledForm([](QWidget*, FormController&, Form&) {
    auto* email = new TextFormField(QStringLiteral("email"), QStringLiteral("Email"));
    // A light check that stops obvious slips before a request is made: "ann" is refused and "ann@"
    // passes. Whatever the server then refuses is shown in the alert above the form.
    email->setValidator([](const Json& value) -> std::optional<QString> {
      if (value.is_string() && value.get<std::string>().find('@') != std::string::npos) return std::nullopt;
      return QStringLiteral("Enter an email address");
    });
    return email;
  });
  column->addWidget(form);
  dialog->setBody(body);
  auto* add = dialog->addAction(QStringLiteral("Add"), "primary", {});
  QObject::connect(add, &QPushButton::clicked, dialog,
                   [dialog, form = QPointer<ControlledForm>(form), add = QPointer<QPushButton>(add),
                    alert = QPointer<InlineAlert>(alert), client, projectId, agentId = agent.id] {
                     // Ignores a press that arrives while an earlier call is still running, as
                     // addGrant keeps the button disabled for that time.
                     if (!add || !add->isEnabled()) return;
                     addGrant(dialog, form, add, alert, client, projectId, agentId).ignore();
                   });
  // The result is true once addGrant has succeeded; a failed attempt leaves the dialog open and
  // the future pending.
  return dialog->open();
}

}  // namespace tandrel::studio
