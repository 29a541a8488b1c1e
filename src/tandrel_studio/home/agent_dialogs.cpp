/*
 * Builds the dialogs that create, edit and delete an agent, and runs the server call behind the
 * main button of each. The create and edit dialogs share a form builder and an
 * AgentSpecDialogState, which the form, the click handler and the running coroutine hold together:
 * the editor's callback stores a configuration there and the coroutine reads it back. A click
 * starts a coroutine that calls the client and finishes the dialog with true, or shows the failure
 * in the dialog's alert and leaves it open. The dialog can go away during a call, so the
 * coroutines hold QPointers and test them again after the co_await.
 */
#include "tandrel_studio/home/agent_dialogs.h"

#include "components/code_editor/code_editor.h"
#include "components/forms/controlled_form.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "core/errors.h"
#include "tandrel_studio/home/agent_spec.h"
#include "tandrel_studio/home/agent_spec_editor.h"
#include "tandrel_studio/home/room_fields.h"

#include <Qsci/qsciscintilla.h>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Wide enough for the editor's 900 px beside the dialog's padding.
constexpr int kAgentDialogWidth = 960;

// What a specification dialog keeps while it is shown.
struct AgentSpecDialogState {
  // Seeds the editor with the default or the agent's present configuration, and is then
  // overwritten by the editor's callback and by currentConfiguration().
  Json configuration;
  // The widgets belong to the dialog, while a running coroutine can keep this state longer, so
  // both pointers are weak. They are null until the form's builder has run, and null again once
  // the widgets are destroyed.
  QPointer<ManagedAgentSpecYamlEditor> editor;
  QPointer<InlineAlert> alert;

  void showError(const QString& text) {
    if (!alert) return;
    alert->setTitle(text);
    alert->show();
  }
  void clearError() {
    if (alert) alert->hide();
  }
  // The editor's map, or the last one kept when there is no editor.
  Json currentConfiguration() {
    // Callers keep this call inside their try block: if parseCurrent() throws, no request goes out
    // and the configuration kept before stays as it was.
    if (editor) configuration = editor->parseCurrent();
    return configuration;
  }
};

// Made without a parent; the layout it is added to gives it one. It stays hidden, and takes no
// room in the layout, until there is an error to show.
InlineAlert* agentDialogAlert() {
  auto* alert = new InlineAlert(InlineAlert::Variant::destructive, {});
  alert->setObjectName(QStringLiteral("AgentDialogError"));
  alert->hide();
  return alert;
}

// The form's content: the alert, the editor and, for a new agent, the grant
// check box.
ControlledForm* agentSpecForm(const std::shared_ptr<AgentSpecDialogState>& state, bool withGrant) {
  // The builder holds the state by shared_ptr, and the state points back to the widgets only
  // weakly, so the two do not keep each other alive.
  return new ControlledForm(
      [state, withGrant](QWidget*, FormController&, Form&) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        state->alert = agentDialogAlert();
        column->addWidget(state->alert);
        // The editor shows its own parse failure; the dialog's alert is for
        // what the dialog was refused.
        state->editor = new ManagedAgentSpecYamlEditor(
            state->configuration, [state](const Json& configuration) { state->configuration = configuration; },
            [](std::exception_ptr) {});
        column->addWidget(state->editor, 1);
        // The name "grant" has to agree in three places: this field, the form's start value below,
        // which ticks the box, and the path that createAgent reads.
        if (withGrant) {
          column->addWidget(
              new CheckboxFormField(QStringLiteral("grant"), QStringLiteral("Add agent grant for current user")));
        }
        return content;
      },
      withGrant ? Json{{"grant", true}} : Json::object());
}

// The specification is what the dialog is for: typing goes there at once.
async::Future<QVariant> openWithEditorFocused(Dialog* dialog, const AgentSpecDialogState& state) {
  // Opened first, so that the focus moves to the editor once the dialog is up. Without an editor
  // control the dialog still opens, with the focus left alone.
  auto result = dialog->open();
  if (state.editor && state.editor->editor()->control()) state.editor->editor()->control()->setFocus();
  return result;
}

// Disabling the button is also the lock against a second call, since the Create and Delete
// handlers return early on a disabled button. An empty icon takes the loader away again.
void setAgentButtonBusy(QPushButton* button, bool busy, int pixels) {
  if (!button) return;
  button->setEnabled(!busy);
  button->setIconSize(QSize(pixels, pixels));
  button->setIcon(busy ? glyphIcon(icons::kLoaderCircle) : QIcon());
}

// The arguments are taken by value so that they live in the coroutine's frame. References to the
// click handler's captures would dangle if the dialog were destroyed during the call.
async::Task<void> createAgent(QPointer<Dialog> dialog, QPointer<ControlledForm> form, QPointer<QPushButton> button,
                              std::shared_ptr<AgentSpecDialogState> state, Tandrel client, QString projectId) {
  if (!form) co_return;
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  // Read before the co_await, because `fields` refers into the form and the form may be gone when
  // the coroutine resumes.
  const Json grant = valueAtPath(fields.value(), QStringLiteral("grant"), QStringLiteral("."));
  setAgentButtonBusy(button, true, 16);
  state->clearError();
  try {
    // managedAgentName is called just for its check: the name is dropped, and an exception from it
    // skips the request and is shown like a server failure.
    const Json configuration = state->currentConfiguration();
    (void)managedAgentName(configuration);
    std::map<std::string, ManagedAgentGrant> permissions;
    // A ticked box gives a map with one entry, the signed-in user as admin. An unticked box, or a
    // value that is not a boolean, leaves the map empty; the type is tested first because
    // get<bool>() on another type would throw.
    if (grant.is_boolean() && grant.get<bool>()) permissions[signedInUserId()] = ManagedAgentGrant{true};
    co_await client.createAgent(projectId.toStdString(), configuration, permissions);
    if (form) form->controller().setEnabled(false);
    // The user may have closed the dialog while the call ran. The agent has been created all the
    // same, but there is nothing left to finish.
    if (dialog && dialog->isOpen()) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog && dialog->isOpen()) state->showError(roomDialogErrorText(std::current_exception()));
  }
  // Gives the button back for another try after a failure. After a success finish(true) has
  // already closed the dialog, so the test fails and the button is left alone.
  if (dialog && dialog->isOpen()) setAgentButtonBusy(button, false, 16);
}

// Takes the same path as createAgent, with the agent's id in place of the grant map.
async::Task<void> updateAgent(QPointer<Dialog> dialog, QPointer<ControlledForm> form,
                              std::shared_ptr<AgentSpecDialogState> state, Tandrel client, QString projectId,
                              std::string agentId) {
  if (!form) co_return;
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  try {
    const Json configuration = state->currentConfiguration();
    (void)managedAgentName(configuration);
    co_await client.updateAgent(projectId.toStdString(), agentId, configuration);
    if (form) form->controller().setEnabled(false);
    if (dialog && dialog->isOpen()) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog && dialog->isOpen()) state->showError(QString::fromStdString(failureTextForm(std::current_exception())));
  }
}

async::Task<void> deleteAgent(QPointer<Dialog> dialog, QPointer<InlineAlert> alert, QPointer<QPushButton> keep,
                              QPointer<QPushButton> remove, Tandrel client, QString projectId, std::string agentId) {
  // Both buttons are off during the call, so the question cannot be answered with "Don't Delete"
  // while the deletion is under way.
  if (keep) keep->setEnabled(false);
  setAgentButtonBusy(remove, true, 20);
  try {
    co_await client.deleteAgent(projectId.toStdString(), agentId);
    if (dialog && dialog->isOpen()) dialog->finish(true);
    // Returning here skips the lines that enable the buttons again; those are meant for the
    // failure path, where the user may retry or give up.
    co_return;
  } catch (const std::exception&) {
    if (alert) {
      alert->setTitle(QString::fromStdString(failureTextForm(std::current_exception())));
      alert->show();
    }
  }
  if (keep) keep->setEnabled(true);
  setAgentButtonBusy(remove, false, 20);
}

}  // namespace

async::Future<QVariant> showNewAgentDialog(QWidget* context, Tandrel client, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewAgentDialog"));
  // A press beside the dialog must not throw away a typed specification.
  dialog->setBarrierDismissible(false);
  dialog->setTitle(QStringLiteral("New Agent"));
  dialog->setExtent(kAgentDialogWidth);
  auto state = std::make_shared<AgentSpecDialogState>();
  state->configuration = defaultAgentConfiguration();
  auto* form = agentSpecForm(state, true);
  dialog->setBody(form);
  auto* create = dialog->addAction(QStringLiteral("Create"), "primary", {});
  // With the dialog as context the connection ends when the dialog is destroyed, so the raw
  // pointers are used only while it lives. They become QPointers on the way into createAgent.
  QObject::connect(create, &QPushButton::clicked, dialog, [dialog, form, create, state, client, projectId] {
    if (!create->isEnabled()) return;
    createAgent(dialog, form, create, state, client, projectId).ignore();
  });
  return openWithEditorFocused(dialog, *state);
}

async::Future<QVariant> showEditAgentDialog(QWidget* context, Tandrel client, const QString& projectId,
                                            const ManagedAgent& agent) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("EditAgentDialog"));
  dialog->setBarrierDismissible(false);
  dialog->setTitle(QStringLiteral("Edit Agent"));
  dialog->setExtent(kAgentDialogWidth);
  auto state = std::make_shared<AgentSpecDialogState>();
  // A configuration that is not a JSON object, such as null, opens as an empty map so that the
  // editor starts from an object.
  state->configuration = agent.configuration.is_object() ? agent.configuration : Json::object();
  auto* form = agentSpecForm(state, false);
  dialog->setBody(form);
  auto* ok = dialog->addAction(QStringLiteral("OK"), "primary", {});
  // The id is copied because `agent` is the caller's reference and need not last until the click.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, form, state, client, projectId, id = agent.id] {
    updateAgent(dialog, form, state, client, projectId, id).ignore();
  });
  return openWithEditorFocused(dialog, *state);
}

async::Future<QVariant> showDeleteAgentDialog(QWidget* context, Tandrel client, const QString& projectId,
                                              const ManagedAgent& agent) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DeleteAgentDialog"));
  dialog->setTitle("Are you sure you want to delete the agent " + QString::fromStdString(agent.name) + "?");
  dialog->setDescription(QStringLiteral("Deleting the agent cannot be undone."));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* alert = agentDialogAlert();
  column->addWidget(alert);
  dialog->setBody(body);
  auto* keep = dialog->addAction(QStringLiteral("Don't Delete"), "ghost", [dialog] { dialog->finish(false); });
  auto* remove = dialog->addAction(QStringLiteral("Delete Agent"), "destructive", {});
  // No callback is given to addAction, since the handler needs the button itself, to test it and
  // to pass it on to deleteAgent.
  QObject::connect(remove, &QPushButton::clicked, dialog,
                   [dialog, alert = QPointer<InlineAlert>(alert), keep = QPointer<QPushButton>(keep),
                    remove = QPointer<QPushButton>(remove), client, projectId, id = agent.id] {
                     if (!remove->isEnabled()) return;
                     deleteAgent(dialog, alert, keep, remove, client, projectId, id).ignore();
                   });
  return dialog->open();
}

}  // namespace tandrel::studio
