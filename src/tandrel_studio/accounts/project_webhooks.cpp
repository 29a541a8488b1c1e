/*
 * Lists a project's webhooks and lets administrators add, edit and remove them. Add and edit share
 * one dialog: edit fills a WebhookDraft from the row's JSON, showAddWebhookDialog reads the role
 * and builds the form, and saveWebhook sends the result and closes the dialog or shows the failure
 * in it. The form, the Save button and the running save meet in one shared WebhookDialogState.
 * Removal skips the dialog and does its own role check before asking. Each of these paths ends in
 * a reload of the page, except a removal that is refused or fails.
 */
#include "tandrel_studio/accounts/project_webhooks.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/own_client.h"
#include "tandrel_studio/accounts/webhook_rules.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Serves as both value and label in the Action select. Requests do not carry it: saveWebhook turns
// it into an absent action.
constexpr auto kWebhookPassthrough = "passthrough";

// A missing or non-string member reads as empty text, so a row with null fields still displays.
QString webhookText(const Json& webhook, const char* name) {
  const auto it = webhook.find(name);
  return it != webhook.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps "not there" apart from "empty", which webhookText merges. The edit draft needs this for
// action and payload, where absence has its own meaning.
std::optional<std::string> webhookOptionalText(const Json& webhook, const char* name) {
  const auto it = webhook.find(name);
  if (it == webhook.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

StudioListColumn<Json> webhookTextColumn(const QString& header, std::function<QString(const Json&)> text,
                                         std::optional<double> width = std::nullopt) {
  StudioListColumn<Json> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const Json& webhook) { return new ElidedLabel(text(webhook)); };
  // Without a width the column's own default sizing stays in force.
  if (width) {
    column.width = [pixels = *width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  }
  return column;
}

// A missing or unparsable time leaves the cell empty.
QString webhookCreated(const Json& webhook) {
  const auto time = Timestamp::parseIso8601Utc(webhookText(webhook, "created_at").toStdString());
  return time ? timeAgo(*time) : QString();
}

// Shared by the form builder, the Save button's handler and the save coroutine, and may outlive
// the dialog while a request runs. The widgets are therefore held as QPointer, which turns null
// when they are destroyed. `form` is also null until the role check has let the form be built.
struct WebhookDialogState {
  WebhookDraft draft;
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> save;
  bool triggerChosen = false;
  bool saving = false;
};

QWidget* webhookForm(const std::shared_ptr<WebhookDialogState>& state) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* alert = new FormFailureAlert;
  column->addWidget(alert);
  state->alert = alert;
  // The reference points into `state`. The builder below captures both, and its copy of the shared
  // pointer keeps the draft alive for as long as the builder exists.
  const WebhookDraft& draft = state->draft;
  auto* form = new ControlledForm([state, &draft](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
    name->setValue(draft.name);
    fields->addWidget(name);
    auto* description = new TextFormField(QStringLiteral("description"), QStringLiteral("Description"), {}, true);
    description->setValue(draft.description);
    description->textEdit()->setMinimumHeight(56);
    description->textEdit()->setMaximumHeight(96);
    fields->addWidget(description);
    auto* url = new TextFormField(QStringLiteral("url"), QStringLiteral("Url"));
    url->setValue(draft.url);
    url->setPlaceholder(QStringLiteral("https://example.com/hooks/tandrel"));
    // The form value is JSON, so anything but a string is checked as an empty address.
    url->setValidator([](const Json& value) {
      return webhookUrlError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
    });
    fields->addWidget(url);
    auto* selects = new QWidget;
    auto* row = new QHBoxLayout(selects);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* trigger = new SelectFormField(QStringLiteral("events"), QStringLiteral("Trigger"),
                                        {{"room.started", "room started"},
                                         {"room.ended", "room ended"},
                                         {"file.updated", "file updated"},
                                         {"file.deleted", "file deleted"},
                                         {"*", "all"}});
    trigger->select()->setPlaceholder(QStringLiteral("all"));
    // The select holds one trigger while a webhook may have several, so only the first is shown.
    // For room.ended and file.updated it reads "room ended"; saveWebhook still sends both if the
    // select is left alone.
    const std::string first = draft.events && !draft.events->empty() ? draft.events->front() : "room.started";
    trigger->setValue(first);
    // Records that the user picked a trigger, because the select's value alone cannot tell an
    // untouched first event from a deliberate choice of it.
    trigger->select()->setOnChanged([state](const QString&) { state->triggerChosen = true; });
    auto* action = new SelectFormField(QStringLiteral("action"), QStringLiteral("Action"),
                                       {{kWebhookPassthrough, kWebhookPassthrough}, {"call", "call"}});
    // A new webhook calls; an existing one keeps what it has (none: passthrough).
    action->setValue(draft.webhookId ? draft.action.value_or(kWebhookPassthrough) : draft.action.value_or("call"));
    row->addWidget(trigger, 1);
    row->addWidget(action, 1);
    fields->addWidget(selects);
    return content;
  });
  column->addWidget(form);
  state->form = form;
  return body;
}

// Like webhookText, but for the form's values and giving std::string, the type the client calls
// take.
std::string webhookFormText(const Json& values, const char* key) {
  const auto it = values.find(key);
  return it != values.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs as a coroutine, so the parameters are taken by value: references could dangle once it
// suspends at the request. Returns quietly if there is no form yet, a save is already running or a
// field is invalid.
async::Task<void> saveWebhook(QPointer<Dialog> dialog, std::shared_ptr<WebhookDialogState> state, Tandrel client,
                              QString projectId) {
  if (!state->form || state->saving) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json values = fields.value();
  const WebhookDraft& draft = state->draft;
  TextList events;
  // An untouched trigger sends the draft's whole event list. Reading the select here instead would
  // cut a webhook with several events down to the first one.
  if (!state->triggerChosen && draft.events && !draft.events->empty()) {
    events = *draft.events;
  } else {
    events = webhookEventsFromValue(values.value("events", Json(""))).value_or(TextList{});
  }
  // Passthrough is sent as no action: "call" stays "call", while "passthrough" or an empty value
  // becomes nullopt. When editing, the form shows nullopt as passthrough again.
  std::optional<std::string> action = webhookFormText(values, "action");
  if (action->empty() || *action == kWebhookPassthrough) action.reset();
  const std::string name = webhookFormText(values, "name");
  const std::string description = webhookFormText(values, "description");
  const std::string url = QString::fromStdString(webhookFormText(values, "url")).trimmed().toStdString();
  const std::string project = projectId.toStdString();
  // Set before the first co_await, so a second click during the request stops at the check at the
  // top. Form and button are disabled for the same time, and an earlier failure message is
  // cleared.
  state->saving = true;
  state->form->controller().setEnabled(false);
  state->alert->clear();
  state->save->setEnabled(false);
  try {
    if (draft.webhookId) {
      // The payload has no field in the form. It travels from the row through the draft into the
      // update, so that an edit hands back the value it was given.
      co_await client.updateWebhook(project, *draft.webhookId, name, description, url, events, draft.payload, action);
    } else {
      co_await client.createWebhook(project, name, description, url, events, std::nullopt, action);
    }
    // The user may have closed the dialog while the request ran, which makes the pointer null. On
    // success `saving` stays set, so this state cannot start another save.
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    qDebug("%s", qPrintable("Error: " + failureText(failure)));
    // The log gets the full failure text, the alert a friendlier one, and only if the dialog is
    // still there to show it.
    if (dialog && state->alert) {
      state->alert->showFailure("Unable to save webhook: " + QString::fromStdString(friendlyApiError(failure)));
    }
  }
  // Reached only after a failure. The form keeps what was typed and becomes usable again for
  // another try; each widget is tested because it may have gone during the wait.
  state->saving = false;
  if (state->form) state->form->controller().setEnabled(true);
  if (state->save) {
    state->save->setEnabled(true);
    state->save->setFocus();
  }
}

}  // namespace

// `saver_` is made from `client_`, so `client_` has to stay declared first in the class. The
// dialogs get `saver_`; listing, the removal's role check and the deletion use `client_`.
ProjectWebhooks::ProjectWebhooks(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), saver_(ownAccountClient(client_)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("ProjectWebhooks"));
  add_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Webhook"), this);
  setButtonVariant(add_, "secondary");
  connect(add_, &QPushButton::clicked, this, [this] {
    showAddWebhookDialog(this, projectId_, saver_).then(this, [this](const QVariant&) { page_->reload(); });
  });
  Page::Spec spec;
  // Captures copies of the client and the id, so a load does not depend on this widget. The page
  // passes offset before count, the client takes count before offset.
  spec.load = [client = client_, project = projectId_.toStdString()](long long offset, int count, const QString&) {
    return client.listWebhooksPage(project, count, offset);
  };
  spec.rows = [](const TandrelWebhooksPage& page) { return page.webhooks; };
  spec.total = [](const TandrelWebhooksPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No webhooks found");
  spec.actions = {add_};
  spec.columns = [this] { return columns(); };
  spec.rowExtent = [](int) { return 75; };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Json>> ProjectWebhooks::columns() {
  // Makes a cell reader for one key. It keeps only the pointer, so the key must be a string
  // literal or something else that lives as long as the columns.
  const auto text = [](const char* key) { return [key](const Json& webhook) { return webhookText(webhook, key); }; };
  return {webhookTextColumn(QStringLiteral("Name"), text("name")),
          webhookTextColumn(QStringLiteral("Description"), text("description")),
          webhookTextColumn(QStringLiteral("Url"), text("url")),
          webhookTextColumn(
              QStringLiteral("Triggers"),
              [](const Json& webhook) { return webhookTriggersText(webhook.value("events", Json())); }, 150),
          webhookTextColumn(QStringLiteral("Created"), webhookCreated, 150),
          rowMenuColumn<Json>(
              [this](QWidget*, const Json& webhook) -> QWidget* {
                // The actions run long after the cell was built, so each captures its own copy of
                // the webhook instead of the reference.
                return adminRowMenu(
                    {MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, webhook] { edit(webhook); }),
                     MenuItem::action(QStringLiteral("Copy URL"), icons::kCopy,
                                      [webhook] { QApplication::clipboard()->setText(webhookText(webhook, "url")); }),
                     MenuItem::action(QStringLiteral("Copy Secret"), icons::kCopy,
                                      [webhook] { QApplication::clipboard()->setText(webhookText(webhook, "secret")); }),
                     removalMenuItem(QStringLiteral("Remove Webhook"), [this, webhook] { remove(webhook); })});
              },
              150)};
}

void ProjectWebhooks::edit(const Json& webhook) {
  WebhookDraft draft;
  // Always set, even to an empty id, since having a value is what puts the dialog into edit mode.
  draft.webhookId = webhookText(webhook, "id").toStdString();
  draft.name = webhookText(webhook, "name").toStdString();
  draft.url = webhookText(webhook, "url").toStdString();
  draft.description = webhookText(webhook, "description").toStdString();
  draft.events = webhookEventsFromValue(webhook.value("events", Json()));
  draft.action = webhookOptionalText(webhook, "action");
  draft.payload = webhookOptionalText(webhook, "payload");
  showAddWebhookDialog(this, projectId_, saver_, std::move(draft)).then(this, [this](const QVariant&) {
    page_->reload();
  });
}

void ProjectWebhooks::remove(const Json& webhook) {
  const std::string project = projectId_.toStdString();
  const std::string id = webhookText(webhook, "id").toStdString();
  const QString name = webhookText(webhook, "name");
  // The role is read at each removal, so a change made since the list was loaded counts. The id
  // and name are copied beforehand because the reply comes after this method has returned and
  // `webhook` may be gone.
  client_.getProjectRole(project).then(
      this,
      [this, project, id, name](const ProjectRoleInfo& role) {
        if (role.role != ProjectRole::admin) {
          showFailureToast(this, QStringLiteral("Only administrators can remove webhooks"), QString());
          return;
        }
        // A webhook without a name is called "this webhook" in the question. The list reloads
        // through the last callback.
        askThenRemove(
            this,
            {QStringLiteral("Remove Webhook"), removalQuestion(name.isEmpty() ? QStringLiteral("this webhook") : name)},
            [client = client_, project, id] { return client.deleteWebhook(project, id); },
            QStringLiteral("Unable to remove webhook"), [this] { page_->reload(); });
      },
      [this](const std::exception_ptr& failure) {
        showFailureToast(this, QStringLiteral("Unable to remove webhook"), failureText(failure));
      });
}

// The dialog opens at once with a progress view, and the role reply swaps in the form, a refusal
// or the failure text. The returned future gives true when saveWebhook finishes the dialog.
async::Future<QVariant> showAddWebhookDialog(QWidget* context, const QString& projectId, Tandrel client,
                                             WebhookDraft draft) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddProjectWebhookDialog"));
  const bool changing = draft.webhookId.has_value();
  dialog->setTitle(changing ? QStringLiteral("Edit Webhook") : QStringLiteral("New Webhook"));
  dialog->setDescription(QStringLiteral(
      "Use webhooks to automatically connect your tools, agents, or backend systems to your rooms."));
  dialog->setExtent(600);
  auto state = std::make_shared<WebhookDialogState>();
  state->draft = std::move(draft);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  QPointer<QWidget> shown = new CenteredProgress;
  column->addWidget(shown);
  dialog->setBody(body);
  // The button exists before the role is known. A click until then, or after a refusal, does
  // nothing because `state->form` is still null.
  state->save = dialog->addAction(changing ? QStringLiteral("Save") : QStringLiteral("Create"), "primary", {});
  QObject::connect(state->save, &QPushButton::clicked, dialog, [dialog, state, client, projectId] {
    // The click does not wait for the task; saveWebhook reports its own failures in the dialog.
    saveWebhook(dialog, state, client, projectId).ignore();
  });
  client.getProjectRole(projectId.toStdString())
      .then(
          body,
          [column, shown, state](const ProjectRoleInfo& role) mutable {
            QWidget* next = role.role == ProjectRole::admin
                                ? webhookForm(state)
                                : new CenteredText(QStringLiteral("Only administrators can add webhooks"));
            swapChild(column, shown, next);
          },
          [column, shown](const std::exception_ptr& failure) mutable {
            swapChild(column, shown, new CenteredText(failureText(failure)));
          });
  return dialog->open();
}

}  // namespace tandrel::studio
