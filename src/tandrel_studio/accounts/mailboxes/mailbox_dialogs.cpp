/*
 * Builds the dialogs that create, edit and delete a mailbox. The two show functions pack their
 * arguments into a shared MailboxFormState, and openMailboxDialog builds the form around it and
 * returns a future. A click on the submit button runs saveMailboxForm, which reads the form,
 * awaits the client call, stores the result in the state and finishes the dialog with true; the
 * future then hands that stored mailbox to the caller. Deleting needs no form and goes through the
 * shared confirmation helper.
 */
#include "tandrel_studio/accounts/mailboxes/mailbox_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Shared by the form builder, the click handler and the future's continuation, so it lives as long
// as the last of them. The show functions fill the first four fields by position, so their order
// matters; the rest are set while the dialog is built and when a save succeeds.
struct MailboxFormState {
  std::optional<Mailbox> mailbox;  // none: a new one
  std::optional<QString> roomName;  // the room-scoped page's room
  Tandrel client;
  std::string projectId;
  // The widgets belong to the dialog. QPointer turns null when they are destroyed, which can
  // happen while a save is awaited, so check each before use.
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
  // Set only after the client call returned without throwing.
  std::optional<Mailbox> saved;
};

// The field names "address" and "domain" are the keys saveMailboxForm reads back when it creates a
// mailbox.
QWidget* mailboxAddressRow(const std::vector<std::string>& domains) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* address = new TextFormField(QStringLiteral("address"), QStringLiteral("Address"));
  line->addWidget(address, 3);
  auto* at = new QLabel(QStringLiteral("@"));
  // The address field carries its caption above the input, so "@" and the domain are aligned to
  // the bottom to stand beside the input itself.
  line->addWidget(at, 0, Qt::AlignBottom);
  std::vector<SelectOption> options;
  for (const auto& domain : domains) options.push_back({QString::fromStdString(domain), QString::fromStdString(domain)});
  auto* domain = new SelectFormField(QStringLiteral("domain"), QString(), std::move(options));
  domain->select()->setSearchable(false);
  // Preselects the first domain; front() on an empty vector would be undefined, hence the check.
  if (!domains.empty()) domain->setValue(domains.front());
  line->addWidget(domain, 2, Qt::AlignBottom);
  return row;
}

// Plain labels, not a form field: an edit form has no "address" value, and saving takes the
// address from the state instead.
QWidget* mailboxFixedAddress(const std::string& address) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(QStringLiteral("Address"));
  caption->setProperty("role", "muted");
  column->addWidget(caption);
  auto* shown = new QLabel(QString::fromStdString(address));
  shown->setObjectName(QStringLiteral("MailboxAddress"));
  shown->setProperty("role", "title");
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(shown);
  return box;
}

QWidget* mailboxFormFields(const std::shared_ptr<MailboxFormState>& state) {
  // The builder owns a share of the state, while the state points back to the form only weakly, so
  // the two don't keep each other alive.
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    const std::optional<Mailbox>& mailbox = state->mailbox;
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(mailbox ? mailboxFixedAddress(mailbox->address) : mailboxAddressRow(mailboxDomains()));
    ResourceRoomFieldParams room{state->client, state->projectId};
    room.fixedRoomName = state->roomName;
    room.description = QStringLiteral("A room to send messages to when they are received");
    room.noRoomsText = mailbox ? QStringLiteral("Create or join a room before updating a mailbox.")
                               : QStringLiteral("Create or join a room before adding a mailbox.");
    // Passes the mailbox's own room along as a record; a mailbox without a room id gets an empty
    // one.
    if (mailbox) {
      Room record;
      record.name = mailbox->room;
      record.id = mailbox->roomId.value_or(std::string());
      room.recordRoom = record;
    }
    fields->addWidget(resourceRoomField(std::move(room)));
    auto* queue = new TextFormField(QStringLiteral("queue"), QStringLiteral("Queue"),
                                    QStringLiteral("Messages will be delivered to this queue in the room"));
    queue->setValue(mailbox ? mailbox->queue : std::string("email"));
    // A value that isn't a string counts as empty, so a missing queue and one of spaces only are
    // both refused as "required".
    queue->setValidator([](const Json& value) -> std::optional<QString> {
      const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
      if (text.trimmed().isEmpty()) return QStringLiteral("required");
      return std::nullopt;
    });
    fields->addWidget(queue);
    auto* isPublic = new CheckboxFormField(QStringLiteral("public"), QStringLiteral("Public"),
                                           QStringLiteral("Make a mailbox public to allow non room members to send to it"));
    isPublic->setValue(mailbox ? mailbox->isPublic : false);
    fields->addWidget(isPublic);
    fields->addWidget(annotationsFormField(mailbox ? mailbox->annotations : TextMap{}));
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// The parameters are taken by value because the coroutine outlives the click that started it: its
// frame needs its own weak dialog pointer and its own share of the state across the co_await.
async::Task<void> saveMailboxForm(QPointer<Dialog> dialog, std::shared_ptr<MailboxFormState> state) {
  // Stops when the form is gone or a save already holds the button, so a second click can't send a
  // second request.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json values = fields.value();
  const bool creating = !state->mailbox;
  // Taken after validation, so invalid input leaves the form unlocked. Being a local outside the
  // try, it lasts through the request and the failure handling and is released on every way out.
  SubmitLock lock(state->form, state->submit);
  try {
    Mailbox mailbox;
    mailbox.address = creating ? mailboxAddress(formText(values, "address"), formText(values, "domain"))
                               : state->mailbox->address;
    // A room-scoped page's room wins over anything in the form. Reading the form happens inside
    // the try, so an exception thrown here is reported like a refused save.
    mailbox.room = state->roomName ? state->roomName->toStdString()
                                   : RoomFieldValue::requiredName(valueAtPath(values, "room", "."));
    mailbox.annotations = annotationsFromForm(values);
    mailbox.queue = formText(values, "queue");
    // Only a JSON true makes the mailbox public; a missing value or one of another type leaves it
    // private.
    const Json flag = valueAtPath(values, "public", ".");
    mailbox.isPublic = flag.is_boolean() && flag.get<bool>();
    if (creating) {
      co_await state->client.createMailbox(state->projectId, mailbox.address, mailbox.room, mailbox.queue,
                                           mailbox.isPublic, mailbox.annotations);
    } else {
      co_await state->client.updateMailbox(state->projectId, mailbox.address, mailbox.room, mailbox.queue,
                                           mailbox.isPublic, mailbox.annotations);
    }
    // Must come before finish(true), since the continuation in openMailboxDialog returns this
    // field.
    state->saved = std::move(mailbox);
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    // Logged even when the dialog is gone; the alert is shown only while it still exists. The
    // dialog isn't finished here, so the user can correct the input and submit again.
    const auto failure = std::current_exception();
    qDebug("%s", qPrintable((creating ? "Create mailbox error: " : "Update mailbox error: ") + failureText(failure)));
    if (dialog && state->alert) {
      state->alert->showFailure("Unable to save mailbox: " + QString::fromStdString(friendlyApiError(failure)));
    }
  }
}

async::Future<std::optional<Mailbox>> openMailboxDialog(QWidget* context, const QString& name, const QString& title,
                                                        const QString& description, const QString& submitText,
                                                        std::shared_ptr<MailboxFormState> state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(560);
  // Also sets the state's form and alert, which saveMailboxForm relies on once the button is
  // clicked.
  dialog->setBody(mailboxFormFields(state));
  state->submit = dialog->addAction(submitText, "primary", {});
  // With the dialog as context object the connection ends with it, so the raw pointer in the
  // lambda is valid whenever it runs.
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { saveMailboxForm(dialog, state).ignore(); });
  // A QVariant that holds no value converts to false, so a dialog closed without a finished save
  // yields none.
  return dialog->open().then([state](const QVariant& result) -> std::optional<Mailbox> {
    if (!result.toBool()) return std::nullopt;
    return state->saved;
  });
}

}  // namespace

std::string mailboxAddress(const std::string& localPart, const std::string& domain) {
  return localPart + "@" + domain;
}

// Reads the configuration on each call and falls back to the environment when the application has
// none set.
std::vector<std::string> mailboxDomains() {
  const auto config = appConfig();
  return (config ? *config : TandrelConfig::fromEnvironment()).maildomains();
}

async::Future<std::optional<Mailbox>> showNewMailboxDialog(QWidget* context, Tandrel client, QString projectId,
                                                           std::optional<QString> roomName) {
  // The empty mailbox is what selects creation in the form and in saveMailboxForm.
  auto state = std::make_shared<MailboxFormState>(MailboxFormState{std::nullopt, std::move(roomName),
                                                                   std::move(client), projectId.toStdString()});
  return openMailboxDialog(context, QStringLiteral("NewMailboxDialog"), QStringLiteral("New Mailbox"),
                           QStringLiteral("Mailboxes route incoming email into a room+queue for your project."),
                           QStringLiteral("Create"), std::move(state));
}

async::Future<std::optional<Mailbox>> showEditMailboxDialog(QWidget* context, Tandrel client, QString projectId,
                                                            Mailbox mailbox, std::optional<QString> roomName) {
  // Built first, because the next statement moves the mailbox away.
  const QString description = "Update routing for " + QString::fromStdString(mailbox.address) + ".";
  auto state = std::make_shared<MailboxFormState>(MailboxFormState{std::move(mailbox), std::move(roomName),
                                                                   std::move(client), projectId.toStdString()});
  return openMailboxDialog(context, QStringLiteral("EditMailboxDialog"), QStringLiteral("Edit Mailbox"), description,
                           QStringLiteral("Save"), std::move(state));
}

async::Future<bool> confirmDeleteMailbox(QWidget* context, Tandrel client, QString projectId, Mailbox mailbox) {
  // The delete callback runs only after the user confirms, when this function has returned, so it
  // captures its own client, project and address.
  return confirmAndDeleteInPlace(
      context, {QStringLiteral("Delete Mailbox"), removalQuestion(QString::fromStdString(mailbox.address))},
      [client = std::move(client), project = projectId.toStdString(), address = mailbox.address] {
        return client.deleteMailbox(project, address);
      },
      {QStringLiteral("Unable to delete mailbox: "), QStringLiteral("Delete mailbox error: ")});
}

}  // namespace tandrel::studio
