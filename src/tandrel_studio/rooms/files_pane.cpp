/*
 * Stacks a files section over a messaging pane in a splitter and keeps both in step with two
 * controllers. The room controller decides which sections show and whether hidden files are
 * listed; a change in the documents only passes the file tree new params, with the path to
 * highlight. The tree is driven by complete sets of params made by fileListParams(), never by
 * single setters. currentFolder_ ties the parts together: selecting a folder or opening a file
 * sets it, and the bar's actions read it as their target.
 */
#include "tandrel_studio/rooms/files_pane.h"

#include "components/file_preview/url_launch.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "components/viewers/storage_entry_dialogs.h"
#include "session/tandrel_config.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/messaging/messaging_chats.h"
#include "tandrel_studio/rooms/messaging/messaging_pane.h"
#include "tandrel_studio/rooms/storage_path_opening.h"
#include "tandrel_studio/rooms/uploads/picked_file_uploads.h"
#include "tandrel_studio/sandbox/file_list_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// "a/b/c.txt" gives "a/b"; a bare "c.txt" gives an empty string, which stands for the top of the
// storage.
QString folderOf(const QString& path) { return path.contains('/') ? path.section('/', 0, -2) : QString(); }

// A dot at the start of one segment is enough, wherever it stands: "src/.git/hooks" is hidden,
// "src/v1.2" is not. The empty top folder has no segments and so is not hidden.
bool isInsideHiddenFolder(const QString& folder) {
  const auto segments = folder.split('/', Qt::SkipEmptyParts);
  return std::any_of(segments.begin(), segments.end(), [](const QString& segment) { return segment.startsWith('.'); });
}

// The app's config wins when it is set. The one from the environment is the fallback, though
// value_or() has it built in both cases.
QUrl documentationUrl() {
  const auto config = appConfig().value_or(TandrelConfig::fromEnvironment());
  return QUrl(QString::fromStdString(config.docsUrl()));
}

}  // namespace

// The room, documents and controller pointers are dereferenced here without a check, so they must
// be set. The chats are created in the initialiser list, which makes them the first child; the
// destructor counts on that order.
FilesPane::FilesPane(FilesPaneParams params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      chats_(new MessagingChats(*params_.room, *params_.documents,
                                {params_.projectId, params_.roomName, params_.account, params_.services}, this)),
      splitter_(new QSplitter(Qt::Vertical)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  splitter_->setChildrenCollapsible(false);
  files_ = buildFilesSection();
  // The files go in first and the messaging pane second. The sizes given to and read from the
  // splitter elsewhere rely on index 0 being the files.
  splitter_->addWidget(files_);
  MessagingPaneParams messaging;
  messaging.projectId = params_.projectId;
  messaging.account = params_.account;
  messaging.room = params_.room;
  messaging.documents = params_.documents;
  messaging.services = params_.services;
  messaging.chats = chats_;
  messaging.emptyView = [this] { return buildEmptyParticipants(); };
  messaging_ = new MessagingPane(std::move(messaging));
  splitter_->addWidget(messaging_);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { keepMinimumShares(); });
  // Both listeners are added once the two sections exist, because followController() uses them.
  // The direct call at the end applies the switches as they stand now.
  controllerChanges_ = params_.controller->addListener([this] { followController(); });
  documentsChanges_ = params_.documents->addListener([this] { followDocuments(); });
  followController();
}

FilesPane::~FilesPane() {
  // Cancelled first, so that no notification can reach the pane while its parts are being taken
  // down.
  controllerChanges_.cancel();
  documentsChanges_.cancel();
  // The pane uses the chats, which are this pane's first child.
  delete messaging_;
}

FileListParams FilesPane::fileListParams() const {
  FileListParams list;
  list.refreshCount = refreshCount_;
  list.projectId = params_.projectId;
  list.roomName = params_.roomName;
  list.room = params_.room;
  const auto& active = params_.documents->activeDocument();
  // An active document that keeps out of the address, such as a chat, leaves the selected path
  // unset and the tree without a highlight.
  if (active && active->syncRoute()) list.selectedPath = active->path();
  // The callbacks change the pane although this method is const, hence the cast. The QPointer
  // turns a callback that comes after the pane's end into nothing.
  QPointer<FilesPane> self = const_cast<FilesPane*>(this);
  list.onFileOpen = [self](const QString& path) {
    if (self) self->onFileOpen(path);
  };
  list.onChanged = [self](const QString&) {
    if (self) self->refresh();
  };
  list.onFolderSelected = [self](const QString& folder) {
    if (self) self->currentFolder_ = folder;
  };
  list.services = params_.services;
  list.showHiddenFiles = params_.controller->showHiddenFiles();
  return list;
}

QWidget* FilesPane::buildFilesSection() {
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget;
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(60, 0, 12, 0);
  auto* title = new QLabel(params_.roomName);
  setTextStyle(title, "heading");
  title->setMinimumWidth(0);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The name is cut once, at 400 pixels, and not again when the pane is resized; the tooltip holds
  // it in full.
  title->setText(title->fontMetrics().elidedText(params_.roomName, Qt::ElideRight, 400));
  title->setToolTip(params_.roomName);
  headerRow->addWidget(title, 1);
  column->addWidget(header);

  auto* bar = new QWidget;
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 4, 8, 4);
  barRow->setSpacing(2);
  auto* label = new QLabel(QStringLiteral("Files"));
  setTextStyle(label, "muted");
  barRow->addWidget(label, 1);
  QPointer<FilesPane> self = this;
  // One table feeds both the buttons and the bar's context menu. The actions read currentFolder_
  // when they are triggered, so they follow the folder chosen last and not the one current when
  // the bar was built.
  const struct {
    char32_t icon;
    const char* text;
    std::function<void()> action;
  } actions[] = {
      {file_list_icons::kFilePlus, "New text file", [self] { if (self) self->showNewDocumentDialog(self->currentFolder_); }},
      {file_list_icons::kFolderPlus, "New folder", [self] { if (self) self->showCreateFolderDialog(self->currentFolder_).ignore(); }},
      {file_list_icons::kUpload, "Upload", [self] { if (self) self->uploadFilesToPath(self->currentFolder_).ignore(); }},
      {file_list_icons::kRefresh, "Refresh", [self] { if (self) self->refresh(); }},
  };
  MenuItems menu;
  for (const auto& action : actions) {
    auto* button = glyphButton(action.icon, 16, "icon-sm", QString::fromUtf8(action.text));
    Tooltip::attach(button, QString::fromUtf8(action.text));
    connect(button, &QPushButton::clicked, this, action.action);
    barRow->addWidget(button);
    // Refresh gets a button but no menu entry, so the menu holds three of the four actions.
    if (action.icon != file_list_icons::kRefresh) {
      menu.push_back(MenuItem::action(QString::fromUtf8(action.text), action.icon, action.action));
    }
  }
  bar_ = new CoordinatedShadContextMenuRegion(bar, std::move(menu));
  column->addWidget(bar_);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // With a resizable widget and no horizontal scroll bar, the list follows the width of the column
  // and scrolls vertically only.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* listBox = new QWidget;
  auto* listColumn = new QVBoxLayout(listBox);
  listColumn->setContentsMargins(4, 0, 4, 8);
  fileList_ = new FileList(fileListParams());
  listColumn->addWidget(fileList_);
  // The stretch takes the spare height, so a short list stays at the top.
  listColumn->addStretch();
  scroll->setWidget(listBox);
  column->addWidget(scroll, 1);
  return section;
}

QWidget* FilesPane::buildEmptyParticipants() {
  auto* card = new QFrame;
  card->setProperty("role", "card");
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 10, 12, 10);
  auto* text = new QLabel(QStringLiteral(
      "<div style=\"line-height: 170%;\">No agents present, use the CLI to connect an agent or deploy a service. "
      "<a href=\"docs\" style=\"color: #fafafa; text-decoration: underline;\">Learn how</a></div>"));
  text->setWordWrap(true);
  text->setTextFormat(Qt::RichText);
  text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  setTextStyle(text, "muted");
  // The link's own target is a mere marker; the handler ignores it and asks for the configured
  // documentation address at the time of the click.
  connect(text, &QLabel::linkActivated, this, [] { launchCheckedUrl(documentationUrl()); });
  layout->addWidget(text);
  return card;
}

void FilesPane::followController() {
  auto& controller = *params_.controller;
  // Once hidden files are switched off, a target inside a hidden folder falls back to the top.
  // Otherwise the bar's actions would go on creating files in a folder the tree no longer shows.
  if (!controller.showHiddenFiles() && isInsideHiddenFolder(currentFolder_)) currentFolder_.clear();
  const bool files = controller.showFilePane();
  const bool participants = controller.showParticipants();
  files_->setVisible(files);
  messaging_->setVisible(participants);
  // The default split is set only when both sections come to be shown together, so later
  // notifications leave a dragged split alone. Hiding one of them resets the flag, and the default
  // returns with it.
  if (files && participants && !arrangedBoth_) {
    const int height = std::max(splitter_->height(), 100);
    // The second size is what the first leaves, so rounding loses no pixel: 999 gives 649 and 350.
    // The floor of 100 above keeps usable proportions while the splitter has little or no height.
    splitter_->setSizes({int(height * kFilesShare), height - int(height * kFilesShare)});
  }
  arrangedBoth_ = files && participants;
  if (fileList_) fileList_->setParams(fileListParams());
}

void FilesPane::followDocuments() {
  if (fileList_) fileList_->setParams(fileListParams());
}

// Puts a drag back within limits. With a total of 1000 the minimum is 200, so a drag to 900 and
// 100 becomes 800 and 200. When one section is hidden its size says nothing about the split, and
// the sizes are left alone.
void FilesPane::keepMinimumShares() {
  const auto sizes = splitter_->sizes();
  if (sizes.size() != 2 || !files_->isVisible() || !messaging_->isVisible()) return;
  const int total = sizes[0] + sizes[1];
  const int minimum = int(total * kMinimumShare);
  if (sizes[0] >= minimum && sizes[1] >= minimum) return;
  const int files = std::clamp(sizes[0], minimum, total - minimum);
  splitter_->setSizes({files, total - files});
}

// The counter makes the new params differ from the last ones even when nothing else in them has
// changed.
void FilesPane::refresh() {
  ++refreshCount_;
  if (fileList_) fileList_->setParams(fileListParams());
}

void FilesPane::onFileOpen(const QString& path) {
  // Set before the file is opened, so the notifications that opening brings already find the new
  // folder.
  currentFolder_ = folderOf(path);
  const auto opened = openStoragePath(*params_.documents, params_.room, path);
  // Some paths open without belonging in the address; for those the room address stays as it is.
  if (opened.followsRoute) go(this, roomLocation(params_.projectId, params_.roomName, opened.document));
}

void FilesPane::showNewDocumentDialog(const QString& folder) {
  QPointer<FilesPane> self = this;
  auto* dialog = NewDocumentDialog::show(
      this, folder,
      [self](const QString& path) {
        if (self) self->onFileOpen(path);
      },
      *params_.room);
  if (!dialog) return;
  dialog->setBarrierDismissible(false);
  // The dialog's result is ignored: the tree is refreshed after a cancel as well as after a new
  // file.
  dialog->open().then(this, [this](const QVariant&) { refresh(); });
}

// The folder is taken by value because the caller passes currentFolder_, which can change while
// the dialog is open.
async::Task<void> FilesPane::showCreateFolderDialog(QString folder) {
  co_await async::bind(this);
  try {
    // The qualified name picks the free function; unqualified, it would find this method.
    co_await studio::showCreateFolderDialog(*params_.room, this, folder);
  } catch (...) {
    // The dialog has shown its failure.
  }
  // Reached after a failure too. It makes the folder the dialog was opened for the target again,
  // whatever was selected meanwhile.
  currentFolder_ = folder;
  refresh();
}

async::Task<void> FilesPane::uploadFilesToPath(QString folder) {
  co_await async::bind(this);
  auto files = co_await pickLocalFiles();
  // No choice and an empty choice both skip the upload, but the tree is refreshed in either case.
  if (files && !files->empty()) co_await uploadFilesToFolder(this, *params_.room, std::move(*files), folder);
  refresh();
}

}  // namespace tandrel::studio
