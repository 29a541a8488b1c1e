/*
 * Opens the rename, statistics, drop and namespace dialogs, and turns each dialog's loosely typed
 * result into a typed future. Rename calls the service while its dialog is open and closes it on
 * success. Statistics are fetched first and shown afterwards. The drop and namespace dialogs just
 * ask: the caller acts on the answer. Where a dialog can end without a value, the type of the
 * result tells an answer from a dismissal.
 */
#include "tandrel_studio/rooms/datasets/views/table_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/press_watcher.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/dataset_inputs.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A missing or non-string value reads as empty text, which the rename then treats like a blank
// name.
QString tableFieldText(const Form& form, const char* id) {
  const Json value = valueAtPath(form.value(), QString::fromLatin1(id), form.fieldIdSeparator());
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait;
// `room` is a reference and has to stay alive until the service answers.
async::Task<void> renameFromDialog(QPointer<QWidget> context, QPointer<Dialog> dialog, QPointer<Form> form,
                                   QPointer<FormFailureAlert> failure, RoomClient& room, DatasetBranchRef at,
                                   std::string table) {
  if (!context || !dialog || !form) co_return;
  try {
    const std::string name = requireTableName(tableFieldText(*form, "name"));
    // An unchanged name sends no request. Finishing with an empty QVariant makes the dialog's
    // future yield none, as a dismissal does: for table "orders", entering "orders" closes the
    // dialog and reports no rename.
    if (name == table) {
      dialog->finish(QVariant());
      co_return;
    }
    co_await room.datasets().renameTable(table, name, at);
    // The dialog may have been closed during the wait, so it is checked again; the table is
    // renamed in either case.
    if (dialog) dialog->finish(QString::fromStdString(name));
  } catch (const std::exception&) {
    // Catches a rejected name as well as a failed request. The dialog is not finished, so the text
    // entered stays for another try.
    if (dialog && failure) failure->showFailure(failureText(std::current_exception()));
  }
}

}  // namespace

async::Future<std::optional<std::string>> showRenameTableDialog(QWidget* context, RoomClient& room, DatasetBranchRef at,
                                                                std::string table) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("RenameTableDialog"));
  dialog->setTitle(QStringLiteral("Rename Table"));
  dialog->setDescription(QString::fromStdString(table));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* failure = new FormFailureAlert;
  column->addWidget(failure);
  auto* form = new Form;
  auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Table Name"));
  form->setContent(name);
  // The key "name" has to match the field's id and the id that renameFromDialog reads; a mismatch
  // would read as a blank name.
  form->setInitialValue(Json{{"name", table}});
  column->addWidget(form);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  // One handler serves both the button and the Enter key. The task's own result is ignored because
  // it reports through the dialog or its alert.
  const auto rename = [context = QPointer<QWidget>(context), dialog = QPointer<Dialog>(dialog),
                       form = QPointer<Form>(form), failure = QPointer<FormFailureAlert>(failure), &room, at,
                       table] { renameFromDialog(context, dialog, form, failure, room, at, table).ignore(); };
  dialog->addAction(QStringLiteral("Rename"), "primary", rename);
  QObject::connect(name->lineEdit(), &QLineEdit::returnPressed, dialog, rename);
  auto opened = dialog->open();
  // Focus is requested a frame after opening, with the line edit passed along as the object the
  // delayed call belongs to.
  afterNextFrame(name->lineEdit(), [edit = name->lineEdit()] { edit->setFocus(); });
  return opened.then([](const QVariant& result) -> std::optional<std::string> {
    // Only a successful rename finishes with a QString, so any other type means that no new name
    // exists.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    return result.toString().toStdString();
  });
}

// The returned future completes on all three paths (shown, failed, view gone) and carries no
// error, so the caller cannot tell them apart. It does not wait for the JSON dialog to be closed,
// because that dialog's future is ignored.
async::Future<void> showTableStatsDialog(QWidget* context, RoomClient& room, DatasetVersionRef at, std::string table) {
  QPointer<QWidget> view(context);
  async::Completer<void> shown;
  room.datasets().stats(std::move(table), std::move(at)).listen([view, shown](const auto& done) mutable {
    if (view) {
      if (done.hasError()) {
        showFailureToast(view, "Table stats failed: " + failureText(done.error()), {});
      } else {
        showJsonDialog(view, QStringLiteral("Table Stats"), done.get().toJson()).ignore();
      }
    } else {
      done.ignore();
    }
    shown.tryComplete();
  });
  return shown.future();
}

// Nothing is dropped here. An empty result converts to false, so closing the dialog without
// pressing a button counts as a refusal.
async::Future<bool> confirmDropTable(QWidget* context, const std::string& table) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DropTableConfirmation"));
  dialog->setTitle("Are you sure you want to delete the table " + QString::fromStdString(table) + "?");
  dialog->setDescription(QStringLiteral("Deleting the table cannot be undone"));
  dialog->setExtent(480);
  dialog->addAction(QStringLiteral("Don't Drop"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Drop Table"), "destructive", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

async::Future<std::optional<DatasetNamespace>> showSwitchNamespaceDialog(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("SwitchNamespaceDialog"));
  dialog->setTitle(QStringLiteral("Switch Namespace"));
  dialog->setDescription(QStringLiteral("Separate namespace segments with /"));
  auto* form = new Form;
  auto* field = new TextFormField(QStringLiteral("namespace"), QStringLiteral("Namespace"));
  form->setContent(field);
  dialog->setBody(form);
  // The text is read trimmed; the empty text is the default namespace.
  const auto choose = [dialog, field] { dialog->finish(field->lineEdit()->text().trimmed()); };
  dialog->addAction(QStringLiteral("OK"), "primary", choose);
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, dialog, choose);
  auto opened = dialog->open();
  afterNextFrame(field->lineEdit(), [edit = field->lineEdit()] { edit->setFocus(); });
  return opened.then([](const QVariant& result) -> std::optional<DatasetNamespace> {
    // Tests the type and not whether the text is empty: blank input still arrives as a QString and
    // selects the default namespace, while a dismissal yields none. Entering " a/b " passes "a/b"
    // on to namespaceFromInput.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    return namespaceFromInput(result.toString());
  });
}

}  // namespace tandrel::studio
