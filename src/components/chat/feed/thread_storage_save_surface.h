#pragma once

// The dialog through which the feed stores a copy of something in the
// room's storage: a folder browser, a name field (the suggested name as its
// placeholder) and Save. Save completes the typed name with the suggested
// extension, asks before it overwrites an existing file, loads the content
// and uploads it as a stream, so that a large stored file goes from its
// download to its upload without being held twice.
//
// A failure of the existence check, of the loader or of the upload is shown
// as a destructive alert inside the dialog with the failure's text; the
// dialog stays open with its folder and name, ready for another try.

#include "async/future.h"
#include "async/stream.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class Dialog;
class InlineAlert;
}  // namespace tandrel::studio

namespace tandrel::chat {

// What a save stores: the bytes as a stream with their count (none when
// unknown), a name and a MIME type (empty: derived from the path's name).
struct StorageSaveContent {
  async::Stream<QByteArray> bytes;
  std::optional<std::int64_t> size;
  QString name;
  QString mimeType;

  // A stream holding the whole of `bytes`.
  [[nodiscard]] static StorageSaveContent ofBytes(const QByteArray& bytes, QString name, QString mimeType);
};

// Runs when the user saves; a failure is shown in the dialog.
using StorageSaveContentLoader = std::function<async::Future<StorageSaveContent>()>;

struct ThreadStorageSaveSurfaceParams {
  RoomClient* room = nullptr;
  QString title;
  QString fieldLabel;
  QString suggestedFileName;
  StorageSaveContentLoader loader;
};

// The dialog's body; the dialog that holds it closes when a save succeeds.
class ThreadStorageSaveSurface final : public QWidget {
public:
  static constexpr int kMaxWidth = 700;
  static constexpr int kMaxHeight = 544;

  ThreadStorageSaveSurface(ThreadStorageSaveSurfaceParams params, studio::Dialog* dialog);
  ~ThreadStorageSaveSurface() override;

  // The chosen folder ("" is the storage root), as the browser reports it.
  void setSelectedPaths(const QStringList& paths);
  [[nodiscard]] const QString& folder() const { return folder_; }
  [[nodiscard]] QLineEdit* nameField() const { return nameField_; }
  [[nodiscard]] QWidget* folderBrowser() const { return browser_; }
  [[nodiscard]] bool isSaving() const { return saving_; }
  // The failure shown, or empty.
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QString resolvedFullPath() const;

  // What "Save" does (ignored while saving).
  async::Future<void> save();
  void attachButtons(QPushButton* cancel, QPushButton* save);

private:
  async::Task<void> runSave();
  void setSaving(bool saving);
  void showFailure(const std::exception_ptr& error);

  ThreadStorageSaveSurfaceParams params_;
  QPointer<studio::Dialog> dialog_;
  QWidget* browser_ = nullptr;
  QLineEdit* nameField_;
  studio::InlineAlert* alert_;
  QPointer<QPushButton> cancelButton_;
  QPointer<QPushButton> saveButton_;
  QWidget* spinner_ = nullptr;
  QString folder_;
  bool saving_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// Opens the surface over `context`'s window; completes when it closes.
async::Future<void> showThreadStorageSaveSurface(QWidget* context, ThreadStorageSaveSurfaceParams params);

// "File already exists": true only when the user chose "Overwrite".
async::Future<bool> showStorageOverwriteConfirmation(QWidget* context, const QString& fullPath);

}  // namespace tandrel::chat
