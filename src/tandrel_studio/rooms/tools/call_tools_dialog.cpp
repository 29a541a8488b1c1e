// "Call Agent...": asks the room to call an agent or toolkit by its name and
// URL so that it joins the room.

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_theme.h"
#include "tandrel/services/agents_client.h"
#include "tandrel_studio/rooms/tools/room_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Held through a shared_ptr by the click handler and the callbacks of the call, so that they all
// see the same flag and failure after showCallToolsDialog has returned.
struct CallDialogState {
  bool calling = false;
  QString callFailure;
};

// Builds a validator that refuses a non-string value and text that is blank once trimmed: "  "
// gives the message, " a " passes. The trimming serves the test alone; the field's value is left
// as it is.
FormField::Validator requiredText(QString message) {
  return [message = std::move(message)](const Json& value) -> std::optional<QString> {
    if (!value.is_string() || QString::fromStdString(value.get<std::string>()).trimmed().isEmpty()) return message;
    return std::nullopt;
  };
}

}  // namespace

// Builds the dialog and returns at once; the click handler does the rest. The handler keeps the
// client by reference, so the client must outlive the dialog.
async::Future<void> showCallToolsDialog(QWidget* context, RoomClient& client) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName("callToolsDialog");
  dialog->setTitle("Call");
  dialog->setDescription("Call agents or toolkits to add them to the room");
  dialog->setExtent(480);
  auto state = std::make_shared<CallDialogState>();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* form = new ControlledForm([](QWidget* parent, FormController&, Form&) {
    auto* fields = new QWidget(parent);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(0);
    fieldColumn->addSpacing(20);
    auto* name = new TextFormField("name", "Name", "The participant name for the agent or toolkit to join the room with");
    name->setValidator(requiredText("Name is required"));
    fieldColumn->addWidget(name);
    fieldColumn->addSpacing(20);
    auto* url = new TextFormField("url", "URL", "The URL of the agent or toolkit to call.");
    url->setValidator(requiredText("URL is required"));
    fieldColumn->addWidget(url);
    return fields;
  });
  column->addWidget(form);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 12, 0, 0);
  auto* failure = new QLabel;
  failure->setObjectName("callFailure");
  failure->setWordWrap(true);
  failure->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
  failure->hide();
  actions->addWidget(failure, 1);
  auto* call = new QPushButton("Call");
  setButtonVariant(call, "primary");
  actions->addWidget(call);
  column->addLayout(actions);
  dialog->setBody(body);

  QPointer<Dialog> guard(dialog);
  // The stored failure only decides whether the label shows; the user reads one fixed sentence
  // whatever the error was. As callFailure is cleared on success alone, an earlier message stays
  // visible while a retry runs.
  auto redraw = [failure, call, state] {
    failure->setText(state->callFailure.isEmpty() ? QString() : "Call was not successful, your URL may be incorrect.");
    failure->setVisible(!state->callFailure.isEmpty());
    call->setEnabled(!state->calling);
  };
  QObject::connect(call, &QPushButton::clicked, dialog, [guard, form, state, redraw, &client]() {
    // One call at a time: the flag goes up before the form is read and comes down on failed
    // validation, on success and on error. A path that left it up would keep the button disabled.
    if (state->calling) return;
    state->calling = true;
    redraw();
    const Json values = form->form().value();
    // A missing or non-string field reads as an empty string here; whether the call goes out is
    // decided by validate() below.
    auto text = [&values](const char* key) {
      const auto it = values.find(key);
      return it != values.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // As typed: blanks around a name or address are the user's to keep.
    const std::string name = text("name");
    const std::string url = text("url");
    if (!form->form().validate()) {
      state->calling = false;
      redraw();
      return;
    }
    client.agents().call(name, url, Json::object()).then(
        guard.data(),
        [guard, state, redraw] {
          state->callFailure.clear();
          state->calling = false;
          // Success closes the dialog. An error leaves it open with the typed values, so the user
          // can correct them and call again.
          if (guard) guard->finish(true);
        },
        [state, redraw](std::exception_ptr error) {
          state->callFailure = QString::fromStdString(describeError(error));
          state->calling = false;
          redraw();
        });
  });
  // The result is dropped: the caller learns that the dialog is over, not whether a call was made.
  return dialog->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
