/*
 * Lists the agents that hold a grant on one room and lets the user add, edit and delete those
 * grants. The tab collects the agents already granted and hands them to the add dialog, which
 * offers the remaining ones. The dialog's widgets, its agent listing and the sending coroutine
 * share one form object: the listing fills the offered agents, the selection callback the chosen
 * names, and Add resolves both into one request per agent. A true answer from the dialog, or the
 * callback given to a row's actions, reloads the list.
 */
#include "tandrel_studio/accounts/agent_room_grants.h"

#include "components/forms/multi_select_autocomplete.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/grant_columns.h"
#include "tandrel_studio/accounts/grant_edit_sheet.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/settle_all.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace tandrel::studio {
namespace {

// The add dialog's state, owned by the dialog.
struct AgentGrantForm {
  // The form can outlive the dialog, because a running request holds it too. These pointers turn
  // null when their widgets are deleted, so they are checked again after each wait.
  QPointer<Dialog> dialog;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> add;
  QPointer<QLineEdit> input;
  QPointer<PermissionsEditor> editor;
  // The agents without a grant on the room; names chosen or typed are resolved against this list
  // alone.
  std::vector<ManagedAgent> offered;
  QStringList selected;
  // Set while requests run: it stops a second send and keeps a permission change from enabling Add
  // again.
  bool submitting = false;
};

// The arguments are taken by value because the coroutine goes on after its caller has returned;
// its frame then keeps the form, client and ids alive.
async::Task<void> addAgentRoomGrants(std::shared_ptr<AgentGrantForm> form, Tandrel client, std::string projectId,
                                     std::string roomId) {
  if (form->submitting || !form->editor || !form->editor->scope()) co_return;
  const AgentRoomGrant permissions = AgentRoomGrant::fromApiScope(*form->editor->scope());
  form->alert->clear();
  // Set before the first wait, so another click during the requests returns at the check above.
  form->submitting = true;
  form->add->setEnabled(false);
  setGrantButtonBusy(form->add, true);
  try {
    // Names are resolved before any request is made, so an empty choice or an unknown name sends
    // nothing and ends up in the alert. The input is null until agents are listed, which counts as
    // no typed text.
    const auto agents = chosenAgents(form->offered, form->selected, form->input ? form->input->text() : QString());
    std::vector<async::Future<void>> requests;
    for (const auto& agent : agents) requests.push_back(client.createAgentRoomGrant(projectId, agent.id, roomId, permissions));
    co_await settleAll(std::move(requests));
    // The dialog may have been closed during the wait.
    if (form->dialog) form->dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (form->alert) form->alert->showFailure(failureText(std::current_exception()));
  }
  // Reached after a failure. With the dialog gone there is no button left to restore; otherwise it
  // stays open for another try.
  if (!form->dialog) co_return;
  form->submitting = false;
  // The permissions may have been edited meanwhile, so the button follows the editor's present
  // scope, not its state before sending.
  form->add->setEnabled(form->editor && form->editor->scope().has_value());
  setGrantButtonBusy(form->add, false);
}

}  // namespace

// Resolves names to agents in the order chosen, with typed text last. With "a" and "b" offered,
// the selection "b", "b" and the typed " a " give b, then a. The match is exact, including letter
// case.
std::vector<ManagedAgent> chosenAgents(const std::vector<ManagedAgent>& offered, const QStringList& selected,
                                       const QString& typed) {
  std::map<QString, ManagedAgent> byName;
  for (const auto& agent : offered) byName.insert_or_assign(QString::fromStdString(agent.name), agent);
  QStringList names;
  for (const auto& name : selected) {
    if (!names.contains(name)) names << name;
  }
  const QString text = typed.trimmed();
  if (!text.isEmpty() && !names.contains(text)) names << text;
  if (names.isEmpty()) throw PlainException("Select at least one agent.");
  std::vector<ManagedAgent> agents;
  for (const auto& name : names) {
    const auto it = byName.find(name);
    // One unknown name fails the whole call, so the caller gets either all the agents or none.
    if (it == byName.end()) throw PlainException("Unknown agent: " + name.toStdString());
    agents.push_back(it->second);
  }
  return agents;
}

async::Future<bool> SelectAgentsController::validate(const QString& value) {
  // Accepts only a complete offered name in its exact letter case, although the search below
  // ignores case.
  return async::Future<bool>::value(offered_.contains(value));
}

SelectAgents::SelectAgents(QStringList names, std::function<void(const QStringList&)> onChanged, QLineEdit* input,
                           QWidget* parent)
    : QWidget(parent), names_(names), controller_(names) {
  MultiSelectParams params;
  // The search holds its own copy of the names and answers at once. The query "OP" finds "Ops" and
  // "Shop"; an empty query finds every name.
  params.search = [names](const QString& query) {
    const QString folded = query.toLower();
    QStringList found;
    for (const auto& name : names) {
      if (folded.isEmpty() || name.toLower().contains(folded)) found << name;
    }
    return async::Future<QStringList>::value(found);
  };
  params.onChanged = std::move(onChanged);
  params.placeholder = QStringLiteral("Type an agent name");
  autocomplete_ = new MultiSelectAutocomplete(std::move(params), controller_, input);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(autocomplete_);
}

// Members are destroyed before the QWidget base deletes its children. Without this line the
// autocomplete would outlive the `controller_` it was given.
SelectAgents::~SelectAgents() { delete autocomplete_; }

EditAgentRoomGrants::EditAgentRoomGrants(QString projectId, Room room, Tandrel client, QWidget* parent)
    : QWidget(parent), projectId_(std::move(projectId)), room_(std::move(room)), client_(std::move(client)) {
  setObjectName(QStringLiteral("EditAgentRoomGrants"));
  // The listing asks by room name, while creating, updating and deleting a grant use the room's
  // id.
  auto load = [client = client_, project = projectId_.toStdString(), room = room_.name] {
    return client.listAgentRoomGrantsByRoom(project, room);
  };
  auto columns = [this] {
    return grantColumns<ProjectAgentRoomGrant>(
        QStringLiteral("Agent"),
        [](const ProjectAgentRoomGrant& grant) -> QWidget* {
          return new ElidedLabel(QString::fromStdString(grant.agent.name));
        },
        [](const ProjectAgentRoomGrant& grant) -> ApiScope { return grant.permissions; },
        [this](const ProjectAgentRoomGrant& grant) {
          return agentRoomGrantActions(projectId_, room_, grant, client_,
                                       [guard = QPointer<EditAgentRoomGrants>(this)] {
                                         // An edit or deletion may finish after this widget is
                                         // gone; the guard then makes the reload do nothing.
                                         if (guard) guard->reload();
                                       });
        });
  };
  list_ = new EmbeddedAdminList<ProjectAgentRoomGrant>(std::move(load), std::move(columns),
                                                       QStringLiteral("No agents have access to this room"));
  list_->setActions([this]() -> std::vector<QWidget*> {
    // The button is made once and handed over again at later rebuilds; a new one is made only when
    // `add_` is null.
    if (!add_) {
      add_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Grant"));
      setButtonVariant(add_, "secondary");
      connect(add_, &QPushButton::clicked, this, [this] { openAdd(); });
    }
    return {add_};
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
}

void EditAgentRoomGrants::openAdd() {
  std::set<std::string> granted;
  // Until rows have arrived the set stays empty, and the dialog then leaves out no agent.
  if (list_->rows().value()) {
    for (const auto& grant : *list_->rows().value()) granted.insert(grant.agent.id);
  }
  showAddAgentRoomGrantDialog(this, projectId_, room_, client_, std::move(granted))
      .then(this, [this](const QVariant& answer) {
        // An empty QVariant converts to false, so only an answer of true costs a reload.
        if (answer.toBool()) reload();
      });
}

QWidget* agentRoomGrantActions(const QString& projectId, const Room& room, const ProjectAgentRoomGrant& grant,
                               Tandrel client, std::function<void()> reload) {
  // The callbacks hold copies of the grant's data, since they run long after this call. For room
  // "lobby" and agent "helper" the question reads: Remove access to room "lobby" for helper?
  return grantRowActions(
      [projectId, room, grant, client, reload](QWidget* context) {
        showEditAgentRoomGrantSheet(context, projectId, room, grant, client, reload).ignore();
      },
      {QStringLiteral("Delete Grant"), "Remove access to room \"" + QString::fromStdString(room.name) + "\" for " +
                                           QString::fromStdString(grant.agent.name) + "?"},
      [client, project = projectId.toStdString(), agent = grant.agent.id, roomId = room.id] {
        return client.deleteAgentRoomGrant(project, agent, roomId);
      },
      reload);
}

async::Future<QVariant> showEditAgentRoomGrantSheet(QWidget* context, const QString& projectId, const Room& room,
                                                    const ProjectAgentRoomGrant& grant, Tandrel client,
                                                    std::function<void()> reload) {
  return showGrantEditSheet(
      context,
      {QStringLiteral("EditAgentRoomGrantSheet"), QStringLiteral("Edit Agent Grant"), QStringLiteral("Agent"),
       QString::fromStdString(grant.agent.name), QStringLiteral("GrantAgentName")},
      grant.permissions,
      [client, project = projectId.toStdString(), agentId = grant.agent.id, roomId = room.id](const ApiScope& scope) {
        // The edited scope replaces the permissions of the same agent and room; neither can be
        // changed here.
        return client.updateAgentRoomGrant(project, agentId, roomId, AgentRoomGrant::fromApiScope(scope));
      },
      std::move(reload));
}

async::Future<QVariant> showAddAgentRoomGrantDialog(QWidget* context, const QString& projectId, const Room& room,
                                                    Tandrel client, std::set<std::string> granted) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddAgentRoomGrantDialog"));
  dialog->setTitle(QStringLiteral("Add Agent Grant"));
  dialog->setExtent(560);
  auto form = std::make_shared<AgentGrantForm>();
  form->dialog = dialog;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  form->alert = new FormFailureAlert;
  column->addWidget(form->alert);
  // The listing has an area of its own, so its result appears where the progress stood, above the
  // permissions.
  auto* agentsArea = new QWidget;
  agentsArea->setObjectName(QStringLiteral("AgentListing"));
  auto* agentsLayout = new QVBoxLayout(agentsArea);
  agentsLayout->setContentsMargins(0, 0, 0, 0);
  auto* progress = new CenteredProgress;
  progress->setFixedHeight(72);
  agentsLayout->addWidget(progress);
  column->addWidget(agentsArea);
  form->editor = new PermissionsEditor({ApiScope::agentDefault(), {}, false, 220});
  column->addWidget(form->editor);
  dialog->setBody(body);
  form->add = dialog->addAction(QStringLiteral("Add"), "primary", {});
  // Add needs a scope the editor can read and no request under way.
  form->editor->setOnChanged([form](const std::optional<ApiScope>& scope) {
    if (form->add) form->add->setEnabled(scope.has_value() && !form->submitting);
  });
  // The dialog is the connection's context, so the handler goes with it. The coroutine reports its
  // own failures in the alert, which is why its future can be ignored.
  QObject::connect(form->add, &QPushButton::clicked, dialog,
                   [form, client, project = projectId.toStdString(), roomId = room.id] {
                     addAgentRoomGrants(form, client, project, roomId).ignore();
                   });
  client.listAgents(projectId.toStdString())
      .then(
          agentsArea,
          [form, agentsArea, agentsLayout, progress, granted = std::move(granted)](const std::vector<ManagedAgent>& agents) {
            delete progress;
            QStringList names;
            for (const auto& agent : agents) {
              // Skipping here keeps `offered` and `names` in step; typing the name of an agent
              // already granted therefore fails as unknown.
              if (granted.count(agent.id)) continue;
              form->offered.push_back(agent);
              names << QString::fromStdString(agent.name);
            }
            // No input is made in this case, so pressing Add ends in "Select at least one agent."
            if (names.isEmpty()) {
              auto* none = new Alert(Alert::Variant::primary, QStringLiteral("No agents available"));
              none->fillWidth();
              agentsLayout->addWidget(none);
              return;
            }
            // The form keeps the field so that Add can also read a name still being typed, not yet
            // among the chosen ones.
            form->input = new QLineEdit;
            agentsLayout->addWidget(new SelectAgents(
                names, [form](const QStringList& chosen) { form->selected = chosen; }, form->input, agentsArea));
          },
          [agentsLayout, progress](const std::exception_ptr& failure) {
            delete progress;
            auto* alert = new Alert(Alert::Variant::destructive, "Unable to load agents: " + failureText(failure));
            alert->fillWidth();
            agentsLayout->addWidget(alert);
          });
  return dialog->open();
}

}  // namespace tandrel::studio
