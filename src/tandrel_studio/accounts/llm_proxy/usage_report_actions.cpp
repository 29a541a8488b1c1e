/*
 * Carries a usage report from its rows to a download or into a room's storage.
 * saveUsageReportToRoom runs the steps in order: it fixes the file name and text, asks for a room
 * and folder, uploads, remembers the folder, then offers to open the file. The picker lists the
 * user's rooms and holds one ConnectedFolderBrowser at a time, which connects to the chosen room
 * and hands the selected folder back through a callback. Widgets can go while a connection or
 * dialog is pending, so the waiting code checks a QPointer or a shared flag before touching them.
 */
#include "tandrel_studio/accounts/llm_proxy/usage_report_actions.h"

#include "components/file_preview/url_launch.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"
#include "session/tandrel_config.h"
#include "session/utils/download_report_file.h"
#include "tandrel/client/short_lived_room.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr const char* kUsageReportClientName = "tandrel.studio";

// A height of 0 or less leaves the box free to follow its child. Adding the child to the layout
// makes the box its parent, so the two go together.
QWidget* usageReportBox(QWidget* child, int height) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(child);
  if (height > 0) box->setFixedHeight(height);
  return box;
}

async::Task<void> uploadUsageReport(Tandrel client, std::string projectId, std::string roomName, std::string path,
                                    QByteArray bytes) {
  // The path and the bytes move into the closure. The captures of a coroutine lambda live in the
  // closure and not in the coroutine's frame, so the closure has to last until the upload has
  // ended.
  auto saving = withShortLivedRoom<void>(
      std::move(client), std::move(projectId), std::move(roomName), std::string(kUsageReportClientName),
      [path = std::move(path), bytes = std::move(bytes)](RoomClient& room) -> async::Task<void> {
        StorageUploadOptions options;
        options.mimeType = kUsageReportMimeType;
        // The upload is asked not to replace a file. The name carries the time down to the second,
        // so two saves meet on one path only within the same second and folder.
        options.overwrite = false;
        auto uploading = room.storage().upload(path, bytes, options);
        co_await uploading;
      });
  co_await saving;
}

}  // namespace

// The time in the file name is that of the call. The save panel's outcome is not waited for, so
// the caller goes on at once.
void downloadUsageReport(const std::vector<LlmProxyUsageRow>& rows) {
  downloadReportFile(usageReportFileName(QDateTime::currentDateTime()).toStdString(), buildUsageReportTsv(rows),
                     kUsageReportMimeType)
      .ignore();
}

ConnectedFolderBrowser::ConnectedFolderBrowser(Tandrel client, QString projectId, QString roomName,
                                               QString initialFolder,
                                               std::function<void(const QString& folder)> onFolderChanged,
                                               QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      roomName_(std::move(roomName)),
      initialFolder_(std::move(initialFolder)),
      onFolderChanged_(std::move(onFolderChanged)),
      stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("ConnectedFolderBrowser"));
  // The progress page goes in before connectRoom() starts, because that adds its own page to the
  // same stack and switches to it.
  stack_->addWidget(new CenteredProgress);
  connectRoom().ignore();
}

// The flag drops first, so a selection change raised while the browser is being deleted reaches no
// callback, and a connection that is still opening finds out that it has no owner. Both pointers
// are null when no room was reached.
ConnectedFolderBrowser::~ConnectedFolderBrowser() {
  *alive_ = false;
  // The browser reads the room while it goes; the room goes after it.
  delete browser_.data();
  if (room_) room_->dispose();
}

async::Task<void> ConnectedFolderBrowser::connectRoom() {
  // A copy of the pointer, held in the coroutine's frame: after the wait the widget may be gone,
  // and reading alive_ through it would then touch freed memory.
  const std::shared_ptr<bool> alive = alive_;
  try {
    auto opening = openShortLivedRoom(client_, projectId_.toStdString(), roomName_.toStdString(),
                                      std::string(kUsageReportClientName));
    std::shared_ptr<RoomClient> room = co_await opening;
    // The widget went while the room was opening. Its destructor saw room_ still null and could
    // not close this connection, so it is closed here.
    if (!*alive) {
      room->dispose();
      co_return;
    }
    room_ = std::move(room);
    FileBrowserOptions options;
    options.initialPath = initialFolder_.toStdString();
    options.multiple = false;
    options.selectionMode = FileBrowserSelectionMode::folders;
    options.showFiles = false;
    // The callback shares the flag and tests it before it reads a member. An empty selection is
    // passed on as an empty folder, which stands for the root of the room's storage.
    options.onSelectionChanged = [this, alive](const std::vector<std::string>& selection) {
      if (!*alive || !onFolderChanged_) return;
      onFolderChanged_(selection.empty() ? QString() : QString::fromStdString(selection.front()));
    };
    // room_ has to be set by now, since the browser is given a reference to the room and not a
    // share in its ownership.
    browser_ = new FileBrowser(*room_, std::move(options));
    stack_->addWidget(browser_);
    stack_->setCurrentWidget(browser_);
  } catch (...) {
    // The flag comes before error_ and stack_, which are gone with the widget. With the widget
    // gone, the failure has nowhere to be shown and is dropped.
    if (!*alive) co_return;
    error_ = failureText(std::current_exception());
    auto* alert = new Alert(Alert::Variant::destructive, *error_);
    alert->setObjectName(QStringLiteral("FolderBrowserError"));
    stack_->addWidget(alert);
    stack_->setCurrentWidget(alert);
  }
}

// folder_ is copied from the member initialFolder_, as the parameter has been moved from by then;
// this relies on initialFolder_ being declared before folder_. The room list is requested here,
// and the page with the selector is built when it arrives.
UsageReportFolderPicker::UsageReportFolderPicker(Dialog* dialog, Tandrel client, QString projectId,
                                                 std::optional<QString> initialRoom, QString initialFolder)
    : dialog_(dialog),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      initialRoom_(std::move(initialRoom)),
      initialFolder_(std::move(initialFolder)),
      folder_(initialFolder_),
      stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("UsageReportFolderPicker"));
  stack_->addWidget(usageReportBox(new CenteredProgress, 260));
  QPointer<UsageReportFolderPicker> self(this);
  client_.listRoomGrantsByUser(projectId_.toStdString(), "me", 1000)
      .then(
          this,
          [this](const std::vector<ProjectRoomGrant>& grants) {
            // One room per grant, in the order the grants arrive. That order matters later: the
            // first room is the fallback when the remembered one is not in the list.
            std::vector<Room> rooms;
            for (const auto& grant : grants) rooms.push_back(grant.room);
            showRooms(std::move(rooms));
          },
          [this](std::exception_ptr failure) {
            auto* alert = new Alert(Alert::Variant::destructive, failureText(failure));
            alert->setObjectName(QStringLiteral("FolderPickerError"));
            stack_->addWidget(alert);
            stack_->setCurrentWidget(alert);
            // The action holds a copy of the QPointer, not the picker, so a click tests whether
            // the dialog still exists before it closes it.
            if (dialog_) dialog_->addAction(QStringLiteral("Close"), "outline", [d = dialog_] { if (d) d->dismiss(); });
          });
}

// The list must not be empty, because front() is the fallback; showRooms() deals with an empty
// list before it calls this. The name has to match exactly.
Room UsageReportFolderPicker::initialRoom(const std::vector<Room>& rooms, const std::optional<QString>& name) {
  if (name) {
    for (const auto& room : rooms) {
      if (QString::fromStdString(room.name) == *name) return room;
    }
  }
  return rooms.front();
}

void UsageReportFolderPicker::showRooms(std::vector<Room> rooms) {
  // Without rooms the dialog gets a Close action and no Save, as there is nothing to select.
  if (rooms.empty()) {
    auto* none = new CenteredText(QStringLiteral("No rooms available."));
    stack_->addWidget(none);
    stack_->setCurrentWidget(none);
    if (dialog_) dialog_->addAction(QStringLiteral("Close"), "outline", [d = dialog_] { if (d) d->dismiss(); });
    return;
  }
  selected_ = initialRoom(rooms, initialRoom_);
  // The remembered folder belongs to the remembered room. With "alpha" and "reports" remembered
  // but just "beta" on offer, beta is selected and the folder becomes empty, the root.
  if (!initialRoom_ || QString::fromStdString(selected_->name) != *initialRoom_) folder_.clear();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  select_ = new SearchableRoomSelect(rooms, *selected_, [this](const Room& room) { chooseRoom(room); });
  column->addWidget(select_);
  auto* slot = new QWidget;
  auto* slotLayout = new QVBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  browserSlot_ = slot;
  column->addWidget(slot, 1);
  content->setFixedHeight(450);
  stack_->addWidget(content);
  stack_->setCurrentWidget(content);
  // showBrowser() does nothing until both selected_ and browserSlot_ are set, so it follows the
  // building of the slot.
  showBrowser();
  if (dialog_) {
    dialog_->addAction(QStringLiteral("Cancel"), "outline", [d = dialog_] { if (d) d->dismiss(); });
    QPointer<UsageReportFolderPicker> self(this);
    // Save is added here and not with the dialog, so it cannot be pressed while the rooms are
    // still loading. The room and folder are read at the click, which gives the latest choice.
    dialog_->addAction(QStringLiteral("Save"), "primary", [d = dialog_, self] {
      if (!d || !self || !self->selected_) return;
      const ReportFolderSelection selection{self->selected_->name, self->folder_.toStdString()};
      // The dialog's result travels as a JSON string in a QVariant. showUsageReportFolderPicker()
      // reads it back, so the two keys have to stay the same in both places.
      d->finish(QVariant::fromValue(QString::fromStdString(json::dump(
          Json{{"room_name", *selection.roomName}, {"folder_path", selection.folderPath}}))));
    });
  }
}

void UsageReportFolderPicker::chooseRoom(const Room& room) {
  // Choosing the current room again keeps its open connection and the folder picked in it.
  if (selected_ && selected_->name == room.name) return;
  selected_ = room;
  folder_.clear();
  showBrowser();
}

void UsageReportFolderPicker::showBrowser() {
  if (!browserSlot_ || !selected_) return;
  // Deleting the old browser closes its room connection before the new one opens. The QPointer may
  // be null on the first call, which delete accepts.
  delete browser_.data();
  const QString name = QString::fromStdString(selected_->name);
  // The remembered folder only in the remembered room; another starts at the root.
  const QString start = initialRoom_ && name == *initialRoom_ ? initialFolder_ : QString();
  QPointer<UsageReportFolderPicker> self(this);
  // The callback carries the name of the room it was made for. A folder reported for a room that
  // is no longer selected is ignored, so it cannot end up beside another room's name.
  browser_ = new ConnectedFolderBrowser(client_, projectId_, name, start, [self, name](const QString& folder) {
    if (self && self->selected_ && QString::fromStdString(self->selected_->name) == name) self->folder_ = folder;
  });
  browserSlot_->layout()->addWidget(browser_);
}

async::Future<std::optional<ReportFolderSelection>> showUsageReportFolderPicker(
    QWidget* context, Tandrel client, QString projectId, QString fileName, std::optional<QString> initialRoom,
    QString initialFolder) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("UsageReportFolderPickerDialog"));
  dialog->setTitle(QStringLiteral("Save to Room"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* description = new ElidedLabel(QStringLiteral("Choose where to save ") + fileName);
  description->setObjectName(QStringLiteral("FolderPickerDescription"));
  description->setProperty("role", "muted");
  column->addWidget(description);
  // The picker receives the dialog because its buttons depend on the room list, which arrives
  // after the dialog has been built.
  column->addWidget(new UsageReportFolderPicker(dialog, std::move(client), std::move(projectId), std::move(initialRoom),
                                                std::move(initialFolder)),
                    1);
  dialog->setBody(body);
  // At most 720 wide, with 32 left free of the window: a window of 600 gives 568, one of 1200
  // gives 720. Without a context 720 is used.
  const int windowWidth = context && context->window() ? context->window()->width() - 32 : 720;
  dialog->setExtent(std::min(720, windowWidth));
  return dialog->open().then([](const QVariant& result) -> std::optional<ReportFolderSelection> {
    // Save finishes with a string; a result of another type counts as closed without a selection
    // and is not parsed.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    const Json chosen = Json::parse(result.toString().toStdString());
    return ReportFolderSelection{chosen["room_name"].get<std::string>(), chosen["folder_path"].get<std::string>()};
  });
}

async::Task<void> showOpenSavedReportDialog(QPointer<QWidget> context, QString projectId, QString roomName,
                                            QString storagePath) {
  if (!context) co_return;
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("OpenSavedReportDialog"));
  dialog->setTitle(QStringLiteral("Open report?"));
  dialog->setDescription(QStringLiteral("The report was saved. Would you like to open it now?"));
  dialog->addAction(QStringLiteral("No"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Open"), "primary", [dialog] { dialog->finish(true); });
  auto answering = dialog->open();
  const QVariant answer = co_await answering;
  // An invalid QVariant converts to false, so it counts as No. The context is tested again because
  // it may have gone while the question was open.
  if (!answer.toBool() || !context) co_return;
  const auto config = appConfig();
  // A missing configuration and a configuration without a Sparkslates address both lead to no
  // link, and so to the dialog below.
  const auto link = sparkslatesReportUri(config ? config->sparkslatesUrl() : std::nullopt, projectId.toStdString(),
                                         roomName.toStdString(), storagePath.toStdString());
  if (!link) {
    auto* alert = new Dialog(context);
    alert->setObjectName(QStringLiteral("SparkslatesUnavailableDialog"));
    alert->setTitle(QStringLiteral("Sparkslates unavailable"));
    alert->setDescription(QStringLiteral("The Sparkslates domain is not configured."));
    alert->open().ignore();
    co_return;
  }
  // The desktop has one browser window to open it in.
  launchCheckedUrl(*link);
}

async::Task<void> saveUsageReportToRoom(QPointer<QWidget> context, Tandrel client, QString projectId,
                                        std::vector<LlmProxyUsageRow> rows) {
  // Name and text are fixed before the picker opens, so the name shown there is the one uploaded,
  // however long the choice takes.
  const QString fileName = usageReportFileName(QDateTime::currentDateTime());
  const std::string text = buildUsageReportTsv(rows);
  const ReportFolderSelection remembered = loadLastFolderSelection(projectId.toStdString());
  if (!context) co_return;
  std::optional<QString> initialRoom;
  if (remembered.roomName) initialRoom = QString::fromStdString(*remembered.roomName);
  auto picking = showUsageReportFolderPicker(context, client, projectId, fileName, initialRoom,
                                             QString::fromStdString(remembered.folderPath));
  const std::optional<ReportFolderSelection> selection = co_await picking;
  // Closing the picker ends the flow here: nothing is uploaded and the remembered folder stays as
  // it was.
  if (!selection || !selection->roomName) co_return;
  const std::string path = usageReportStoragePath(fileName.toStdString(), selection->folderPath);
  std::exception_ptr failure;
  try {
    auto uploading = uploadUsageReport(client, projectId.toStdString(), *selection->roomName, path,
                                       QByteArray::fromStdString(text));
    co_await uploading;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (context) {
      showFailureToast(context, QStringLiteral("Save to Room"), QStringLiteral("Unable to save report: ") + failureText(failure));
    }
    co_return;
  }
  // Remembered once the report is there, so a failed save offers the same place again.
  rememberFolderSelection(projectId.toStdString(), *selection->roomName, selection->folderPath);
  // Receives the very path that was uploaded to, so the link points at this report.
  auto offering = showOpenSavedReportDialog(context, projectId, QString::fromStdString(*selection->roomName),
                                            QString::fromStdString(path));
  co_await offering;
}

}  // namespace tandrel::studio
