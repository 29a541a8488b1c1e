/*
 * Runs the save dialog from the choice of a folder and name to the finished upload.
 * showThreadStorageSaveSurface creates the dialog, puts the surface in it and connects the two
 * buttons. The browser's selection and the typed name are combined into a path when a save starts.
 * runSave then checks for an existing file, asks about overwriting, loads the content and uploads
 * it. The surface can be destroyed while any of these steps is waiting, so the coroutine tests a
 * weak copy of alive_ before it touches members again.
 */
#include "components/chat/feed/thread_storage_save_surface.h"

#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/storage/file_browser.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"  // the browser holds its failure alert
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/attachments/storage_save_path.h"
#include "conversation/elements/chat_internal.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/storage_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

constexpr int kSaveSpinnerSize = 18;

// The browser of the storage's folders, starting at the root, one folder
// selected at a time; reports the selected paths.
QWidget* makeFolderBrowser(RoomClient* room, std::function<void(const QStringList&)> onSelection, QWidget* parent);

// A room server's error is shown by its bare message; other exceptions go through describeError.
QString failureText(const std::exception_ptr& error) {
  if (const auto* room = errorAs<RoomServerException>(error)) return QString::fromStdString(room->message());
  return QString::fromStdString(describeError(error));
}

}  // namespace

// The single chunk and the end of the stream are put in before the stream is handed out, so
// nothing has to feed it later. The size is the exact byte count.
StorageSaveContent StorageSaveContent::ofBytes(const QByteArray& bytes, QString name, QString mimeType) {
  async::StreamController<QByteArray> source;
  source.add(bytes);
  source.close();
  return {source.stream(), std::int64_t(bytes.size()), std::move(name), std::move(mimeType)};
}

ThreadStorageSaveSurface::ThreadStorageSaveSurface(ThreadStorageSaveSurfaceParams params, studio::Dialog* dialog)
    : QWidget(nullptr), params_(std::move(params)), dialog_(dialog) {
  setMaximumSize(kMaxWidth, kMaxHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  std::weak_ptr<char> alive = alive_;
  // Without a room there is no browser. The folder then stays empty, which is the storage root,
  // unless setSelectedPaths is called.
  browser_ = makeFolderBrowser(
      params_.room,
      [this, alive](const QStringList& paths) {
        if (alive.lock()) setSelectedPaths(paths);
      },
      this);
  if (browser_) layout->addWidget(browser_, 1);
  auto* label = new QLabel(params_.fieldLabel, this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  layout->addWidget(label);
  nameField_ = new QLineEdit(this);
  nameField_->setPlaceholderText(params_.suggestedFileName);
  label->setBuddy(nameField_);
  layout->addWidget(nameField_);
  alert_ = new studio::InlineAlert(studio::InlineAlert::Variant::destructive, QStringLiteral("Could not save the file"),
                                   QString(), studio::icons::kCircleAlert, this);
  alert_->hide();
  layout->addWidget(alert_);
  // Enter takes the same path as the Save button. The future can be dropped because failures of
  // the check, the loader and the upload end up in the alert.
  QObject::connect(nameField_, &QLineEdit::returnPressed, this, [this] { save().ignore(); });
}

ThreadStorageSaveSurface::~ThreadStorageSaveSurface() = default;

// An empty selection gives "", the root; a single path such as "docs/out" stays as it is.
void ThreadStorageSaveSurface::setSelectedPaths(const QStringList& paths) { folder_ = paths.join('/'); }

QString ThreadStorageSaveSurface::resolvedFullPath() const {
  return resolvedSaveFullPath(nameField_->text(), folder_, params_.suggestedFileName);
}

// isHidden() reports an explicit hide, so the text can also be read while the dialog itself is not
// on screen; isVisible() would be false then.
QString ThreadStorageSaveSurface::errorText() const { return alert_->isHidden() ? QString() : alert_->description(); }

void ThreadStorageSaveSurface::attachButtons(QPushButton* cancel, QPushButton* save) {
  cancelButton_ = cancel;
  saveButton_ = save;
  // The spinner is a child of the save button and is deleted with it. setSaving therefore uses
  // this plain pointer only after it has found saveButton_ still set.
  spinner_ = new CyclingProgressIndicator(2, save);
  spinner_->setFixedSize(kSaveSpinnerSize, kSaveSpinnerSize);
  spinner_->hide();
}

async::Future<void> ThreadStorageSaveSurface::save() { return runSave(); }

async::Task<void> ThreadStorageSaveSurface::runSave() {
  if (saving_) co_return;
  std::weak_ptr<char> alive = alive_;
  RoomClient* room = params_.room;
  // The path is fixed before the first wait, so typing in the field during the check or the
  // question does not change where this save goes.
  const std::string path = resolvedFullPath().toStdString();
  alert_->hide();
  bool exists = false;
  std::exception_ptr failure;
  try {
    auto check = room->storage().exists(path);
    exists = co_await check;
  } catch (...) {
    failure = std::current_exception();
  }
  // The alive test has to come first, because dialog_ is a member and may not be read once the
  // surface has gone. A dialog closed during the check ends the save quietly.
  if (!alive.lock() || !dialog_ || !dialog_->isOpen()) co_return;
  if (failure) {
    showFailure(failure);
    co_return;
  }
  if (exists) {
    auto confirmation = showStorageOverwriteConfirmation(this, QString::fromStdString(path));
    const bool overwrite = co_await confirmation;
    if (!overwrite || !alive.lock() || !dialog_ || !dialog_->isOpen()) co_return;
  }
  // saving_ is set only after the check and the question, so two quick presses can both pass the
  // test at the top. This second test stops the later one from uploading as well.
  if (saving_) co_return;
  setSaving(true);
  try {
    auto loading = params_.loader();
    StorageSaveContent content = co_await loading;
    // The loader may outlast the surface; its content is then dropped before an upload begins.
    if (!alive.lock()) co_return;
    StorageUploadOptions options;
    // By now either the check found no file or the user agreed to replace it, so the upload need
    // not refuse an existing one.
    options.overwrite = true;
    // The name is taken from the final path, so a copy saved under a typed name carries that name.
    options.name = defaultSuggestedFileNameFromPath(path);
    if (!content.mimeType.isEmpty()) options.mimeType = content.mimeType.toStdString();
    auto upload = room->storage().uploadStream(path, std::move(content.bytes), content.size, std::move(options));
    co_await upload;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive.lock()) co_return;
  // The buttons come back before the outcome is handled, so after a failure the user can press
  // Save again with the same folder and name.
  setSaving(false);
  if (failure) {
    showFailure(failure);
    co_return;
  }
  if (dialog_) dialog_->finish(true);
}

// The label is emptied while the spinner takes its place in the middle of the button: at 64 by 36
// it is moved to (23, 9). Missing buttons are skipped, so a surface without attachButtons can save
// too.
void ThreadStorageSaveSurface::setSaving(bool saving) {
  saving_ = saving;
  if (cancelButton_) cancelButton_->setEnabled(!saving);
  if (saveButton_) {
    saveButton_->setEnabled(!saving);
    saveButton_->setText(saving ? QString() : QStringLiteral("Save"));
    if (spinner_) {
      spinner_->move((saveButton_->width() - kSaveSpinnerSize) / 2, (saveButton_->height() - kSaveSpinnerSize) / 2);
      spinner_->setVisible(saving);
    }
  }
}

void ThreadStorageSaveSurface::showFailure(const std::exception_ptr& error) {
  alert_->setDescription(failureText(error));
  alert_->show();
}

async::Future<void> showThreadStorageSaveSurface(QWidget* context, ThreadStorageSaveSurfaceParams params) {
  auto* dialog = new studio::Dialog(context);
  // The title has to be read before params is moved into the surface below.
  dialog->setTitle(params.title);
  dialog->setExtent(ThreadStorageSaveSurface::kMaxWidth);
  auto* surface = new ThreadStorageSaveSurface(std::move(params), dialog);
  dialog->setBody(surface);
  auto* cancel = dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->dismiss(); });
  auto* save = dialog->addAction(QStringLiteral("Save"), "primary", [surface] { surface->save().ignore(); });
  surface->attachButtons(cancel, save);
  // The dialog's result is discarded: the caller learns that the dialog closed, not whether
  // something was saved.
  return dialog->open().then([](const QVariant&) {});
}

async::Future<bool> showStorageOverwriteConfirmation(QWidget* context, const QString& fullPath) {
  auto* dialog = new studio::Dialog(context);
  dialog->setTitle(QStringLiteral("File already exists"));
  dialog->setDescription(QStringLiteral("A file at '") + fullPath +
                         QStringLiteral("' already exists in room storage. Do you want to overwrite it?"));
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Overwrite"), "primary", [dialog] { dialog->finish(true); });
  // A result that is invalid or false counts as a refusal, so closing without a value does not
  // overwrite anything.
  return dialog->open().then([](const QVariant& result) { return result.isValid() && result.toBool(); });
}

namespace {

// Returns null without a room. Files are hidden and one folder can be selected at a time, so the
// callback normally gets at most one path.
QWidget* makeFolderBrowser(RoomClient* room, std::function<void(const QStringList&)> onSelection, QWidget* parent) {
  if (!room) return nullptr;
  studio::FileBrowserOptions options;
  options.initialPath = "";
  options.multiple = false;
  options.selectionMode = studio::FileBrowserSelectionMode::folders;
  options.showFiles = false;
  options.onSelectionChanged = [onSelection = std::move(onSelection)](const std::vector<std::string>& selection) {
    QStringList paths;
    for (const auto& path : selection) paths << QString::fromStdString(path);
    onSelection(paths);
  };
  return new studio::FileBrowser(*room, std::move(options), parent);
}

}  // namespace

}  // namespace tandrel::chat
