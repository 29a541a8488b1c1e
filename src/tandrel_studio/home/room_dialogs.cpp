/*
 * Builds the dialogs that create, edit and delete a room, and runs the server call behind each.
 * Every dialog's body starts with a hidden alert, and its confirming button starts a coroutine:
 * createRoom(), saveRoom() or deleteRoom(). The first two save and validate the form and parse its
 * JSON texts before the call. A failure puts a new alert in place through showRoomDialogError()
 * and leaves the dialog there for another try. A dialog may go away while a call runs, so the
 * coroutines hold widgets through QPointer and test them after the wait.
 */
#include "tandrel_studio/home/room_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/room_fields.h"
#include "tandrel_studio/path_router/path_router.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A missing or non-string value reads as an empty string.
QString fieldText(const Form& form, const char* id) {
  const Json value = valueAtPath(form.value(), QString::fromLatin1(id), QStringLiteral("."));
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The edit gets room for three lines of its own font plus 16 pixels: a line spacing of 17 gives at
// least 67.
TextFormField* jsonField(const char* id, const QString& label, const QString& description) {
  auto* field = new TextFormField(QString::fromLatin1(id), label, description, true);
  if (auto* edit = field->textEdit()) {
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * 3 + 16);
  }
  return field;
}

// Only the create dialog uses this field. A value that is not a string is checked as an empty
// name.
TextFormField* roomNameField() {
  auto* name = new TextFormField(QStringLiteral("room_name"), QStringLiteral("Room Name"), kRoomNameDescription);
  name->setValidator([](const Json& value) {
    return roomNameError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  });
  return name;
}

const QString kMetadataLabel = QStringLiteral("Metadata (JSON)");
const QString kMetadataDescription = QStringLiteral("Must be valid json");
const QString kAnnotationsLabel = QStringLiteral("Annotations (JSON)");
const QString kAnnotationsDescription = QStringLiteral("Must be a valid JSON object with string keys and values");

// The alert at the top of a room dialog's body, hidden while there is no error.
struct RoomDialogBody {
  QWidget* body;
  QVBoxLayout* column;
  // Good only until the first error, which replaces the widget; later code finds the current one
  // with roomDialogAlert().
  Alert* alert;
};

// The alert goes into the column first, so whatever a dialog adds later stands below it.
RoomDialogBody roomDialogBody() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* alert = new Alert(Alert::Variant::destructive, {});
  alert->setObjectName(QStringLiteral("RoomDialogError"));
  alert->hide();
  column->addWidget(alert);
  return {body, column, alert};
}

// The alert must sit directly in a body made by roomDialogBody(), as the cast of the layout relies
// on its QVBoxLayout.
void showRoomDialogError(Alert* alert, const QString& text) {
  // The alert's label is its only text; a fresh one keeps the kit's layout.
  auto* column = static_cast<QVBoxLayout*>(alert->parentWidget()->layout());
  auto* fresh = new Alert(Alert::Variant::destructive, text);
  // The new alert takes over the object name, so the next error finds it in turn.
  fresh->setObjectName(alert->objectName());
  // replaceWidget() hands back the old layout item, which the caller owns. Deleting it frees the
  // item only, not the alert widget.
  delete column->replaceWidget(alert, fresh);
  // A widget added to a parent that is already visible stays hidden until it is shown.
  fresh->show();
  // The old alert remains a child of the body until deleteLater() takes effect. Without clearing
  // its name, a search before then could return it instead of the new one.
  alert->setObjectName({});
  alert->hide();
  alert->deleteLater();
}

Alert* roomDialogAlert(QWidget* body) { return body->findChild<Alert*>(QStringLiteral("RoomDialogError")); }

void setBusy(QPushButton* button, bool busy) {
  button->setEnabled(!busy);
  button->setIcon(busy ? glyphIcon(icons::kLoaderCircle) : QIcon());
}

// The parameters are taken by value so that they live in the coroutine across the wait. The
// reference to the form's fields is used only before the wait, since the form may be gone after
// it.
async::Task<void> createRoom(QPointer<QWidget> context, QPointer<Dialog> dialog, QPointer<ControlledForm> form,
                             QPointer<QPushButton> button, Tandrel client, QString projectId) {
  Form& fields = form->form();
  fields.save();
  // An invalid form ends here, before the button turns busy, so there is nothing to undo.
  if (!fields.validate()) co_return;
  setBusy(button, true);
  const QString name = fieldText(fields, "room_name");
  try {
    // Parsing is inside the try, so an exception from it appears in the dialog like one from the
    // server, and no room is created.
    const Json metadata = parseJsonObjectField(fieldText(fields, "metadata"));
    const TextMap annotations = parseJsonStringMapField(fieldText(fields, "annotations"));
    std::map<std::string, ApiScope> permissions;
    const Json grant = valueAtPath(fields.value(), QStringLiteral("grant"), QStringLiteral("."));
    // The map stays empty unless the box is ticked; then the signed-in user gets the full scope.
    if (grant.is_boolean() && grant.get<bool>()) permissions[signedInUserId()] = ApiScope::full();
    const Room room = co_await client.createRoom(projectId.toStdString(), name.toStdString(), false, metadata,
                                                 annotations, permissions);
    if (form) form->controller().setEnabled(false);
    // If the page has gone or the dialog was closed during the call, the room exists but the user
    // is not moved to it.
    if (context && dialog && dialog->isOpen()) {
      // The path uses the name in the returned record, not the typed one. The dialog is tested
      // again afterwards because navigating may destroy it.
      go(context, roomPath(projectId, QString::fromStdString(room.name)));
      // The dialog belongs to the project page the navigation replaced; it
      // lives on the window, so it would stay over the room.
      if (dialog) dialog->dismiss();
    }
  } catch (const std::exception&) {
    if (dialog) showRoomDialogError(roomDialogAlert(dialog->body()), roomDialogErrorText(std::current_exception()));
  }
  // Reached after success and failure alike, so a failed attempt can be repeated.
  if (dialog && button) setBusy(button, false);
}

// The room is addressed by its id, and its name is sent back as it was; the name field is not
// read.
async::Task<void> saveRoom(QPointer<Dialog> dialog, QPointer<ControlledForm> form, Tandrel client, QString projectId,
                           Room room) {
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  try {
    const Json metadata = parseJsonObjectField(fieldText(fields, "metadata"));
    const TextMap annotations = parseJsonStringMapField(fieldText(fields, "annotations"));
    co_await client.updateRoom(projectId.toStdString(), room.id, room.name, metadata, annotations);
    if (form) form->controller().setEnabled(false);
    if (dialog) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog)
      showRoomDialogError(roomDialogAlert(dialog->body()), QString::fromStdString(failureTextForm(std::current_exception())));
  }
}

// The order of the buttons matters: the last one shows the loader icon, so the deleting button
// must come last and the list must not be empty.
async::Task<void> deleteRoom(QPointer<Dialog> dialog, std::vector<QPointer<QPushButton>> buttons, Tandrel client,
                             QString projectId, Room room) {
  for (auto& button : buttons) button->setEnabled(false);
  buttons.back()->setIcon(glyphIcon(icons::kLoaderCircle));
  try {
    co_await client.deleteRoom(projectId.toStdString(), room.id);
    if (dialog) dialog->finish(true);
    // Success leaves here with the buttons still disabled; only a failure goes on to enable them
    // again.
    co_return;
  } catch (const std::exception&) {
    if (dialog)
      showRoomDialogError(roomDialogAlert(dialog->body()), QString::fromStdString(failureTextForm(std::current_exception())));
  }
  for (auto& button : buttons) {
    if (button) button->setEnabled(true);
  }
  if (buttons.back()) buttons.back()->setIcon(QIcon());
}

}  // namespace

async::Future<QVariant> showNewRoomDialog(QWidget* context, Tandrel client, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewRoomDialog"));
  dialog->setTitle(QStringLiteral("New Room"));
  auto parts = roomDialogBody();
  // The keys of the initial values are the ids of the fields. Both JSON fields start as "{}",
  // which parses as an empty object, and the grant starts ticked.
  auto* form = new ControlledForm(
      [](QWidget*, FormController&, Form&) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(roomNameField());
        column->addWidget(jsonField("metadata", kMetadataLabel, kMetadataDescription));
        column->addWidget(jsonField("annotations", kAnnotationsLabel, kAnnotationsDescription));
        column->addWidget(new CheckboxFormField(QStringLiteral("grant"), QStringLiteral("Add room grant for current user")));
        return content;
      },
      Json{{"metadata", "{}"}, {"annotations", "{}"}, {"grant", true}});
  parts.column->addWidget(form);
  dialog->setBody(parts.body);
  auto* create = dialog->addAction(QStringLiteral("Create"), "primary", {});
  // The action is added without a handler because the handler needs the button that addAction()
  // returns. With the dialog as context object, the connection ends with the dialog, so the raw
  // pointers to it are not used after it.
  QObject::connect(create, &QPushButton::clicked, dialog,
                   [context = QPointer<QWidget>(context), dialog, form, create, client, projectId] {
                     // While setBusy() keeps the button disabled, no second creation can start.
                     if (!create->isEnabled()) return;
                     createRoom(context, dialog, form, create, client, projectId).ignore();
                   });
  return dialog->open();
}

async::Future<QVariant> showEditRoomDialog(QWidget* context, Tandrel client, const QString& projectId,
                                           const Room& room) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("EditRoomDialog"));
  dialog->setTitle(QStringLiteral("Edit Room"));
  auto parts = roomDialogBody();
  auto* form = new ControlledForm(
      [](QWidget*, FormController&, Form&) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The name cannot change, and a room whose name predates the rule
        // can still be edited.
        auto* name = new TextFormField(QStringLiteral("room_name"), QStringLiteral("Room Name"), kRoomNameDescription);
        name->setEnabled(false);
        column->addWidget(name);
        column->addWidget(jsonField("metadata", kMetadataLabel, kMetadataDescription));
        column->addWidget(jsonField("annotations", kAnnotationsLabel, kAnnotationsDescription));
        return content;
      },
      Json{{"room_name", room.name}, {"metadata", room.metadata.dump()}, {"annotations", room.annotations.toJson().dump()}});
  parts.column->addWidget(form);
  dialog->setBody(parts.body);
  auto* ok = dialog->addAction(QStringLiteral("OK"), "primary", {});
  // The room is captured by value because the reference parameter may be gone by the time of the
  // click.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, form, client, projectId, room] {
    saveRoom(dialog, form, client, projectId, room).ignore();
  });
  return dialog->open();
}

async::Future<QVariant> showDeleteRoomDialog(QWidget* context, Tandrel client, const QString& projectId,
                                             const Room& room) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DeleteRoomDialog"));
  dialog->setTitle("Are you sure you want to delete the room " + QString::fromStdString(room.name) + "?");
  dialog->setDescription(
      QStringLiteral("The room's storage will be permanently deleted. Deleting the room cannot be undone"));
  // The body holds nothing but the hidden alert, which deleteRoom() needs to show a failure.
  dialog->setBody(roomDialogBody().body);
  auto* keep = dialog->addAction(QStringLiteral("Don't Delete"), "ghost", [dialog] { dialog->dismiss(); });
  auto* remove = dialog->addAction(QStringLiteral("Delete Room"), "destructive", {});
  QObject::connect(remove, &QPushButton::clicked, dialog, [dialog, keep, remove, client, projectId, room] {
    deleteRoom(dialog, {keep, remove}, client, projectId, room).ignore();
  });
  return dialog->open();
}

}  // namespace tandrel::studio
