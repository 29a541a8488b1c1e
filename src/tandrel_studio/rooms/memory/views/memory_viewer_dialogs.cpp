/*
 * Each dialog here is built, opened and turned into a future whose value depends on how the dialog
 * was closed. The buttons and the Enter key end it through finish() or dismiss(), and a
 * continuation on open() converts the QVariant result into the caller's type. Leaving without an
 * answer gives none or false, so callers can tell it from a real choice. Nothing here touches the
 * memory service; the caller acts on the answer.
 */
#include "tandrel_studio/rooms/memory/views/memory_viewer_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/rooms/datasets/json_value_text.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {

// A namespace without a value counts as an empty list, so it joins to an empty text. The segments
// "team" and "notes" become "team/notes", the form that the switch dialog splits again.
QString joinedMemoryNamespace(const MemoryNamespace& namespacePath) {
  QStringList segments;
  for (const auto& segment : namespacePath.value_or(std::vector<std::string>{})) {
    segments << QString::fromStdString(segment);
  }
  return segments.join('/');
}

async::Future<std::optional<NewMemoryAnswer>> showNewMemoryDialog(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewMemoryDialog"));
  dialog->setTitle(QStringLiteral("New Memory Bank"));
  dialog->setDescription(QStringLiteral("Create a new memory in this namespace"));
  auto* form = new Form;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
  name->setPlaceholder(QStringLiteral("memory name"));
  auto* overwrite = new CheckboxFormField(QStringLiteral("overwrite"), QStringLiteral("Overwrite existing memory"));
  column->addWidget(name);
  column->addWidget(overwrite);
  form->setContent(body);
  dialog->setBody(form);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  // The dialog's result carries just a yes or no, so the typed values travel in this shared
  // object. Both the create action and the continuation hold it, which lets the continuation read
  // it without going back to the form fields.
  auto answer = std::make_shared<NewMemoryAnswer>();
  const auto create = [dialog, name, overwrite, answer] {
    const QString trimmed = name->lineEdit()->text().trimmed();
    // Returning without finish() keeps the dialog open, so a blank name cannot be submitted by the
    // button or by Enter.
    if (trimmed.isEmpty()) return;
    // The answer is filled before finish(true), because the continuation copies it once the result
    // is there.
    answer->name = trimmed.toStdString();
    answer->overwrite = overwrite->checkBox()->isChecked();
    dialog->finish(true);
  };
  dialog->addAction(QStringLiteral("Create"), "primary", create);
  // Enter runs the same lambda as the button, so both follow the same blank check. The dialog is
  // the connection's context, which ends the connection with it.
  QObject::connect(name->lineEdit(), &QLineEdit::returnPressed, dialog, create);
  auto opened = dialog->open();
  afterNextFrame(name->lineEdit(), [edit = name->lineEdit()] { edit->setFocus(); });
  return opened.then([answer](const QVariant& result) -> std::optional<NewMemoryAnswer> {
    // A result that does not convert to true drops the shared answer, even if the fields were
    // filled in.
    if (!result.toBool()) return std::nullopt;
    return *answer;
  });
}

// For the text " a//b/ " the outer spaces are trimmed first, then the split skips the empty parts
// and gives "a" and "b". A blank text gives an empty list, which is an answer and not a cancel.
async::Future<std::optional<std::vector<std::string>>> showSwitchMemoryNamespaceDialog(QWidget* context,
                                                                                      const MemoryNamespace& current) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("SwitchMemoryNamespaceDialog"));
  dialog->setTitle(QStringLiteral("Switch Namespace"));
  dialog->setDescription(QStringLiteral("Separate namespace segments with /"));
  auto* form = new Form;
  auto* field = new TextFormField(QStringLiteral("namespace"), QStringLiteral("Namespace"));
  field->setPlaceholder(QStringLiteral("default namespace"));
  field->lineEdit()->setText(joinedMemoryNamespace(current));
  form->setContent(field);
  dialog->setBody(form);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  // The text itself is the result, and an empty one is accepted, since that is how the user
  // chooses the default namespace.
  const auto choose = [dialog, field] { dialog->finish(field->lineEdit()->text().trimmed()); };
  dialog->addAction(QStringLiteral("OK"), "primary", choose);
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, dialog, choose);
  auto opened = dialog->open();
  afterNextFrame(field->lineEdit(), [edit = field->lineEdit()] { edit->setFocus(); });
  return opened.then([](const QVariant& result) -> std::optional<std::vector<std::string>> {
    // The type is tested instead of the text because a QVariant without a value also converts to
    // an empty string. Without this test, a close that brings no text would read as a switch to
    // the default namespace.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    std::vector<std::string> segments;
    // Segments are not trimmed one by one; only empty ones go.
    for (const auto& segment : result.toString().split('/', Qt::SkipEmptyParts)) {
      segments.push_back(segment.toStdString());
    }
    return segments;
  });
}

async::Future<bool> confirmDropMemory(QWidget* context, const std::string& name) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DropMemoryConfirmation"));
  dialog->setTitle("Drop memory " + QString::fromStdString(name) + "?");
  dialog->setDescription(QStringLiteral("This action cannot be undone."));
  dialog->setExtent(480);
  // Cancel answers false outright. A close that leaves an empty QVariant also converts to false,
  // so dropping needs the explicit true from the other button.
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Drop"), "destructive", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

async::Future<QVariant> showMemoryDetailsDialog(QWidget* context, const Json& details) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("MemoryDetailsDialog"));
  dialog->setTitle(QStringLiteral("Memory Details"));
  auto* text = new QLabel(jsonValueToString(details));
  text->setObjectName(QStringLiteral("MemoryDetailsText"));
  text->setFont(codeFont(12));
  // QLabel otherwise guesses the format, and a stored value that looks like HTML would be rendered
  // instead of shown as it is.
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scroll = new DialogScrollArea(text, QSize(560, 480));
  scroll->setMaximumHeight(480);
  dialog->setBody(scroll);
  dialog->setExtent(560 + 48);
  dialog->addAction(QStringLiteral("Close"), "outline", [dialog] { dialog->dismiss(); });
  return dialog->open();
}

}  // namespace tandrel::studio
