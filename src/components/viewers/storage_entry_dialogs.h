#pragma once

// The dialogs that name room storage entries, all checking the typed name
// with validateStorageEntryName:
// - "New Text File" creates an empty file in a folder and opens it (a name
//   without a dot first asks whether to add ".txt"); when the upload fails
//   the dialog stays open and shows why;
// - "New folder" creates a folder (an empty ".placeholder" inside it) and
//   resolves to its path, or to none when cancelled; a failed upload fails
//   the future;
// - the rename dialog only asks for the new name.

#include "async/future.h"
#include "tandrel/client/room_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tandrel::studio {

class Dialog;
class Form;
class TextFormField;

// The dialogs' body: a form with the "Name" field under the name rule.
class StorageEntryNameForm final : public QWidget {
public:
  explicit StorageEntryNameForm(const QString& initialName = {}, QWidget* parent = nullptr);

  // Validates (and from then on on every change); true when the name is valid.
  bool validate();
  [[nodiscard]] QString typedName() const { return typed_; }
  [[nodiscard]] TextFormField* field() const { return field_; }
  // A failure shown under the form (empty: none).
  void setFailure(const QString& text);
  [[nodiscard]] QString failure() const;

private:
  Form* form_;
  TextFormField* field_;
  QLabel* failure_;
  QString typed_;
};

class NewDocumentDialog final : public QWidget {
public:
  using OnFileOpen = std::function<void(const QString& path)>;

  NewDocumentDialog(QString folderPath, OnFileOpen onFileOpen, RoomClient& client, QWidget* parent = nullptr);
  ~NewDocumentDialog() override;

  // Opens it as a modal dialog over `context`'s window; the dialog.
  static Dialog* show(QWidget* context, QString folderPath, OnFileOpen onFileOpen, RoomClient& client);

  [[nodiscard]] StorageEntryNameForm* nameForm() const { return form_; }
  // What "Create" does.
  void create();

private:
  async::Task<void> runCreate();

  QString folderPath_;
  OnFileOpen onFileOpen_;
  RoomClient& client_;
  StorageEntryNameForm* form_;
  bool creating_ = false;
};

// The "New folder" dialog under `parentPath` ("" for the root).
[[nodiscard]] async::Task<std::optional<QString>> showCreateFolderDialog(RoomClient& client, QWidget* context,
                                                                         QString parentPath);
// "Rename folder" or "Rename file", starting with `currentName`; the
// trimmed new name (even when unchanged) or none.
[[nodiscard]] async::Future<std::optional<QString>> showRenamePathDialog(QWidget* context, const QString& currentName,
                                                                         bool isFolder);

// `folder` and `name` joined with "/" ("" gives the name alone).
[[nodiscard]] QString joinStoragePath(const QString& folder, const QString& name);

}  // namespace tandrel::studio
