/*
 * Lets the user walk through a room's storage folder by folder and pick files or folders. A press
 * or a breadcrumb item changes currentPath_ through enterFolder, and load then fetches the
 * listing, filters and sorts it into entries_ and calls rebuild, which picks the page from
 * entries_ and error_. Once a listing has ended, rebindThreadIndexDocument follows the folder's
 * thread list, whose names refreshThreadDisplayNames puts into threadNames_ for the rows. Replies
 * can come late: loadGeneration_ rejects listings of an earlier load, and liveness_ tells pending
 * work that the browser is gone.
 */
#include "components/storage/file_browser.h"

#include "components/storage/thread_display_names.h"
#include "components/ui/glyph_icon.h"
#include "components/viewers/transcript_file_name.h"
#include "components/ui/page_views.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/services/storage_client.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr char32_t kThreadGlyph = 57622;  // message-circle
const QColor kFolderColor = QColor::fromRgba(0xFFE0A030);
const QColor kThreadColor = QColor::fromRgba(0xFFA074C4);
// Holds the entry's index in entries_, which differs from the row number as soon as a filtered
// entry precedes it.
constexpr int kEntryRole = Qt::UserRole + 1;
constexpr int kSelectedRole = Qt::UserRole + 2;

// The names compared as the user reads them: code units of the lower-cased
// texts.
QString lowered(const std::string& name) { return QString::fromStdString(name).toLower(); }

// Gives the part after the last dot in lower case: "a.tar.GZ" gives "gz", while "README" and
// "notes." both give an empty string.
std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return lowered(name.substr(dot + 1)).toStdString();
}

// Splits at each slash and keeps empty parts: "a/b" gives "a" and "b". An empty folder gives one
// empty segment, not none, which is why rebuildHeader tests for the root before calling this.
std::vector<std::string> segmentsOf(const std::string& folder) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = folder.find('/', start);
    segments.push_back(folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The last segment, with trailing slashes left out: "docs/notes/" gives "notes". A path of slashes
// alone has no such segment and is returned unchanged.
std::string baseOf(const std::string& path) {
  std::string rest = path;
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  const auto slash = rest.rfind('/');
  auto base = slash == std::string::npos ? rest : rest.substr(slash + 1);
  return base.empty() ? path : base;
}

// A selected row: highlighted with a square border.
class EntryDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(kSelectedRole).toBool()) {
      painter->save();
      painter->fillRect(option.rect, QColor(colors::kSelection));
      painter->setPen(QPen(QColor(colors::kRing), 1));
      // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle, so it is
      // made smaller by one to keep the border inside the row.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
      painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
  }
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 34));
    return size;
  }
};

}  // namespace

FileBrowser::FileBrowser(RoomClient& room, FileBrowserOptions options, QWidget* parent)
    : QWidget(parent), room_(room), options_(std::move(options)) {
  stack_ = new QStackedLayout(this);
  progress_ = new CenteredProgress;
  failurePage_ = new QWidget;
  new QVBoxLayout(failurePage_);
  listedPage_ = new QWidget;
  auto* column = new QVBoxLayout(listedPage_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QWidget;
  breadcrumbRow_ = new QHBoxLayout(header);
  breadcrumbRow_->setContentsMargins(8, 4, 8, 4);
  breadcrumbRow_->setSpacing(4);
  column->addWidget(header);
  list_ = new QListWidget;
  // Qt's own selection is off: selection_ holds paths, can name entries outside this folder, and
  // reaches the rows through kSelectedRole.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setIconSize(QSize(20, 20));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setItemDelegate(new EntryDelegate(list_));
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const auto index = item->data(kEntryRole).toInt();
    if (!entries_ || index < 0 || std::size_t(index) >= entries_->size()) return;
    // A copy, because handling the press can call load, which destroys the vector the entry lies
    // in.
    const auto entry = (*entries_)[std::size_t(index)];
    onEntryPressed(entry);
  });
  column->addWidget(list_, 1);
  stack_->addWidget(progress_);
  stack_->addWidget(failurePage_);
  stack_->addWidget(listedPage_);

  currentPath_ = options_.initialPath;
  if (options_.selectionMode == FileBrowserSelectionMode::folders) selection_ = {currentPath_};
  afterNextFrame(this, [this] {
    if (options_.selectionMode == FileBrowserSelectionMode::folders) reportSelection();
    reportPath();
  });
  load();
}

FileBrowser::~FileBrowser() {
  // Comes first so that listings and coroutines still waiting find the browser gone. The document
  // is then closed with no refresh, as the widgets must not be rebuilt during destruction.
  liveness_->alive = false;
  closeThreadIndexDocument(false).ignore();
}

FileBrowser::State FileBrowser::state() const {
  // The error is tested first because a failed listing also sets entries_, to an empty vector.
  if (error_) return State::failed;
  return entries_ ? State::listed : State::loading;
}

// Names that differ only in case count as equal here; the stable sort in load then keeps them in
// the order the service gave.
bool FileBrowser::compare(const StorageEntry& a, const StorageEntry& b) {
  if (a.isFolder != b.isFolder) return a.isFolder;
  return lowered(a.name) < lowered(b.name);
}

void FileBrowser::load() {
  // Opening "a" and then "b" quickly gives generations 1 and 2. A reply for "a" that arrives last
  // finds 2 in loadGeneration_, so its entries are not shown under the path of "b".
  const int generation = ++loadGeneration_;
  entries_.reset();
  error_.reset();
  rebuild();
  auto listing = room_.storage().list(currentPath_);
  std::weak_ptr<Liveness> weak = liveness_;
  listing.listen([this, weak, generation](const async::Future<std::vector<StorageEntry>>& done) {
    const auto alive = weak.lock();
    if (!alive || !alive->alive) {
      done.ignore();
      return;
    }
    if (generation == loadGeneration_) {
      if (done.hasError()) {
        error_ = QString::fromStdString(describeError(done.error()));
        // An empty list marks the loading as over; without it rebuild would stay on the progress
        // page and not reach the error.
        entries_.emplace();
      } else {
        std::vector<StorageEntry> kept;
        for (const auto& entry : done.get()) {
          if (!entry.name.starts_with('.')) kept.push_back(entry);
        }
        std::stable_sort(kept.begin(), kept.end(), &FileBrowser::compare);
        entries_ = std::move(kept);
      }
      rebuild();
    } else {
      done.ignore();
    }
    // Runs after a failed or outdated listing too. It reads currentPath_ afresh, so it binds to
    // the folder shown now and not to the one this reply was for.
    rebindThreadIndexDocument().ignore();
  });
}

// Storage paths have no leading slash: "a.txt" in the root stays "a.txt", and in "docs" it becomes
// "docs/a.txt".
std::string FileBrowser::pathOf(const std::string& name) const {
  return currentPath_.empty() ? name : currentPath_ + "/" + name;
}

bool FileBrowser::isSelected(const std::string& path) const {
  return std::find(selection_.begin(), selection_.end(), path) != selection_.end();
}

void FileBrowser::toggle(const std::string& path) {
  const auto at = std::find(selection_.begin(), selection_.end(), path);
  if (at != selection_.end()) {
    selection_.erase(at);
  } else {
    selection_.push_back(path);
  }
}

// Folders pass whatever the filter, or the user could not walk down to the files that match.
// Allowed extensions lose one leading dot and their case, so ".CSV" and "csv" both admit
// "Data.Csv".
bool FileBrowser::isVisible(const StorageEntry& entry) const {
  if (entry.isFolder) return true;
  if (options_.selectionMode == FileBrowserSelectionMode::folders && !options_.showFiles) return false;
  if (!options_.allowedExtensions || options_.allowedExtensions->empty()) return true;
  std::set<std::string> allowed;
  for (auto extension : *options_.allowedExtensions) {
    extension = lowered(extension).toStdString();
    if (extension.starts_with('.')) extension.erase(0, 1);
    allowed.insert(extension);
  }
  return allowed.contains(extensionOf(entry.name));
}

std::vector<StorageEntry> FileBrowser::visibleEntries() const {
  std::vector<StorageEntry> visible;
  if (!entries_) return visible;
  for (const auto& entry : *entries_) {
    if (isVisible(entry)) visible.push_back(entry);
  }
  return visible;
}

QString FileBrowser::displayNameFor(const StorageEntry& entry) const {
  if (entry.isFolder) return QString::fromStdString(entry.name);
  const auto path = pathOf(entry.name);
  const auto base = baseOf(path);
  if (!isThreadFileName(base)) return formatTranscriptFileNameForDisplay(QString::fromStdString(base));
  // The key is normalized by the same function that refreshThreadDisplayNames uses when it fills
  // the map; otherwise a differently written path would miss its name.
  const auto stored = threadNames_.find(normalizeThreadStoragePath(path));
  return QString::fromStdString(
      threadFileDisplayNameFromPath(path, stored == threadNames_.end() ? nullptr : &stored->second));
}

// The order of the tests matters: no entries means loading, and the error must be ruled out before
// the rows are built from what may be a failure's empty list.
void FileBrowser::rebuild() {
  if (!entries_) {
    stack_->setCurrentWidget(progress_);
    return;
  }
  if (error_) {
    if (!alert_) {
      alert_ = new Alert(Alert::Variant::destructive, *error_);
      failurePage_->layout()->addWidget(alert_);
    }
    stack_->setCurrentWidget(failurePage_);
    return;
  }
  rebuildHeader();
  rebuildRows();
  stack_->setCurrentWidget(listedPage_);
}

void FileBrowser::rebuildHeader() {
  while (auto* item = breadcrumbRow_->takeAt(0)) {
    // Later: the pressed item may be the one going.
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  breadcrumb_.clear();
  auto* label = new QLabel(QStringLiteral("Path: "));
  auto font = label->font();
  font.setBold(true);
  label->setFont(font);
  breadcrumbRow_->addWidget(label);
  // Puts a chevron before each item but the first, so "a/b" reads Home, a, b with two chevrons.
  // The button joins breadcrumb_ last, as an empty vector is what marks the first item.
  auto addItem = [this](const QString& text, std::function<void()> open) {
    if (!breadcrumb_.empty()) {
      auto* chevron = new GlyphView(icons::kChevronRight, 14);
      chevron->setColor(QColor(colors::kMuted));
      breadcrumbRow_->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    auto* button = new QPushButton(text);
    setButtonVariant(button, "ghost");
    setButtonSize(button, "sm");
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, std::move(open));
    breadcrumbRow_->addWidget(button);
    breadcrumb_.push_back(button);
  };
  addItem(QStringLiteral("Home"), [this] { openRoot(); });
  if (!currentPath_.empty()) {
    const auto segments = segmentsOf(currentPath_);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      addItem(QString::fromStdString(segments[i]), [this, i] { openSegment(i); });
    }
  }
  breadcrumbRow_->addStretch(1);
}

void FileBrowser::rebuildRows() {
  const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
  list_->clear();
  bool anySelected = false;
  // Worked out before the rows are made, because folders sort ahead of the files whose selection
  // disables them. Entries hidden by the filter count as well.
  for (const auto& entry : *entries_) anySelected = anySelected || isSelected(pathOf(entry.name));
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const auto& entry = (*entries_)[i];
    if (!isVisible(entry)) continue;
    const bool selected = isSelected(pathOf(entry.name));
    auto* item = new QListWidgetItem(displayNameFor(entry));
    item->setData(kEntryRole, int(i));
    item->setData(kSelectedRole, selected);
    item->setToolTip(QString::fromStdString(entry.name));
    if (selected) {
      item->setIcon(glyphIcon(icons::kCheck, QColor(colors::kForeground)));
    } else if (entry.isFolder) {
      item->setIcon(glyphIcon(icons::kFolder, kFolderColor));
    } else if (isThreadFileName(entry.name)) {
      item->setIcon(glyphIcon(kThreadGlyph, kThreadColor));
    } else {
      item->setIcon(glyphIcon(icons::kFile, QColor(colors::kForeground)));
    }
    // Enabled but not selectable, in line with the list's NoSelection. A row without flags is
    // disabled and emits no itemClicked, so that folder cannot be entered.
    auto flags = Qt::ItemFlags(Qt::ItemIsEnabled);
    if (entry.isFolder && options_.selectionMode == FileBrowserSelectionMode::files && anySelected) flags = {};
    item->setFlags(flags);
    list_->addItem(item);
  }
  list_->verticalScrollBar()->setValue(scroll);
}

// Matches the stored name, not the text displayed, which differs for thread files. Gives null for
// filtered entries, and while loading, when the list still holds rows of the previous folder but
// entries_ is empty.
QListWidgetItem* FileBrowser::rowOf(const std::string& name) const {
  for (int i = 0; i < list_->count(); ++i) {
    auto* item = list_->item(i);
    const auto index = item->data(kEntryRole).toInt();
    if (entries_ && std::size_t(index) < entries_->size() && (*entries_)[std::size_t(index)].name == name) {
      return item;
    }
  }
  return nullptr;
}

std::vector<QPushButton*> FileBrowser::breadcrumb() const { return breadcrumb_; }

// Selection is changed before enterFolder or rebuild, so what they draw already shows it. For a
// folder, onPathChanged therefore runs before onSelectionChanged.
void FileBrowser::onEntryPressed(const StorageEntry& entry) {
  const auto path = pathOf(entry.name);
  if (entry.isFolder && options_.selectionMode == FileBrowserSelectionMode::folders) {
    if (isSelected(path)) {
      selection_.clear();
    } else {
      selection_ = {path};
    }
    enterFolder(path);
  } else if (entry.isFolder) {
    selection_.clear();
    enterFolder(path);
  } else if (options_.multiple) {
    toggle(path);
    rebuild();
  } else {
    if (isSelected(path)) {
      selection_.clear();
    } else {
      selection_ = {path};
    }
    rebuild();
  }
  reportSelection();
}

// The path must be set before load, which lists currentPath_. It is reported without regard to the
// outcome, so a folder whose listing fails is reported too.
void FileBrowser::enterFolder(std::string folder) {
  currentPath_ = std::move(folder);
  load();
  reportPath();
}

void FileBrowser::openRoot() {
  if (options_.selectionMode == FileBrowserSelectionMode::folders) selection_ = {std::string()};
  enterFolder({});
}

// Joins the segments up to and including the index: in "a/b/c", index 1 gives "a/b".
void FileBrowser::openSegment(std::size_t index) {
  const auto segments = segmentsOf(currentPath_);
  std::string target;
  for (std::size_t i = 0; i <= index && i < segments.size(); ++i) {
    if (i > 0) target += '/';
    target += segments[i];
  }
  // Copied into the selection before the next line moves the string away.
  if (options_.selectionMode == FileBrowserSelectionMode::folders) selection_ = {target};
  enterFolder(std::move(target));
}

void FileBrowser::reportSelection() {
  if (options_.onSelectionChanged) options_.onSelectionChanged(selection_);
}

void FileBrowser::reportPath() {
  if (options_.onPathChanged) options_.onPathChanged(currentPath_);
}

// Every wait is followed by a check that the browser is still there and
// still shows a folder with the same thread list; what was opened for a
// folder the user has left is closed again.
async::Task<void> FileBrowser::rebindThreadIndexDocument() {
  // The coroutine can outlive the browser, so it keeps a weak reference of its own and touches
  // members after a wait only once shown() has answered true.
  const std::weak_ptr<Liveness> weak = liveness_;
  auto shown = [weak] {
    const auto alive = weak.lock();
    return alive && alive->alive;
  };
  // Held locally so that a document opened too late can still be closed when the browser, and
  // room_ with it, is gone.
  RoomClient* room = &room_;
  const auto indexPath = threadIndexPathForFolder(currentPath_);
  // The same list is already followed, as after a reload of the folder: the names are read again
  // without closing and reopening the document.
  if (boundDocument_ && boundIndexPath_ == indexPath) {
    refreshThreadDisplayNames();
    co_return;
  }
  auto closing = closeThreadIndexDocument(true);
  co_await closing;
  if (!shown() || indexPath.empty() || threadIndexPathForFolder(currentPath_) != indexPath) co_return;
  try {
    auto checking = room->storage().exists(indexPath);
    const bool exists = co_await checking;
    if (!shown() || threadIndexPathForFolder(currentPath_) != indexPath || !exists) co_return;
    auto opening = room->sync().open(indexPath);
    auto document = co_await opening;
    if (!shown() || threadIndexPathForFolder(currentPath_) != indexPath) {
      // The document was never stored in boundDocument_, so closeThreadIndexDocument would not
      // find it; it has to be closed here.
      room->sync().close(indexPath).ignore();
      co_return;
    }
    boundDocument_ = document;
    boundIndexPath_ = indexPath;
    boundListener_ = document->addListener([this] { refreshThreadDisplayNames(); });
    refreshThreadDisplayNames();
  } catch (...) {
    if (!shown()) co_return;
    // With no usable thread list the rows fall back to names derived from the file names. They are
    // rebuilt only if names from a list were in use.
    if (!threadNames_.empty()) {
      threadNames_.clear();
      rebuild();
    }
  }
}

async::Future<void> FileBrowser::closeThreadIndexDocument(bool refreshUi) {
  // The listener goes first, so a change to the document can no longer call into this browser. The
  // members are emptied before the close is requested, so a second call meanwhile finds no
  // document and returns at once.
  boundListener_ = {};
  auto document = std::exchange(boundDocument_, nullptr);
  auto path = std::exchange(boundIndexPath_, {});
  if (refreshUi && liveness_->alive) {
    threadNames_.clear();
    rebuild();
  } else {
    threadNames_.clear();
  }
  if (!document) return async::readyFuture();
  auto closing = room_.sync().close(path);
  // The error is swallowed because rebindThreadIndexDocument awaits this outside its try block,
  // and a failed close would otherwise keep the next folder's list from being opened.
  return closing.catchError([](std::exception_ptr) {});
}

void FileBrowser::refreshThreadDisplayNames() {
  // Builds a fresh map, so threads removed from the document lose their names. Elements without a
  // string path and a non-blank string name are skipped, and if two share a path the later one
  // wins.
  std::map<std::string, std::string> names;
  if (boundDocument_ && boundDocument_->root()) {
    for (const auto& child : boundDocument_->root()->children()) {
      const auto* element = child->asElement();
      if (!element || element->tagName() != "thread") continue;
      const auto* path = element->getAttribute("path");
      if (!path || !path->is_string()) continue;
      const auto key = normalizeThreadStoragePath(path->get<std::string>());
      if (key.empty()) continue;
      const auto* name = element->getAttribute("name");
      if (!name || !name->is_string()) continue;
      const auto trimmed = QString::fromStdString(name->get<std::string>()).trimmed().toStdString();
      if (trimmed.empty()) continue;
      names[key] = trimmed;
    }
  }
  // The listener may fire for changes that leave the names as they were; comparing first spares
  // the rows a needless rebuild.
  if (names == threadNames_) return;
  threadNames_ = std::move(names);
  if (liveness_->alive) rebuild();
}

}  // namespace tandrel::studio
