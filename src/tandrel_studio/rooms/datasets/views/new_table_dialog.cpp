/*
 * Asks for a table name and a schema and creates the table on the given branch. The Create button
 * and Return in the name field both start createFromNewTableDialog, a coroutine that checks the
 * input, sends the request and then closes the dialog or shows the failure in it. The schema
 * editor and the mode switch work on one controller owned by the body. The room is held by
 * reference, so it must outlive the dialog and a running request.
 */
#include "tandrel_studio/rooms/datasets/views/new_table_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"
#include "tandrel_studio/rooms/datasets/dataset_inputs.h"
#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kNewTableWidth = 900;
constexpr int kNewTableMaxHeight = 720;
constexpr int kNewTableEditorHeight = 420;

// The dialog's body; it owns the editor's controller, released after the
// views over it.
class NewTableBody final : public QWidget {
public:
  NewTableBody() : controller_(std::make_unique<ArrowSchemaEditorController>()) {
    setObjectName(QStringLiteral("NewTableBody"));
    // Caps the body at 600, leaving 120 of the 720 for the rest of the dialog.
    setMaximumHeight(kNewTableMaxHeight - 120);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    failure = new FormFailureAlert;
    column->addWidget(failure);
    form = new Form;
    name = new TextFormField(QStringLiteral("name"), QStringLiteral("Table Name"));
    form->setContent(name);
    column->addWidget(form);
    editor = new ArrowSchemaEditor(*controller_, false);
    editor->setFixedHeight(kNewTableEditorHeight);
    column->addWidget(editor);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    // Failures of the switch appear in the same alert as failures to create.
    modeSwitch = new ArrowSchemaAdvancedModeSwitch(*controller_, [this](std::exception_ptr error) {
      failure->showFailure(failureText(error));
    });
    footer->addWidget(modeSwitch);
    footer->addStretch(1);
    cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonVariant(cancel, "ghost");
    footer->addWidget(cancel);
    create = new QPushButton(QStringLiteral("Create"));
    setButtonVariant(create, "primary");
    footer->addWidget(create);
    column->addLayout(footer);
  }
  // Qt deletes child widgets in the QWidget destructor, which runs after controller_ is destroyed.
  // The two views that refer to the controller are therefore deleted here, while it still exists.
  ~NewTableBody() override {
    delete editor;
    delete modeSwitch;
  }

  [[nodiscard]] ArrowSchemaEditorController& controller() const { return *controller_; }

  FormFailureAlert* failure;
  Form* form;
  TextFormField* name;
  ArrowSchemaEditor* editor;
  ArrowSchemaAdvancedModeSwitch* modeSwitch;
  QPushButton* cancel;
  QPushButton* create;

private:
  std::unique_ptr<ArrowSchemaEditorController> controller_;
};

async::Task<void> createFromNewTableDialog(QPointer<Dialog> dialog, QPointer<NewTableBody> body, RoomClient& room,
                                           DatasetBranchRef at) {
  // The disabled button doubles as the busy mark. Return in the name field doesn't go through the
  // button, so the test has to be made here.
  if (!dialog || !body || !body->create->isEnabled()) co_return;
  // One request per table: a second press while it runs does nothing.
  body->create->setEnabled(false);
  // The name check and the schema conversion are inside the try as well, so anything they throw is
  // shown like a failed request, before one is sent.
  try {
    const std::string name = requireTableName(body->name->lineEdit()->text());
    ArrowSchema schema = body->controller().toSchema();
    auto created = room.datasets().createTableWithSchema(name, std::move(schema), at);
    co_await created;
    // The dialog may have been closed during the wait, so the pointers are tested again here and
    // in the handler.
    if (dialog) dialog->finish(true);
  } catch (const std::exception&) {
    if (dialog && body) {
      body->failure->showFailure(failureText(std::current_exception()));
      // Lets the user correct the input and try again; after a success the button stays disabled
      // while the dialog closes.
      body->create->setEnabled(true);
    }
  }
}

}  // namespace

async::Future<void> showNewTableDialog(QWidget* context, RoomClient& room, DatasetBranchRef at) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewTableDialog"));
  dialog->setTitle(QStringLiteral("New Table"));
  dialog->setDescription(QStringLiteral("Create a new dataset table"));
  dialog->setExtent(kNewTableWidth);
  auto* body = new NewTableBody;
  dialog->setBody(body);
  QObject::connect(body->cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
  const auto create = [dialog = QPointer<Dialog>(dialog), body = QPointer<NewTableBody>(body), &room, at] {
    createFromNewTableDialog(dialog, body, room, at).ignore();
  };
  QObject::connect(body->create, &QPushButton::clicked, dialog, create);
  QObject::connect(body->name->lineEdit(), &QLineEdit::returnPressed, dialog, create);
  auto opened = dialog->open();
  afterNextFrame(body->name->lineEdit(), [edit = QPointer<QLineEdit>(body->name->lineEdit())] {
    if (edit) edit->setFocus();
  });
  // Drops the dialog's result: the caller learns that it closed, not whether a table was created.
  return opened.then([](const QVariant&) {});
}

}  // namespace tandrel::studio
