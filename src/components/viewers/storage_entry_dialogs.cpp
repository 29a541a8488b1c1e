/*
 * Asks for the names of new files, new folders and renamed entries, and creates the new ones by
 * uploading an empty file. The dialogs share StorageEntryNameForm, which validates the text, and
 * they use the trimmed name. They differ in where the work is done: NewDocumentDialog uploads
 * while it is open and can show a failure, the folder dialog uploads after it has closed, and the
 * rename dialog just returns the name.
 */
#include "components/viewers/storage_entry_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/storage_entry_name.h"
#include "tandrel/services/storage_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Creates an empty file: the same upload for new files and folders.
async::Task<void> uploadEmptyFile(RoomClient& client, QString path) {
  // The target and the empty content are locals of the coroutine, so they live until the awaited
  // upload ends. The client is a reference and has to outlive the task.
  const std::string target = path.toStdString();
  const QByteArray empty;
  auto upload = client.storage().upload(target, empty);
  co_await upload;
}

void focusWhenShown(QLineEdit* input) {
  QPointer<QLineEdit> guarded(input);
  // The zero timer waits for the next turn of the event loop, when the code that opens the dialog
  // has returned; focus set earlier could be taken away again by the opening.
  QTimer::singleShot(0, input, [guarded] {
    if (guarded) guarded->setFocus(Qt::OtherFocusReason);
  });
}

std::optional<QString> nameOf(const QVariant& result) {
  if (result.isNull()) return std::nullopt;
  return result.toString();
}

// Asks whether a name without a dot gets ".txt"; the name to create, or
// none when the question was dismissed.
async::Future<std::optional<QString>> askForExtension(QWidget* context, const QString& name) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("Add .txt extension?"));
  dialog->setDescription(QStringLiteral("`%1` has no extension.").arg(name));
  // Both buttons finish with the complete name to create: "notes" becomes "notes" or "notes.txt".
  dialog->addAction(QStringLiteral("No extension"), "outline", [dialog, name] { dialog->finish(name); });
  dialog->addAction(QStringLiteral("Add .txt"), "primary",
                    [dialog, name] { dialog->finish(name + QStringLiteral(".txt")); });
  return dialog->open().then(nameOf);
}

// A "Name" dialog with "Cancel" and a confirming button, not closed by a
// press outside, focused on the name; it resolves to the trimmed valid name
// or to null when cancelled.
async::Future<QVariant> askForName(QWidget* context, const QString& title, const QString& initialName,
                                   const QString& confirm) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(title);
  dialog->setBarrierDismissible(false);
  auto* form = new StorageEntryNameForm(initialName);
  dialog->setBody(form);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(confirm, "primary", [dialog, form] {
    // An invalid name leaves the dialog open, with the form still holding the text.
    if (form->validate()) dialog->finish(form->typedName().trimmed());
  });
  auto opened = dialog->open();
  focusWhenShown(form->field()->lineEdit());
  return opened;
}

}  // namespace

QString joinStoragePath(const QString& folder, const QString& name) {
  // An empty folder stands for the top level and adds no slash: "docs" and "a.txt" give
  // "docs/a.txt", an empty folder and "a.txt" give "a.txt".
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

StorageEntryNameForm::StorageEntryNameForm(const QString& initialName, QWidget* parent)
    : QWidget(parent), form_(new Form(this)), typed_(initialName) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  field_ = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
  field_->setValidator([](const Json& value) {
    // A value that is not a string is checked as an empty name.
    return validateStorageEntryName(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  });
  field_->setValue(Json(initialName.toStdString()));
  // Connected after the first value is set; until the user types, typed_ keeps the initial name
  // given in the constructor's initializer.
  QObject::connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { typed_ = text; });
  form_->setContent(field_);
  layout->addWidget(form_);
  failure_ = new QLabel(this);
  failure_->setWordWrap(true);
  // By default a label would render text that looks like markup as rich text; an error must appear
  // character for character.
  failure_->setTextFormat(Qt::PlainText);
  setTextStyle(failure_, "error");
  failure_->hide();
  layout->addWidget(failure_);
}

bool StorageEntryNameForm::validate() { return form_->validate(); }

void StorageEntryNameForm::setFailure(const QString& text) {
  failure_->setText(text);
  failure_->setVisible(!text.isEmpty());
}

// Visibility depends on the parents too, so this is also empty while the form itself is not on
// screen.
QString StorageEntryNameForm::failure() const { return failure_->isVisible() ? failure_->text() : QString(); }

NewDocumentDialog::NewDocumentDialog(QString folderPath, OnFileOpen onFileOpen, RoomClient& client, QWidget* parent)
    : QWidget(parent), folderPath_(std::move(folderPath)), onFileOpen_(std::move(onFileOpen)), client_(client) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  form_ = new StorageEntryNameForm({}, this);
  layout->addWidget(form_);
}

NewDocumentDialog::~NewDocumentDialog() = default;

// The dialog's own result is ignored, because create() reports the new file through onFileOpen.
// The client is kept as a reference and must outlive the dialog.
Dialog* NewDocumentDialog::show(QWidget* context, QString folderPath, OnFileOpen onFileOpen, RoomClient& client) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("New Text File"));
  auto* body = new NewDocumentDialog(std::move(folderPath), std::move(onFileOpen), client);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Create"), "primary", [body] { body->create(); });
  dialog->open().ignore();
  return dialog;
}

void NewDocumentDialog::create() {
  // The flag is set from validation to the end of the upload, the extension question included, so
  // a second press in that time starts nothing.
  if (creating_) return;
  runCreate().ignore();
}

async::Task<void> NewDocumentDialog::runCreate() {
  co_await async::bind(this);
  if (!form_->validate()) co_return;
  creating_ = true;
  form_->setFailure({});
  const QString name = form_->typedName().trimmed();
  std::optional<QString> fileName = name;
  // A dot anywhere in the name counts as an extension: "notes.md" is created as typed, "notes"
  // brings up the question.
  if (!name.contains(QLatin1Char('.'))) {
    auto answer = askForExtension(this, name);
    fileName = co_await answer;
  }
  if (!fileName) {
    // Dismissing the question returns to the name dialog with the typed name intact, and clearing
    // the flag lets "Create" work again.
    creating_ = false;
    co_return;
  }
  const QString path = joinStoragePath(folderPath_, *fileName);
  try {
    auto upload = uploadEmptyFile(client_, path);
    co_await upload;
  } catch (const std::exception& error) {
    // The dialog stays open with the reason; nothing opens.
    creating_ = false;
    form_->setFailure(QString::fromUtf8(error.what()));
    co_return;
  }
  creating_ = false;
  if (onFileOpen_) onFileOpen_(path);
  // The dialog may have been closed while the upload ran, and then there is nothing left to
  // finish.
  if (auto* dialog = Dialog::of(this); dialog && dialog->isOpen()) dialog->finish(path);
}

// The folder comes into being through a file inside it: "img" under "docs" uploads
// "docs/img/.placeholder" and returns "docs/img". The name dialog is closed by then, so a failed
// upload reaches the caller as an exception. Cancelling gives no value and uploads nothing.
async::Task<std::optional<QString>> showCreateFolderDialog(RoomClient& client, QWidget* context, QString parentPath) {
  auto asked = askForName(context, QStringLiteral("New folder"), {}, QStringLiteral("Create"));
  const QVariant answer = co_await asked;
  const auto name = nameOf(answer);
  if (!name) co_return std::nullopt;
  const QString folder = joinStoragePath(parentPath, *name);
  auto upload = uploadEmptyFile(client, joinStoragePath(folder, QStringLiteral(".placeholder")));
  co_await upload;
  co_return folder;
}

// Storage is not touched here; the caller carries out the rename. Confirming without a change
// returns the current name, trimmed, so the caller has to expect that case.
async::Future<std::optional<QString>> showRenamePathDialog(QWidget* context, const QString& currentName,
                                                           bool isFolder) {
  const auto title = isFolder ? QStringLiteral("Rename folder") : QStringLiteral("Rename file");
  return askForName(context, title, currentName, QStringLiteral("Rename")).then(nameOf);
}

}  // namespace tandrel::studio
