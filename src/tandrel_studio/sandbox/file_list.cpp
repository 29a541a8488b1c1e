/*
 * Shows one folder of a room's storage as a column of rows, with folders that expand into nested
 * lists of the same class. Room events, a changed refresh count and finished uploads or folder
 * dialogs call requestRead, which merges bursts; getFiles stores the result in entries_, and
 * rebuild brings the widgets in line with it. Changes to services, pending deletions or expansion
 * call rebuild without a read. The widgets in rows_ are keyed by entry name, so an entry that
 * stays keeps its row, menu and nested list.
 */
#include "tandrel_studio/sandbox/file_list.h"

#include "components/file_preview/url_launch.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/viewers/storage_entry_dialogs.h"
#include "core/errors.h"
#include "core/logging.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_studio/rooms/uploads/picked_file_uploads.h"
#include "tandrel_studio/sandbox/file_list_icons.h"
#include "tandrel_studio/sandbox/service_backed_context_menu_region.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Made on first use, which avoids any dependence on the order in which static objects are
// initialised.
const Logger& fileListLog() {
  static const Logger logger("tandrel.studio.file_list");
  return logger;
}

const QColor kCatalogColor(50, 168, 82);

void showFileListToast(QWidget* context, const QString& title, const QString& description) {
  // Without a toast host above the context the message is dropped, so callers need no check of
  // their own.
  if (auto* host = ToastHost::of(context)) host->showToast({ToastVariant::destructive, title, description});
}

// "docs/a.txt" gives "a.txt"; a path without a slash is returned whole.
QString nameOfPath(const QString& path) { return path.section('/', -1); }

// "a/b/c.txt" gives "a/b"; a path without a slash lies in the root, whose folder is the empty
// string.
QString folderOfPath(const QString& path) { return path.contains('/') ? path.section('/', 0, -2) : QString(); }

char32_t fileIconFor(const QString& name) {
  // The suffix tests are case-sensitive, and a name that matches none of them gets the document
  // icon.
  if (name.endsWith(".table") || name.endsWith(".lance")) return file_list_icons::kTable;
  if (name.endsWith(".form")) return file_list_icons::kForm;
  if (name.endsWith(".schema")) return file_list_icons::kSchema;
  return file_list_icons::kDocument;
}

// Keeps a deletion marked for as long as it runs, however its coroutine ends.
struct FileListPendingDelete {
  PendingStorageDeleteHandle handle;
  // Runs on success, on failure and when the coroutine is destroyed while suspended, so a row
  // cannot stay dimmed and locked after its deletion has ended.
  ~FileListPendingDelete() { handle.complete(); }
};

async::Future<bool> confirmDelete(QWidget* context, const QString& name, bool isFolder) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(isFolder ? QStringLiteral("Delete folder?") : QStringLiteral("Delete file?"));
  dialog->setDescription(isFolder ? QStringLiteral("The folder “%1” and everything in it will be deleted. "
                                                   "This cannot be undone.")
                                        .arg(name)
                                  : QStringLiteral("The file “%1” will be deleted. This cannot be undone.").arg(name));
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Delete"), "destructive", [dialog] { dialog->finish(true); });
  // A dialog closed without either button may give an invalid result; that counts as no, so only
  // an explicit Delete confirms.
  return dialog->open().then([](const QVariant& result) { return result.isValid() && result.toBool(); });
}

}  // namespace

QString fileListJoinPath(const QString& folder, const QString& name) {
  // The root is the empty folder, so its entries get no leading slash: "" and "a.txt" give
  // "a.txt", "docs" and "a.txt" give "docs/a.txt".
  return folder.isEmpty() ? name : folder + '/' + name;
}

// ---- FileListRow

FileListRow::FileListRow(QWidget* parent)
    : QPushButton(parent), glyph_(new GlyphView(0, 16)), spinner_(new Spinner(16)), text_(new QLabel) {
  // Polished once, where it is shown: the theme's setter would polish the
  // new row at once and again when it shows.
  setProperty("variant", "ghost");
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(30);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(8);
  layout->addWidget(glyph_);
  layout->addWidget(spinner_);
  spinner_->hide();
  // Lets clicks on the text reach the button underneath; the label covers most of the row.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(text_, 1);
}

void FileListRow::setContent(const QString& label, char32_t icon, const std::optional<QColor>& color, bool pending,
                             bool highlighted, double opacity) {
  // Lists rebuild on every read; a row that stays as it was is not
  // restyled (a new variant polishes the button again).
  if (set_ && label == label_ && icon == icon_ && color == color_ && pending == pending_ &&
      highlighted == highlighted_ && opacity == opacity_) {
    return;
  }
  // Without this flag a first call whose values equal the fields' initial ones would return early
  // and leave the row unstyled.
  set_ = true;
  color_ = color;
  highlighted_ = highlighted;
  label_ = label;
  icon_ = icon;
  pending_ = pending;
  opacity_ = opacity;
  setAccessibleName(label);
  glyph_->setCodePoint(icon);
  glyph_->setColor(color.value_or(QColor(colors::kForeground)));
  // A style sheet of its own, even an empty one, makes the label's style
  // again: only a coloured row (or one that was) sets it.
  const QString sheet = color ? QStringLiteral("color: %1").arg(color->name()) : QString();
  if (sheet != text_->styleSheet()) text_->setStyleSheet(sheet);
  // The spinner takes the icon's place while a deletion runs; exactly one of the two is set
  // visible.
  glyph_->setVisible(!pending);
  spinner_->setVisible(pending);
  setButtonVariant(this, highlighted ? "secondary" : "ghost");
  if (opacity < 1) {
    // An effect that is already there is reused and only gets the new opacity.
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
  } else if (graphicsEffect()) {
    // Qt deletes the installed effect here, so a fully opaque row is painted without the detour
    // through an effect.
    setGraphicsEffect(nullptr);
  }
  // Comes last because it cuts the text from label_, which was set above.
  elide();
}

// The text as cut to the row's width, which may be shorter than the label given to setContent.
QString FileListRow::shownLabel() const { return text_->text(); }

void FileListRow::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  elide();
}

void FileListRow::elide() {
  // The inset is the width not available to the text. A row narrower than that gives 0 rather than
  // a negative width.
  const int available = std::max(0, width() - FileList::kLabelInset);
  // Always cuts from the full label_, never from the text shown, so a row that grows wider gets
  // its letters back.
  text_->setText(text_->fontMetrics().elidedText(label_, Qt::ElideRight, available));
}

// ---- FileList

FileList::FileList(FileListParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Keeps a short list at the top instead of spreading its rows over the height.
  layout_->setAlignment(Qt::AlignTop);
  // Any moved, updated or deleted file asks for a read, whatever folder it is in. renamePath and
  // deletePath request no read themselves, so their results show up through these events or a new
  // refresh count.
  roomEvents_ = params_.room->listen([this](const RoomEventPtr& event) {
    if (eventAs<FileMovedEvent>(event) || eventAs<FileUpdatedEvent>(event) || eventAs<FileDeletedEvent>(event)) {
      requestRead();
    }
  });
  listenToServices();
  listenToPendingDeletes();
  requestRead();
}

FileList::~FileList() {
  // The callbacks capture a bare `this`, so they must be cancelled before the members they use go.
  roomEvents_.cancel();
  servicesListener_.cancel();
  pendingListener_.cancel();
}

void FileList::setParams(FileListParams params) {
  // The comparisons must be made before the move below, which overwrites the old parameters.
  const bool servicesMoved = params.services != params_.services;
  const bool scopeMoved = params.projectId != params_.projectId || params.roomName != params_.roomName;
  const bool refreshed = params.refreshCount != params_.refreshCount;
  params_ = std::move(params);
  // The listeners are renewed only after params_ is set, because both read it. The rebuild comes
  // last so that the menus see the new services generation.
  if (servicesMoved) listenToServices();
  if (scopeMoved) listenToPendingDeletes();
  if (refreshed) requestRead();
  // Always runs, since the folder, the selection or the hidden-files switch may have changed. It
  // also passes the parameters, with their refresh count, on to the expanded nested lists.
  rebuild();
}

void FileList::listenToServices() {
  // Ends the old listener even when the new parameters have no services, so former services cannot
  // trigger a rebuild.
  servicesListener_.cancel();
  // The services make the file prompts of the menus.
  ++servicesGeneration_;
  if (params_.services) {
    servicesListener_ = params_.services->addListener([this] {
      // The generation is part of each row's menu key, so raising it makes the next rebuild create
      // the menus anew.
      ++servicesGeneration_;
      rebuild();
    });
  }
}

void FileList::listenToPendingDeletes() {
  // Deletions are tracked per project and room, so a change of either needs a new listener. Any
  // list with the same scope redraws when a deletion begins or ends, not only the one that started
  // it.
  pendingListener_ = PendingStorageDeletes::listenableFor(scope()).addListener([this] { rebuild(); });
}

PendingStorageDeleteScope FileList::scope() const {
  return {params_.projectId.toStdString(), params_.roomName.toStdString()};
}

QString FileList::pathOf(const FileListEntry& row) const {
  return fileListJoinPath(params_.folder, QString::fromStdString(row.entry.name));
}

std::vector<FileListEntry> FileList::visibleEntries() const {
  // Nothing has been read yet, which looks the same as an empty folder to rebuild.
  if (!entries_) return {};
  return fileListEntries(*entries_, params_.folder.toStdString(), hasTables_, params_.showHiddenFiles);
}

bool FileList::isDeletePending(const QString& path, bool isFolder) const {
  return PendingStorageDeletes::contains(isFolder, path.toStdString(), scope());
}

// ---- Reading

void FileList::requestRead() {
  // Only a flag is set, so any number of requests during a read lead to a single further read.
  readPending_ = true;
  pumpReads();
}

void FileList::pumpReads() {
  // A read starts only when one is wanted, none is running and the spacing time is over. Both the
  // end of a read and the timer call this again, so the later of the two starts the waiting read:
  // five events during a slow read cause one more read, not five.
  if (!readPending_ || readInFlight_ || readSpacing_.isActive()) return;
  // Cleared before the read starts, so that a change reported while it runs counts as a new
  // request.
  readPending_ = false;
  getFiles().ignore();
}

async::Task<void> FileList::getFiles() {
  co_await async::bind(this);
  const int generation = ++readGeneration_;
  ++reads_;
  readInFlight_ = true;
  // The interval counts from the start of a read, so a read slower than the interval may be
  // followed by the next one at once.
  readSpacing_ = async::Timer::singleShot(kReadInterval, [this] { pumpReads(); });
  // Copied before the first wait, because setParams can replace params_ while the listing is under
  // way.
  const std::string folder = params_.folder.toStdString();
  RoomClient& room = *params_.room;
  std::optional<std::vector<StorageEntry>> listed;
  try {
    listed = co_await room.storage().list(folder);
  } catch (...) {
    // A failed listing is logged and leaves `listed` empty, so the entries shown before stay in
    // place.
    fileListLog().warning("Listing " + (folder.empty() ? std::string("the room's root") : folder) +
                          " failed: " + describeError(std::current_exception()));
  }
  bool hasTables = false;
  // Tables are looked up only after a successful listing, and not inside the dataset catalog's own
  // storage path.
  if (listed && !isDatasetCatalogStoragePath(folder)) {
    try {
      DatasetBranchRef at{datasetNamespaceForStoragePath(folder), std::nullopt};
      const auto tables = co_await room.datasets().listTables(std::move(at));
      hasTables = !tables.empty();
    } catch (...) {
      // No tables to show: only the synthetic catalog entry depends on it.
    }
  }
  // Every path through the reads above must arrive here. An early return or an escaping exception
  // would leave the flag set, and pumpReads would start no further read.
  readInFlight_ = false;
  // Entries and table flag are replaced together, so rebuild never combines a new listing with an
  // old flag.
  if (listed && generation == readGeneration_) {
    entries_ = std::move(listed);
    hasTables_ = hasTables;
    rebuild();
  }
  // Picks up a request made during this read; if the spacing timer still runs, its callback does
  // so instead.
  pumpReads();
}

// ---- Rows

FileListParams FileList::nestedParams(const QString& folder) const {
  // Copies everything but the folder, so nested lists share the room, the callbacks, the selection
  // and the refresh count.
  auto nested = params_;
  nested.folder = folder;
  return nested;
}

FileListRow* FileList::rowOf(const QString& name) const {
  // Uses find rather than operator[], which would add an empty record for an unknown name.
  const auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : it->second.row.data();
}

ServiceBackedContextMenuRegion* FileList::menuRegionOf(const QString& name) const {
  const auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : it->second.region.data();
}

FileList* FileList::nestedListOf(const QString& name) const {
  const auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : it->second.nested.data();
}

// Brings the widgets in line with the entries in three passes: records of vanished names are
// deleted, each visible entry's row, menu and nested list is created or updated, and the layout is
// changed only where the order differs.
void FileList::rebuild() {
  const auto visible = visibleEntries();
  std::set<QString> names;
  for (const auto& row : visible) names.insert(QString::fromStdString(row.entry.name));
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (names.contains(it->first)) {
      ++it;
      continue;
    }
    delete it->second.region.data();
    delete it->second.nestedBox.data();
    // A new widget may take a deleted one's address: lay out anew.
    order_.clear();
    // Forgets the expansion too, so a folder that later returns under the same name starts closed.
    expanded_.erase(it->first);
    it = rows_.erase(it);
  }
  std::vector<QWidget*> order;
  for (const auto& row : visible) {
    const QString name = QString::fromStdString(row.entry.name);
    const QString path = pathOf(row);
    auto& views = rows_[name];
    if (!views.row) {
      views.row = new FileListRow;
      QPointer<FileList> self = this;
      // The click captures the name, not the entry, and looks up the current entry, since the row
      // outlives many reads. The loop returns right after press, which may itself rebuild the
      // list.
      connect(views.row, &QPushButton::clicked, this, [self, name] {
        if (!self) return;
        for (const auto& current : self->visibleEntries()) {
          if (QString::fromStdString(current.entry.name) == name) return self->press(current);
        }
      });
      // The services of the list's parameters when the menu opens, which may
      // be other than those the row was made with.
      views.region = new ServiceBackedContextMenuRegion(views.row, {}, [self] {
        // Opening the menu starts a refresh of the services but does not wait for it; when new
        // services arrive, the services listener rebuilds the menus.
        if (self && self->params_.services) self->params_.services->refresh().ignore();
        return async::readyFuture();
      });
    }
    const bool pending = isDeletePending(path, row.entry.isFolder);
    // The catalog entry is exempt from the dimming of dot names.
    const bool isDot = row.entry.name.starts_with('.') && !row.isCatalog();
    // Pending wins over hidden: ".env" is drawn at 0.6, and at 0.45 while it is being deleted.
    const double opacity = pending ? 0.45 : isDot ? 0.6 : 1.0;
    char32_t icon = file_list_icons::kDocument;
    std::optional<QColor> color;
    if (row.isCatalog()) {
      icon = file_list_icons::kTable;
      color = kCatalogColor;
    } else if (row.entry.isFolder) {
      // The special folder names are tested before the expansion, so a table or memory folder
      // keeps its icon even when it is open.
      icon = isDatasetTableFolderName(row.entry.name) ? file_list_icons::kTable
             : isMemoryStoreFolderName(row.entry.name) ? file_list_icons::kMemory
             : expanded_.contains(name)                ? file_list_icons::kFolderOpen
                                                       : file_list_icons::kFolder;
    } else {
      icon = fileIconFor(name);
    }
    // A selection matches by full path or by bare name; folders are never highlighted.
    const bool highlighted =
        !row.entry.isFolder && params_.selectedPath && (*params_.selectedPath == path || *params_.selectedPath == name);
    views.row->setContent(row.synthetic ? QStringLiteral("datasets") : name, icon, color, pending, highlighted,
                          opacity);
    // The menu's widgets are made anew by each setItems: a row keeps its
    // menu while what the menu is made from stays.
    const QString menuKey = QStringList{path, row.entry.isFolder ? QStringLiteral("d") : QStringLiteral("f"),
                                        row.synthetic ? QStringLiteral("s") : QString(),
                                        pending ? QStringLiteral("p") : QString(),
                                        QString::number(servicesGeneration_)}
                                .join(QChar(0));
    if (views.menuKey != menuKey) {
      views.region->setItems(menuItemsFor(row));
      views.menuKey = menuKey;
    }
    // The region stands in the layout for the row it was made with.
    order.push_back(views.region);
    const bool expanded = row.entry.isFolder && expanded_.contains(name);
    if (expanded) {
      if (!views.nested) {
        views.nestedBox = new QWidget;
        auto* indent = new QVBoxLayout(views.nestedBox);
        indent->setContentsMargins(kNestedIndent, 0, 0, 0);
        views.nested = new FileList(nestedParams(path));
        indent->addWidget(views.nested);
      } else {
        // An open nested list is updated in place, which keeps its own expanded folders and
        // entries.
        views.nested->setParams(nestedParams(path));
      }
      order.push_back(views.nestedBox);
    } else if (views.nestedBox) {
      // Closing a folder deletes its nested list, so opening it again starts with a new read. The
      // cleared order forces the layout pass below.
      delete views.nestedBox.data();
      order_.clear();
    }
  }
  // The layout changes only where the rows or their order changed: an item
  // that stays keeps its cached sizes, which a layout made again would ask
  // every row for anew (a burst of new files reads many times a second).
  if (order == order_) return;
  for (int index = 0; index < int(order.size()); ++index) {
    QWidget* widget = order[std::size_t(index)];
    // Positions before the index are already final. With A, C in the layout and A, B, C wanted, A
    // stays, B is inserted at 1, and C is then found at 2 and left alone.
    if (QLayoutItem* item = layout_->itemAt(index); item && item->widget() == widget) continue;
    // A widget already in the layout can only be further down, so it is moved up; one that is not
    // in it gives -1 and is inserted.
    if (const int at = layout_->indexOf(widget); at > index) {
      layout_->insertItem(index, layout_->takeAt(at));
    } else {
      layout_->insertWidget(index, widget);
    }
  }
  // Rows that went were deleted and left the layout with their widgets;
  // what remains past the new order is none of the rows.
  while (layout_->count() > int(order.size())) delete layout_->takeAt(layout_->count() - 1);
  order_ = std::move(order);
}

// A file opens. A folder is first reported as selected; the catalog, table and memory folders then
// open like a file, while other folders switch between open and closed.
void FileList::press(const FileListEntry& row) {
  const QString path = pathOf(row);
  // An entry being deleted ignores clicks, in line with its disabled menu.
  if (isDeletePending(path, row.entry.isFolder)) return;
  if (!row.entry.isFolder) {
    if (params_.onFileOpen) params_.onFileOpen(path);
    return;
  }
  if (params_.onFolderSelected) params_.onFolderSelected(path);
  if (row.isCatalog() || isDatasetTableFolderName(row.entry.name) || isMemoryStoreFolderName(row.entry.name)) {
    if (params_.onFileOpen) params_.onFileOpen(path);
    return;
  }
  const QString name = QString::fromStdString(row.entry.name);
  // erase returns the number removed: 1 means the folder was open and is now closed, 0 means it
  // was closed and is opened.
  if (!expanded_.erase(name)) expanded_.insert(name);
  rebuild();
}

// Builds the menu for the entry's state at this moment. The pending mark, the path and the
// services are fixed in the items, which is why rebuild makes a new menu when its key changes.
MenuItems FileList::menuItemsFor(const FileListEntry& row) const {
  const QString path = pathOf(row);
  const QString name = QString::fromStdString(row.entry.name);
  const bool isFolder = row.entry.isFolder;
  const bool pending = isDeletePending(path, isFolder);
  QPointer<FileList> self = const_cast<FileList*>(this);
  MenuItems items;
  auto add = [&](const QString& label, char32_t icon, std::function<void()> action, bool enabled = true) {
    // The list may be gone by the time an item is chosen. This one check covers every action
    // below, which is why they use `self` without testing it.
    auto item = MenuItem::action(label, icon, [self, action = std::move(action)] {
      if (self) action();
    });
    // A pending deletion disables every entry of the menu, including the prompts.
    item.enabled = enabled && !pending;
    items.push_back(std::move(item));
  };
  if (isFolder) {
    add("New folder", file_list_icons::kFolderPlus, [self, path] { self->createFolderIn(path).ignore(); });
    add("New text file", file_list_icons::kFilePlus, [self, name, path] { self->newTextFileIn(name, path); });
    add("Upload", file_list_icons::kUpload, [self, path] { self->uploadToFolder(path).ignore(); });
    // A synthetic entry still lists Rename and Delete, but both are disabled.
    add("Rename", file_list_icons::kPencil, [self, path] { self->renamePath(path, true).ignore(); }, !row.synthetic);
    add("Delete", file_list_icons::kTrash, [self, path] { self->deletePath(path, true).ignore(); }, !row.synthetic);
    // Marks the item added last, so it must directly follow the Delete entry.
    items.back().destructive = true;
    return items;
  }
  add("Rename", file_list_icons::kPencil, [self, path] { self->renamePath(path, false).ignore(); });
  add("Delete", file_list_icons::kTrash, [self, path] { self->deletePath(path, false).ignore(); });
  items.back().destructive = true;
  add("Download", file_list_icons::kDownload, [self, path] { self->downloadPath(path).ignore(); });
  // The prompts appear only once the services have a value; before that the file menu ends with
  // Download.
  if (params_.services && params_.services->value()) {
    const auto actions = chat::resolveChatFilePromptActions(path.toStdString(), *params_.services->value());
    if (!actions.empty()) items.push_back(MenuItem::divider());
    for (const auto& action : actions) {
      add(QString::fromStdString(action.label()), file_list_icons::kChat,
          [self, action, path] { self->startFilePrompt(action, path).ignore(); });
    }
  }
  return items;
}

// ---- Actions

async::Task<void> FileList::createFolderIn(QString folder) {
  co_await async::bind(this);
  try {
    co_await showCreateFolderDialog(*params_.room, this, folder);
  } catch (...) {
    // The dialog has shown its failure.
  }
  // Reached after success, dismissal and failure alike; an extra read does no more than confirm
  // the list.
  requestRead();
}

// `name` is the row's key in the expansion set, while `folder` is the full path the document is
// created in.
void FileList::newTextFileIn(const QString& name, const QString& folder) {
  // Opens the folder first, so that its nested list is already there when the new file arrives.
  if (!expanded_.contains(name)) {
    expanded_.insert(name);
    rebuild();
  }
  auto* dialog = NewDocumentDialog::show(this, folder, params_.onFileOpen, *params_.room);
  // A click beside the dialog does not close it, which protects text already typed.
  if (dialog) dialog->setBarrierDismissible(false);
}

async::Task<void> FileList::uploadToFolder(QString folder) {
  co_await async::bind(this);
  auto files = co_await pickLocalFiles();
  // A cancelled picker and an empty choice both end here, without an upload or a read.
  if (!files || files->empty()) co_return;
  co_await uploadFilesToFolder(this, *params_.room, std::move(*files), folder);
  // Reads once after the whole series, whatever number of files was stored.
  requestRead();
}

async::Task<void> FileList::renamePath(QString path, bool isFolder) {
  co_await async::bind(this);
  const QString current = nameOfPath(path);
  const auto typed = co_await showRenamePathDialog(this, current, isFolder);
  // A dismissed dialog or an unchanged name ends without a request to the room.
  if (!typed || *typed == current) co_return;
  // The entry stays in its folder: "docs/a.txt" renamed to "b.txt" gives "docs/b.txt".
  const QString target = fileListJoinPath(folderOfPath(path), *typed);
  try {
    // Asks first, so that a taken name gets a message of its own and no move is attempted.
    const bool taken = co_await params_.room->storage().exists(target.toStdString());
    if (taken) {
      showFileListToast(this, QStringLiteral("Rename failed"),
                        (isFolder ? QStringLiteral("Folder") : QStringLiteral("File")) + " `" + *typed +
                            "` already exists in this location.");
      co_return;
    }
    co_await params_.room->storage().move(path.toStdString(), target.toStdString());
  } catch (...) {
    showFileListToast(this, QStringLiteral("Rename failed"),
                      QString::fromStdString(describeError(std::current_exception())));
  }
}

async::Task<void> FileList::deletePath(QString path, bool isFolder) {
  co_await async::bind(this);
  const QString name = nameOfPath(path);
  const bool confirmed = co_await confirmDelete(this, name, isFolder);
  if (!confirmed) co_return;
  // The mark is set only after the confirmation and lasts until the coroutine ends, so onChanged
  // below is still called while the entry counts as pending.
  FileListPendingDelete pending{PendingStorageDeletes::begin(isFolder, path.toStdString(), scope())};
  try {
    // The folder flag is passed on to the storage call together with the path.
    co_await params_.room->storage().delete_(path.toStdString(), isFolder);
  } catch (...) {
    showFileListToast(this, isFolder ? QStringLiteral("Could not delete the folder")
                                     : QStringLiteral("Could not delete the file"),
                      QString::fromStdString(describeError(std::current_exception())));
    co_return;
  }
  // Reached only after a successful deletion, and given the bare name, not the path.
  if (params_.onChanged) params_.onChanged(name);
}

async::Task<void> FileList::downloadPath(QString path) {
  co_await async::bind(this);
  try {
    const auto address = co_await params_.room->storage().downloadUrl(path.toStdString());
    // The address comes from the room, so it goes through the checked launch; a refusal is
    // reported separately from a failed request.
    if (!launchCheckedUrl(QUrl(QString::fromStdString(address)))) {
      showFileListToast(this, QStringLiteral("Download failed"),
                        QStringLiteral("The room gave no web address for %1.").arg(nameOfPath(path)));
    }
  } catch (...) {
    showFileListToast(this, QStringLiteral("Download failed"),
                      QString::fromStdString(describeError(std::current_exception())));
  }
}

async::Task<void> FileList::startFilePrompt(chat::ChatFilePromptAction action, QString path) {
  co_await async::bind(this);
  try {
    const auto threadPath = co_await chat::startChatFilePromptThread(std::move(action), path.toStdString(),
                                                                     *params_.room);
    // The new chat thread is itself a path in the room, so it opens through the same callback as a
    // file.
    if (params_.onFileOpen) params_.onFileOpen(QString::fromStdString(threadPath));
  } catch (...) {
    showFileListToast(this, QStringLiteral("Unable to start chat"),
                      QString::fromStdString(describeError(std::current_exception())));
  }
}

}  // namespace tandrel::studio
