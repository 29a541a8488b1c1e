/*
 * Holds two dialog bodies: one imports a storage file into a table, uploading it first if needed,
 * and the other exports a table to a storage path. In both, a FileBrowser sets the file or folder
 * through callbacks, and a coroutine reads the fields, sends the request and closes the dialog or
 * shows the error. busy_ lets one operation run at a time, so a path that ends a run has to clear
 * it. The functions at the end pair a body with its Dialog, and setDialog has to be called before
 * the body can close it.
 */
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"

#include "components/chat/composer/file_drop_area.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_theme.h"
#include "conversation/attachments/file_upload.h"
#include "core/logging.h"
#include "engine/method_channel.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/storage_transfer.h"
#include "tandrel_studio/rooms/uploads/picked_file_uploads.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kStorageChoiceWidth = 105;
constexpr int kStorageExportFormatWidth = 150;
// Taken off kWidth in the size hints, as kWidth is the extent of the dialog around the body.
constexpr int kStorageDialogPadding = 48;

// Built on first use, so it doesn't depend on the order in which globals are set up.
const Logger& storageDialogsLog() {
  static const Logger logger("tandrel.studio.datasets.storage");
  return logger;
}

// One line of text cut with an ellipsis at the end when too wide.
class StorageElidedLabel final : public QLabel {
public:
  // The Ignored policy keeps the text's width out of the layout. Otherwise a long folder path
  // would push the dialog wider, and each newly cut text would ask for another size.
  StorageElidedLabel() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); }
  void setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    refit();
  }
  [[nodiscard]] const QString& fullText() const { return full_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }

private:
  // Cuts from full_ and not from the shown text, so the label regains its end when it gets wider.
  void refit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, width()))); }
  QString full_;
};

QPushButton* storageButton(const QString& text, const char* variant) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLineEdit* storageTextField(const QString& placeholder) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(placeholder);
  return field;
}

SearchableSelect* storageChoice(std::vector<SelectOption> options, const QString& value, int width) {
  auto* select = new SearchableSelect(std::move(options));
  select->setSearchable(false);
  select->setValue(value);
  // The kit's select asks for 180 at least; these sit three to a row.
  select->button()->setMinimumWidth(width);
  select->setFixedWidth(width);
  return select;
}

// The bordered box the storage browser sits in.
QFrame* storageBrowserFrame() {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("StorageBrowserBox"));
  frame->setFrameShape(QFrame::StyledPanel);
  // The border is tied to the object name, so it isn't passed on to the browser's widgets inside.
  // The name here has to match the one set above.
  frame->setStyleSheet(QStringLiteral("#StorageBrowserBox { border: 1px solid palette(mid); border-radius: 6px; }"));
  return frame;
}

QString formatKey(DatasetStorageFormat format) { return QString::fromStdString(wireText(format)); }

// The inverse of formatKey: it compares the key with that of each listed format. A key that
// matches none becomes autoDetect, which the export dialog's setFormat then ignores.
DatasetStorageFormat formatOfKey(const QString& key) {
  for (const auto& choice : datasetStorageFormats()) {
    if (formatKey(choice.format) == key) return choice.format;
  }
  return DatasetStorageFormat::autoDetect;
}

std::vector<SelectOption> formatOptions(const std::vector<DatasetStorageFormatChoice>& formats) {
  std::vector<SelectOption> options;
  for (const auto& choice : formats) options.push_back({formatKey(choice.format), choice.label});
  return options;
}

// The part after the last slash: a/b/c.csv gives c.csv, and a path without a slash comes back
// whole.
QString storageFileName(const std::string& path) { return QString::fromStdString(path).section('/', -1); }

// A picked file as the upload's source, read no further than a few blocks
// ahead of what the upload has taken: the upload queues whatever its source
// hands it, so a reader that ran ahead would hold the whole file in memory.
class PacedFileSource final : public std::enable_shared_from_this<PacedFileSource> {
public:
  static constexpr qint64 kBlock = 1024 * 1024;
  // The limit is tested before a read, so the source can run up to one block over it. With nothing
  // taken it stops after 16 blocks. With half a block taken the gap is 15.5 MiB, so one more block
  // is read and it stops at 16.5 MiB.
  static constexpr std::int64_t kReadAhead = 16 * 1024 * 1024;

  // `taken` tells how many bytes the consumer has used so far.
  static async::Stream<QByteArray> open(const QString& path, std::function<std::int64_t()> taken) {
    // The controller is a member of the source and holds the callbacks below, so a strong pointer
    // in them would make the source own itself and never go away.
    auto source = std::make_shared<PacedFileSource>(path, std::move(taken));
    std::weak_ptr<PacedFileSource> weak = source;
    source->out_.setOnListen([weak] {
      if (auto self = weak.lock()) self->start();
    });
    source->out_.setOnCancel([weak] {
      if (auto self = weak.lock()) self->stop();
    });
    // The stream handed out owns the source; the source's own stream refers
    // to it weakly.
    return source->out_.stream().map([source](const QByteArray& block) { return block; });
  }

  // Public because make_shared has to call it. The file is only named here and is opened when
  // someone listens.
  PacedFileSource(const QString& path, std::function<std::int64_t()> taken) : file_(path), taken_(std::move(taken)) {}

private:
  // Runs when the stream gets its listener. A file that can't be opened gives an error and then a
  // closed stream, so the consumer isn't left waiting.
  void start() {
    if (!file_.open(QIODevice::ReadOnly)) {
      out_.addError(RoomServerException("Could not read selected file."));
      out_.close();
      return;
    }
    step();
  }
  // A timer may still be pending; stopped_ makes its step return before it touches the closed
  // file.
  void stop() {
    stopped_ = true;
    file_.close();
  }
  // Reads blocks until the gap between the bytes handed out and the bytes taken reaches the limit,
  // then tries again from a timer. The timer holds a shared pointer, which keeps the source alive
  // until that step has run. After the end, an error or a stop no new timer is set, and that hold
  // ends.
  void step() {
    if (stopped_ || out_.isClosed()) return;
    while (produced_ - taken_() < kReadAhead) {
      const QByteArray block = file_.read(kBlock);
      // read returns an empty block both at the end of the file and on failure, and the file's
      // error state tells them apart. Either way the stream is closed, after the error if there is
      // one.
      if (block.isEmpty()) {
        if (file_.error() != QFileDevice::NoError) {
          out_.addError(RoomServerException("Could not read selected file: " + file_.errorString().toStdString()));
        }
        file_.close();
        out_.close();
        return;
      }
      produced_ += block.size();
      out_.add(block);
    }
    // Far enough ahead: look again once the upload has moved on.
    QTimer::singleShot(1, [self = shared_from_this()] { self->step(); });
  }

  QFile file_;
  std::function<std::int64_t()> taken_;
  async::StreamController<QByteArray> out_;
  std::int64_t produced_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Asks for a file over a method channel and turns the JSON answer into a picked file. An answer
// that isn't an array starting with an object gives an empty optional, which uploadPicked treats
// as no choice. A failing call comes through the future as an error.
PickImportFile systemImportFilePicker() {
  return [](const QString& title,
            const std::vector<std::string>& extensions) -> async::Future<std::optional<PickedLocalFile>> {
    Json allowed = Json::array();
    for (const auto& extension : extensions) allowed.push_back(extension);
    // One file is asked for, and without its content: the upload reads it from the path later.
    Json arguments = {{"allowMultiple", false},
                      {"allowedExtensions", allowed},
                      {"dialogTitle", title.toStdString()},
                      {"initialDirectory", nullptr},
                      {"withData", false}};
    return engine::MethodChannel(kFilePickerChannel)
        .invokeMethod("pickFiles", std::move(arguments))
        .then([](const Json& answer) -> std::optional<PickedLocalFile> {
          if (!answer.is_array() || answer.empty() || !answer.front().is_object()) return std::nullopt;
          const Json& entry = answer.front();
          PickedLocalFile file;
          file.localPath = QString::fromStdString(entry.value("path", std::string()));
          file.name = QString::fromStdString(entry.value("name", std::string()));
          // A missing name is taken from the path. If that leaves it empty too, there is nothing
          // to upload and the result is empty.
          if (file.name.isEmpty()) file.name = file.localPath.section('/', -1);
          // The size is optional. Without an integer here file.size keeps its default, and
          // uploadPicked asks the file itself when the value isn't above zero.
          if (const auto size = entry.find("size"); size != entry.end() && size->is_number_integer()) {
            file.size = size->get<std::int64_t>();
          }
          if (file.name.isEmpty()) return std::nullopt;
          return file;
        });
  };
}

// ---- Import

DatasetImportDialog::DatasetImportDialog(RoomClient& room, std::optional<std::string> table, DatasetBranchRef at,
                                         PickImportFile pick, QWidget* parent)
    : QWidget(parent),
      room_(room),
      table_(std::move(table)),
      at_(std::move(at)),
      pick_(pick ? std::move(pick) : systemImportFilePicker()),
      mode_(table_ ? DatasetImportMode::merge : DatasetImportMode::create),
      failure_(new FormFailureAlert),
      tableName_(storageTextField(QStringLiteral("Table name"))),
      modeSelect_(nullptr),
      formatSelect_(storageChoice(formatOptions(datasetStorageFormats()), formatKey(format_), kStorageChoiceWidth)),
      optionsRow_(new QWidget),
      mergeKey_(storageTextField(QStringLiteral("Merge key column"))),
      sheet_(storageTextField(QStringLiteral("Excel sheet name"))),
      browserBox_(nullptr),
      uploaded_(new QLabel),
      upload_(storageButton(QStringLiteral("Upload"), "secondary")),
      cancel_(storageButton(QStringLiteral("Cancel"), "ghost")),
      import_(storageButton(QStringLiteral("Import"), "primary")) {
  setObjectName(QStringLiteral("DatasetImportDialog"));
  std::vector<SelectOption> modes;
  for (const auto& choice : datasetImportModes()) modes.push_back({QString::fromStdString(wireText(choice.mode)), choice.label});
  // Built here and not in the initializer list, as the options have to be put together first.
  // mode_ already holds the starting mode: merge for a given table, create otherwise.
  modeSelect_ = storageChoice(std::move(modes), QString::fromStdString(wireText(mode_)), kStorageChoiceWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(failure_);

  auto* firstRow = new QHBoxLayout;
  firstRow->setSpacing(8);
  if (table_) {
    tableName_->setText(QString::fromStdString(*table_));
    // The import goes to this table, so its name is shown but can't be edited; suggestName leaves
    // it alone too.
    tableName_->setEnabled(false);
  }
  firstRow->addWidget(tableName_, 1);
  firstRow->addWidget(modeSelect_);
  firstRow->addWidget(formatSelect_);
  column->addLayout(firstRow);

  auto* options = new QHBoxLayout(optionsRow_);
  options->setContentsMargins(0, 0, 0, 0);
  options->setSpacing(8);
  options->addWidget(mergeKey_, 1);
  options->addWidget(sheet_, 1);
  column->addWidget(optionsRow_);

  auto* frame = storageBrowserFrame();
  browserBox_ = new QVBoxLayout(frame);
  browserBox_->setContentsMargins(1, 1, 1, 1);
  column->addWidget(frame, 1);

  setTextStyle(uploaded_, "muted");
  uploaded_->hide();
  column->addWidget(uploaded_);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(8);
  footer->addWidget(upload_);
  footer->addStretch(1);
  footer->addWidget(cancel_);
  footer->addWidget(import_);
  column->addLayout(footer);

  // The select hands back the wire text, which is matched to its mode; a text without a match
  // changes nothing.
  modeSelect_->setOnChanged([this](const QString& value) {
    for (const auto& choice : datasetImportModes()) {
      if (QString::fromStdString(wireText(choice.mode)) == value) setMode(choice.mode);
    }
  });
  formatSelect_->setOnChanged([this](const QString& value) { setFormat(formatOfKey(value)); });
  connect(upload_, &QPushButton::clicked, this, [this] {
    // The buttons stay enabled during a run, so the handlers check busy_ themselves.
    if (!busy_) uploadPicked().ignore();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (!busy_) finish(false);
  });
  connect(import_, &QPushButton::clicked, this, [this] {
    if (!busy_) runImport().ignore();
  });

  // Needs browserBox_, which is created above.
  rebuildBrowser();
  syncOptions();
}

DatasetImportDialog::~DatasetImportDialog() = default;

void DatasetImportDialog::setDialog(Dialog* dialog) { dialog_ = dialog; }

QSize DatasetImportDialog::sizeHint() const { return {kWidth - kStorageDialogPadding, kHeight - 140}; }

QSize DatasetImportDialog::minimumSizeHint() const { return {320, 260}; }

QString DatasetImportDialog::errorText() const { return failure_->text(); }

// Keeps the member, the select and the option fields in step, whether the change comes from the
// select or from code.
void DatasetImportDialog::setMode(DatasetImportMode mode) {
  mode_ = mode;
  modeSelect_->setValue(QString::fromStdString(wireText(mode)));
  syncOptions();
}

void DatasetImportDialog::setFormat(DatasetStorageFormat format) {
  format_ = format;
  formatSelect_->setValue(formatKey(format));
  syncOptions();
}

// Merge shows the key field, Excel the sheet field, and both together show the two; with neither,
// the whole row is hidden. A hidden field keeps its text, and runImport still passes it along with
// the mode and format.
void DatasetImportDialog::syncOptions() {
  const bool merge = mode_ == DatasetImportMode::merge;
  const bool excel = format_ == DatasetStorageFormat::excel;
  mergeKey_->setVisible(merge);
  sheet_->setVisible(excel);
  optionsRow_->setVisible(merge || excel);
}

// Puts a new browser, wrapped in a drop area, in place of the current one. It runs at construction
// and after a finished upload. The callbacks hold the dialog weakly, since the browser may call
// them late.
void DatasetImportDialog::rebuildBrowser() {
  FileBrowserOptions options;
  // A rebuilt browser stays in the folder the upload went to, so the new
  // file is in view.
  options.initialPath = uploadFolder_.toStdString();
  options.selectionMode = FileBrowserSelectionMode::files;
  options.allowedExtensions = importableExtensions();
  options.onSelectionChanged = [self = QPointer<DatasetImportDialog>(this)](const std::vector<std::string>& selection) {
    if (!self) return;
    // No selection also means no source, so an import can't go on using a file that is no longer
    // marked.
    if (selection.empty()) {
      self->source_.reset();
      return;
    }
    self->source_ = QString::fromStdString(selection.front());
    self->suggestName(*self->source_);
  };
  // Following the browser's folder makes an upload land in the folder on view.
  options.onPathChanged = [self = QPointer<DatasetImportDialog>(this)](const std::string& path) {
    if (self) self->uploadFolder_ = QString::fromStdString(path);
  };
  auto* browser = new FileBrowser(room_, std::move(options));
  browser->setObjectName(QStringLiteral("ImportStorageBrowser"));
  auto* drop = new chat::FileDropArea(
      browser,
      [self = QPointer<DatasetImportDialog>(this)](const QString& name, async::Stream<QByteArray> stream,
                                                   std::optional<std::int64_t> size) -> async::Future<void> {
        // A drop while busy is left unread (the stream opens nothing until listened to).
        if (!self || self->busy_) return async::readyFuture();
        return self->uploadDropped(name, std::move(stream), size);
      },
      false);
  drop->setObjectName(QStringLiteral("ImportDropArea"));
  // There is no old area on the first call. Later it is deleted through the event loop, because an
  // upload dropped on it can lead here while its own code may still be on the call stack.
  if (dropArea_) {
    browserBox_->removeWidget(dropArea_);
    dropArea_->deleteLater();
  }
  dropArea_ = drop;
  browser_ = browser;
  browserBox_->addWidget(drop);
}

// A fixed table or a name already entered is left alone; a field with nothing but spaces counts as
// empty.
void DatasetImportDialog::suggestName(const QString& path) {
  if (table_ || !tableName_->text().trimmed().isEmpty()) return;
  tableName_->setText(suggestDatasetTableNameFromImportPath(path));
}

// The flag is what blocks further work; the label and the cursors only show it.
void DatasetImportDialog::setBusy(bool busy) {
  busy_ = busy;
  import_->setText(busy ? QStringLiteral("Importing...") : QStringLiteral("Import"));
  for (auto* button : {upload_, cancel_, import_}) button->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// Does nothing without a dialog or once it is closed, since a run may end after the dialog was
// dismissed in another way.
void DatasetImportDialog::finish(bool imported) {
  if (dialog_ && dialog_->isOpen()) dialog_->finish(imported);
}

// Clearing the old error at the start means an alert belongs to the latest attempt.
void DatasetImportDialog::beginBusyRun() {
  setBusy(true);
  failure_->clear();
}

// Counterpart of beginBusyRun for success and failure alike; a null failure leaves the alert
// untouched.
void DatasetImportDialog::endBusyRun(std::exception_ptr failure) {
  if (failure) failure_->showFailure(failureText(failure));
  setBusy(false);
}

// Shared by picked and dropped files. It sends the stream to the current upload folder, waits for
// it, and makes the stored file the import source. Errors aren't caught here: they reach the
// caller, which began the busy run and has to end it.
async::Task<void> DatasetImportDialog::uploadSource(QString name, async::Stream<QByteArray> stream, std::int64_t size,
                                                    std::shared_ptr<std::weak_ptr<chat::TandrelFileUpload>> started) {
  co_await async::bind(this);
  const std::string path = uploadTargetPath(uploadFolder_, name);
  auto upload = chat::TandrelFileUpload::start(path, std::move(stream), room_, size);
  // Filling the slot lets the paced source see how far the upload has got. For a dropped file the
  // slot is null.
  if (started) *started = upload;
  upload->markHandled();
  auto transferred = upload->done();
  co_await transferred;
  // The path the upload took: a free "name-1.ext" when the name was taken.
  source_ = QString::fromStdString(upload->path());
  ++generation_;
  rebuildBrowser();
  uploaded_->setText("Uploaded as " + storageFileName(upload->path()));
  uploaded_->show();
  // The suggestion comes from the name as picked, not from the stored path. If report.csv was
  // stored as report-1.csv, the table name is still suggested from report.csv.
  suggestName(name);
}

async::Task<void> DatasetImportDialog::uploadPicked() {
  co_await async::bind(this);
  if (busy_) co_return;
  const std::vector<std::string> extensions(importableExtensions().begin(), importableExtensions().end());
  const QString title = QStringLiteral("Select a file to import");
  std::optional<PickedLocalFile> picked;
  try {
    auto picking = pick_(title, extensions);
    picked = co_await picking;
  } catch (const std::exception& error) {
    // A picker failure is logged and not shown in the alert. Nothing has started yet, so there is
    // no run to end.
    storageDialogsLog().warning(std::string("The file picker failed: ") + error.what());
    co_return;
  }
  // busy_ isn't set while the picker is open, so a dropped file may have started an upload
  // meanwhile. Hence the second check.
  if (!picked || busy_) co_return;
  beginBusyRun();
  std::exception_ptr failure;
  try {
    const QFileInfo info(picked->localPath);
    // Checked up front, so an unusable path gives its message before an upload is started.
    if (picked->localPath.isEmpty() || !info.isFile() || !info.isReadable()) {
      throw RoomServerException("Could not read selected file.");
    }
    // A reported size of zero or less counts as unknown, and the size on disk is used. A report of
    // 0 for a file of 5000 bytes gives 5000.
    const std::int64_t size = picked->size > 0 ? picked->size : info.size();
    // The upload is made with its source; the source asks it how far it got.
    auto progress = std::make_shared<std::weak_ptr<chat::TandrelFileUpload>>();
    auto source = PacedFileSource::open(picked->localPath, [progress] {
      // Until uploadSource fills the slot, and after the upload is gone, the lock gives null and
      // the count is zero. The pointer is weak because the upload is given this very stream, and a
      // strong one could make the two keep each other alive.
      const auto upload = progress->lock();
      return upload ? upload->bytesSent() : std::int64_t(0);
    });
    auto uploading = uploadSource(picked->name, std::move(source), size, progress);
    co_await uploading;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  endBusyRun(failure);
}

async::Task<void> DatasetImportDialog::uploadDropped(QString name, async::Stream<QByteArray> stream,
                                                     std::optional<std::int64_t> size) {
  co_await async::bind(this);
  if (busy_) co_return;
  beginBusyRun();
  std::exception_ptr failure;
  try {
    // An unknown size is passed as 0. No progress slot is handed over, since this stream comes
    // from the drop area and not from PacedFileSource.
    auto uploading = uploadSource(name, std::move(stream), size.value_or(0), nullptr);
    co_await uploading;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  endBusyRun(failure);
}

async::Task<void> DatasetImportDialog::runImport() {
  co_await async::bind(this);
  if (busy_) co_return;
  beginBusyRun();
  std::exception_ptr failure;
  try {
    // Turns the form's raw texts into a request. It sits inside the try, so input it rejects by
    // throwing ends in the alert with the dialog still open.
    auto request = readDatasetImport(tableName_->text(), source_, mode_, format_, mergeKey_->text(), sheet_->text());
    auto importing = room_.datasets().importFromStorage(std::move(request.table), std::move(request.path), request.mode,
                                                        request.format, std::move(request.on),
                                                        std::move(request.sheet), at_);
    co_await importing;
    // The run ends before the dialog is finished, so this widget isn't touched again after the
    // closing.
    endBusyRun(nullptr);
    finish(true);
    co_return;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  endBusyRun(failure);
}

// ---- Export

DatasetExportDialog::DatasetExportDialog(RoomClient& room, std::string table, DatasetVersionRef at, QWidget* parent)
    : QWidget(parent),
      room_(room),
      table_(std::move(table)),
      at_(std::move(at)),
      failure_(new FormFailureAlert),
      fileName_(storageTextField(QStringLiteral("File name"))),
      formatSelect_(storageChoice(formatOptions(datasetExportFormats()), formatKey(format_), kStorageExportFormatWidth)),
      folderLine_(new StorageElidedLabel),
      browser_(nullptr),
      cancel_(storageButton(QStringLiteral("Cancel"), "ghost")),
      export_(storageButton(QStringLiteral("Export"), "primary")) {
  setObjectName(QStringLiteral("DatasetExportDialog"));
  fileName_->setText(initialExportFileName(QString::fromStdString(table_), format_));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(failure_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(fileName_, 1);
  row->addWidget(formatSelect_);
  column->addLayout(row);
  setTextStyle(folderLine_, "muted");
  column->addWidget(folderLine_);

  FileBrowserOptions options;
  options.selectionMode = FileBrowserSelectionMode::folders;
  // Files are listed though only folders can be chosen, so the user sees which names are taken.
  options.showFiles = true;
  options.onPathChanged = [self = QPointer<DatasetExportDialog>(this)](const std::string& path) {
    if (self) self->setFolder(QString::fromStdString(path));
  };
  // Selecting a folder aims the export at it, just as opening one does.
  options.onSelectionChanged = [self = QPointer<DatasetExportDialog>(this)](const std::vector<std::string>& selection) {
    if (self) self->setFolder(selection.empty() ? QString() : QString::fromStdString(selection.front()));
  };
  browser_ = new FileBrowser(room_, std::move(options));
  browser_->setObjectName(QStringLiteral("ExportStorageBrowser"));
  auto* frame = storageBrowserFrame();
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(1, 1, 1, 1);
  box->addWidget(browser_);
  column->addWidget(frame, 1);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(8);
  footer->addStretch(1);
  footer->addWidget(cancel_);
  footer->addWidget(export_);
  column->addLayout(footer);

  formatSelect_->setOnChanged([this](const QString& value) { setFormat(formatOfKey(value)); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (!busy_ && dialog_ && dialog_->isOpen()) dialog_->finish(false);
  });
  connect(export_, &QPushButton::clicked, this, [this] {
    if (!busy_) runExport().ignore();
  });
  connect(fileName_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) runExport().ignore();
  });
  // Starts the label at the root; the browser's callbacks take over from there.
  setFolder({});
}

DatasetExportDialog::~DatasetExportDialog() = default;

void DatasetExportDialog::setDialog(Dialog* dialog) { dialog_ = dialog; }

QSize DatasetExportDialog::sizeHint() const { return {kWidth - kStorageDialogPadding, kHeight - 140}; }

QSize DatasetExportDialog::minimumSizeHint() const { return {320, 240}; }

QString DatasetExportDialog::errorText() const { return failure_->text(); }

// autoDetect is refused because a file to be written needs a definite format.
void DatasetExportDialog::setFormat(DatasetStorageFormat format) {
  if (format == DatasetStorageFormat::autoDetect) return;
  // Has to come before format_ changes, as the file name is adapted from the old format to the new
  // one.
  fileName_->setText(exportFileNameForFormat(fileName_->text(), QString::fromStdString(table_), format_, format));
  format_ = format;
  formatSelect_->setValue(formatKey(format));
}

void DatasetExportDialog::setFolder(QString folder) {
  folder_ = std::move(folder);
  // The cast holds because the constructor puts a StorageElidedLabel in folderLine_. An empty
  // folder is shown as a slash, while folder_ itself stays empty.
  static_cast<StorageElidedLabel*>(folderLine_)->setFullText("Folder: " + (folder_.isEmpty() ? QStringLiteral("/") : folder_));
}

void DatasetExportDialog::setBusy(bool busy) {
  busy_ = busy;
  export_->setText(busy ? QStringLiteral("Exporting...") : QStringLiteral("Export"));
}

// Checks whether the target exists, asks before overwriting, then exports. busy_ stays set while
// the question is open, so a second press can't start another export alongside.
async::Task<void> DatasetExportDialog::runExport() {
  co_await async::bind(this);
  if (busy_) co_return;
  setBusy(true);
  failure_->clear();
  try {
    const std::string path = exportTargetPath(folder_, fileName_->text());
    auto checking = room_.storage().exists(path);
    const bool taken = co_await checking;
    if (taken) {
      auto asking = chat::showStorageOverwriteConfirmation(this, QString::fromStdString(path));
      const bool overwrite = co_await asking;
      // Declining isn't an error: the dialog stays open with the form as it was, ready for another
      // name.
      if (!overwrite) {
        setBusy(false);
        co_return;
      }
    }
    auto exporting = room_.datasets().exportToStorage(table_, path, format_, at_);
    co_await exporting;
    setBusy(false);
    // The dialog may have been closed during the export, so it is finished only while still open.
    if (dialog_ && dialog_->isOpen()) dialog_->finish(true);
    co_return;
  } catch (const std::exception&) {
    failure_->showFailure(failureText(std::current_exception()));
  }
  setBusy(false);
}

// ---- Opening

namespace {

// Gives three outcomes: true after a finished import or export, false from the Cancel button, and
// empty when the dialog closed without a result, which arrives as an invalid QVariant.
async::Future<std::optional<bool>> openStorageDialog(Dialog* dialog) {
  return dialog->open().then([](const QVariant& result) -> std::optional<bool> {
    if (!result.isValid()) return std::nullopt;
    return result.toBool();
  });
}

}  // namespace

async::Future<std::optional<bool>> showDatasetImportDialog(QWidget* context, RoomClient& room,
                                                           std::optional<std::string> table, DatasetBranchRef at,
                                                           PickImportFile pick) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DatasetImportDialogFrame"));
  // Reads table before it is moved into the body below.
  dialog->setTitle(table ? QStringLiteral("Import Data") : QStringLiteral("Import Table"));
  dialog->setExtent(DatasetImportDialog::kWidth);
  auto* body = new DatasetImportDialog(room, std::move(table), std::move(at), std::move(pick));
  // The body closes the dialog through this pointer; without it, Cancel and a finished run would
  // leave the dialog open.
  body->setDialog(dialog);
  dialog->setBody(body);
  return openStorageDialog(dialog);
}

async::Future<std::optional<bool>> showDatasetExportDialog(QWidget* context, RoomClient& room, std::string table,
                                                           DatasetVersionRef at) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DatasetExportDialogFrame"));
  dialog->setTitle(QStringLiteral("Export Table"));
  dialog->setExtent(DatasetExportDialog::kWidth);
  auto* body = new DatasetExportDialog(room, std::move(table), std::move(at));
  body->setDialog(dialog);
  dialog->setBody(body);
  return openStorageDialog(dialog);
}

}  // namespace tandrel::studio
