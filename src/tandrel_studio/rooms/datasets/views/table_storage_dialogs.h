#pragma once

// "Import Table" / "Import Data" and "Export Table": a table filled from a
// file in room storage, and a table written to a file there. The service
// does the reading and writing; the dialogs only name the file and the
// table (the storage browser picks the file or the folder).
//
// A local file reaches storage first: picked with "Upload" or dropped on the
// browser (the first file of a drop), it goes through the client's one
// upload (TandrelFileUpload), which streams it and never replaces a stored
// file: into a folder that holds "report.csv" it lands as "report-1.csv",
// the dialog says so ("Uploaded as report-1.csv") and imports that file.
// An export onto an existing file asks first ("File already exists").
//
// Failures, the dialogs' own checks among them, show in the alert at the
// top; the dialog stays open with its input. Every step that touches the
// dialog after an await first checks that it is still there.

#include "async/future.h"
#include "async/stream.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_studio/rooms/uploads/file_upload.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}
namespace tandrel::chat {
class FileDropArea;
class TandrelFileUpload;
}

namespace tandrel::studio {

class Dialog;
class FileBrowser;
class FormFailureAlert;
class SearchableSelect;

// Asks for one local file whose extension is one of `extensions` (lower
// case, no dot); none when the user cancels. The file is read from its path
// as it is uploaded, never held whole.
using PickImportFile =
    std::function<async::Future<std::optional<PickedLocalFile>>(const QString& title, const std::vector<std::string>& extensions)>;
// The platform's picker ("tandrel/file_picker", one file, no contents).
[[nodiscard]] PickImportFile systemImportFilePicker();

class DatasetImportDialog final : public QWidget {
public:
  static constexpr int kWidth = 760;
  static constexpr int kHeight = 620;

  // `table`: the table imported into (its name fixed, merge first), or none
  // for a new table.
  DatasetImportDialog(RoomClient& room, std::optional<std::string> table, DatasetBranchRef at, PickImportFile pick,
                      QWidget* parent = nullptr);
  ~DatasetImportDialog() override;

  // The dialog this body closes when it is done.
  void setDialog(Dialog* dialog);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  [[nodiscard]] DatasetImportMode mode() const { return mode_; }
  [[nodiscard]] DatasetStorageFormat format() const { return format_; }
  void setMode(DatasetImportMode mode);
  void setFormat(DatasetStorageFormat format);
  [[nodiscard]] const std::optional<QString>& sourcePath() const { return source_; }
  [[nodiscard]] const QString& uploadFolder() const { return uploadFolder_; }
  [[nodiscard]] int browserGeneration() const { return generation_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  // The alert's text; empty without an error.
  [[nodiscard]] QString errorText() const;

  // "Upload": the picker, then the picked file into the upload folder.
  async::Task<void> uploadPicked();
  // A file dropped on the browser, uploaded the same way.
  async::Task<void> uploadDropped(QString name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size);
  // "Import".
  async::Task<void> runImport();

  // The views a user presses, for tests and the gallery.
  [[nodiscard]] QLineEdit* tableField() const { return tableName_; }
  [[nodiscard]] SearchableSelect* modeSelect() const { return modeSelect_; }
  [[nodiscard]] SearchableSelect* formatSelect() const { return formatSelect_; }
  [[nodiscard]] QLineEdit* mergeKeyField() const { return mergeKey_; }
  [[nodiscard]] QLineEdit* sheetField() const { return sheet_; }
  [[nodiscard]] QWidget* optionsRow() const { return optionsRow_; }
  [[nodiscard]] FileBrowser* browser() const { return browser_; }
  [[nodiscard]] chat::FileDropArea* dropArea() const { return dropArea_; }
  [[nodiscard]] QLabel* uploadedLabel() const { return uploaded_; }
  [[nodiscard]] QPushButton* uploadButton() const { return upload_; }
  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
  [[nodiscard]] QPushButton* importButton() const { return import_; }

private:
  // Every upload and the import: busy and no error while it runs, then its
  // failure (if any) as the error.
  void beginBusyRun();
  void endBusyRun(std::exception_ptr failure);
  // `started` (when given) is pointed at the upload once it is made.
  async::Task<void> uploadSource(QString name, async::Stream<QByteArray> stream, std::int64_t size,
                                 std::shared_ptr<std::weak_ptr<chat::TandrelFileUpload>> started);
  void setBusy(bool busy);
  void rebuildBrowser();
  void syncOptions();
  void suggestName(const QString& path);
  void finish(bool imported);

  RoomClient& room_;
  std::optional<std::string> table_;
  DatasetBranchRef at_;
  PickImportFile pick_;
  DatasetImportMode mode_;
  DatasetStorageFormat format_ = DatasetStorageFormat::autoDetect;
  QString uploadFolder_;
  std::optional<QString> source_;
  bool busy_ = false;
  int generation_ = 0;
  QPointer<Dialog> dialog_;
  FormFailureAlert* failure_;
  QLineEdit* tableName_;
  SearchableSelect* modeSelect_;
  SearchableSelect* formatSelect_;
  QWidget* optionsRow_;
  QLineEdit* mergeKey_;
  QLineEdit* sheet_;
  QVBoxLayout* browserBox_;
  chat::FileDropArea* dropArea_ = nullptr;
  FileBrowser* browser_ = nullptr;
  QLabel* uploaded_;
  QPushButton* upload_;
  QPushButton* cancel_;
  QPushButton* import_;
};

class DatasetExportDialog final : public QWidget {
public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 560;

  // `at.version`: the version written (none: the latest).
  DatasetExportDialog(RoomClient& room, std::string table, DatasetVersionRef at, QWidget* parent = nullptr);
  ~DatasetExportDialog() override;

  // The dialog this body closes when it is done.
  void setDialog(Dialog* dialog);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  [[nodiscard]] DatasetStorageFormat format() const { return format_; }
  // The format and, when it still names the old one, the file name's extension.
  void setFormat(DatasetStorageFormat format);
  [[nodiscard]] const QString& targetFolder() const { return folder_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] QString errorText() const;

  // "Export": asks first when the file exists.
  async::Task<void> runExport();

  [[nodiscard]] QLineEdit* fileNameField() const { return fileName_; }
  [[nodiscard]] SearchableSelect* formatSelect() const { return formatSelect_; }
  [[nodiscard]] QLabel* folderLabel() const { return folderLine_; }
  [[nodiscard]] FileBrowser* browser() const { return browser_; }
  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
  [[nodiscard]] QPushButton* exportButton() const { return export_; }

private:
  void setFolder(QString folder);
  void setBusy(bool busy);

  RoomClient& room_;
  std::string table_;
  DatasetVersionRef at_;
  DatasetStorageFormat format_ = DatasetStorageFormat::parquet;
  QString folder_;
  bool busy_ = false;
  QPointer<Dialog> dialog_;
  FormFailureAlert* failure_;
  QLineEdit* fileName_;
  SearchableSelect* formatSelect_;
  QLabel* folderLine_;
  FileBrowser* browser_;
  QPushButton* cancel_;
  QPushButton* export_;
};

// Opens the import dialog over `context`'s window: true after an import,
// false on "Cancel", none when dismissed. No picker: the platform's.
async::Future<std::optional<bool>> showDatasetImportDialog(QWidget* context, RoomClient& room,
                                                           std::optional<std::string> table, DatasetBranchRef at,
                                                           PickImportFile pick = {});
// Opens the export dialog the same way.
async::Future<std::optional<bool>> showDatasetExportDialog(QWidget* context, RoomClient& room, std::string table,
                                                           DatasetVersionRef at);

}  // namespace tandrel::studio
