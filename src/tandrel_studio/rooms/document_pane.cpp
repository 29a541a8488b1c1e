/*
 * Chooses and hosts the one widget that shows a path. The constructor puts up a spinner and starts
 * reading the room's schemas; when they arrive, rebuild() runs again and buildContent() picks the
 * real viewer. A new path goes through the same rebuild(), which replaces content_ as a whole. The
 * views built here read the path, view mode and save controller back from the pane, so those must
 * be set before rebuild() is called.
 */
#include "tandrel_studio/rooms/document_pane.h"

#include "components/file_preview/file_kind.h"
#include "components/room_scope/document_connection_scope.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/file_viewer.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/document_pane_views.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/virtual_data_file.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "text/code_language.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kFileBandHeight = 80;
const QColor kDocumentProgressBlue = QColor(0x3b, 0x82, 0xf6);

// Equal stretches above and below keep the child in the middle. The box is returned without a
// parent; rebuild() gives it one by adding it to the pane's layout.
QWidget* documentPaneCentred(QWidget* child) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(child, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

QWidget* documentPaneProgress(std::optional<QColor> colour = std::nullopt) {
  auto* spinner = new Spinner(24);
  if (colour) spinner->setColor(*colour);
  return documentPaneCentred(spinner);
}

// A document that did not open: an icon, and the error's text below it.
QWidget* documentPaneError(const QString& text) {
  auto* column = new QWidget;
  column->setObjectName("documentOpenError");
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(20);
  auto* icon = new GlyphView(icons::kCircleAlert, 50);
  icon->setColor(color(colors::kDestructive));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = new QLabel(text);
  label->setObjectName("documentOpenErrorText");
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumWidth(320);
  QFont font = label->font();
  font.setPixelSize(18);
  font.setWeight(QFont::Medium);
  label->setFont(font);
  layout->addWidget(label);
  return documentPaneCentred(column);
}

// The band above file viewers that are not code.
QWidget* documentFileBand() {
  auto* band = new QWidget;
  band->setObjectName("documentFileBand");
  band->setFixedHeight(kFileBandHeight);
  band->setAttribute(Qt::WA_StyledBackground);
  band->setStyleSheet(QStringLiteral("#documentFileBand { background: %1; border-bottom: 1px solid %2; }")
                          .arg(colors::kCard, colors::kBorder));
  return band;
}

}  // namespace

DocumentPane::DocumentPane(QString path, RoomClient* room, DocumentsController& documents, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), room_(room), documents_(documents) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // front() needs the list to hold at least one mode, whatever the path.
  viewMode_ = viewModesFromPath(path_).front();
  // The callback is lent to other views, so it holds a guarded pointer and does nothing once the
  // pane is gone.
  QPointer<DocumentPane> self(this);
  openFileCallback_ = [self](const QString& path) {
    if (self) self->openFile(path);
  };
  // schemas_ is still empty here, so this first call shows the spinner.
  rebuild();
  readSchemas().ignore();
}

void DocumentPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The documents pane keeps every tab's pane; the one shown is the file
  // the user looks at.
  setCurrentFile();
}

DocumentPane::~DocumentPane() { saveController_.dispose(); }

// Does nothing without a room or before there is a local participant; the next showEvent() tries
// again.
void DocumentPane::setCurrentFile() {
  if (!room_) return;
  if (const auto& local = room_->localParticipant()) local->setAttribute("current_file", path_.toStdString());
}

async::Task<void> DocumentPane::readSchemas() {
  // Ties the task to the pane's lifetime, since the steps after the wait write to its members.
  co_await async::bind(lifetime_);
  // Without a room an empty set stands for "read", so buildContent() gets past the spinner and can
  // show files or the error text.
  if (!room_) {
    schemas_ = RoomSchemas{};
    rebuild();
    co_return;
  }
  auto loading = loadRoomSchemas(*room_);
  auto schemas = co_await loading;
  schemas_ = std::move(schemas);
  rebuild();
}

void DocumentPane::setPath(QString path) {
  // The same path again must not rebuild, or the open view would lose its state.
  if (path == path_) return;
  path_ = std::move(path);
  // A hidden pane must not claim the attribute for a file the user is not looking at; showEvent()
  // sets it later.
  if (isVisible()) setCurrentFile();
  viewMode_ = ViewMode::preview;
  rebuild();
}

// Records the choice without rebuilding: the view that calls this swaps its own body, and the next
// view built starts from the stored mode.
void DocumentPane::setViewMode(ViewMode mode) { viewMode_ = mode; }

// Empty in three cases: the schemas are not read yet, the extension maps to no schema name, or the
// room lacks that schema.
std::optional<VornSchema> DocumentPane::schemaForPath() const {
  if (!schemas_) return std::nullopt;
  const auto name = schemaNameForExtension(documentExtension(path_));
  if (!name) return std::nullopt;
  const auto it = schemas_->find(name->toStdString());
  if (it == schemas_->end()) return std::nullopt;
  return it->second;
}

// Null while the pane shows anything else, such as the spinner, an error or a file viewer.
DocumentConnectionScope* DocumentPane::documentScope() const {
  return dynamic_cast<DocumentConnectionScope*>(content_.data());
}

void DocumentPane::openFile(const QString& path) {
  if (openVirtualDataDocument(documents_, path)) return;
  auto* router = PathRouter::of(this);
  if (!router) return;
  // Keeps the path of the current address and replaces its whole query. The file path is
  // percent-encoded so that "&" or "#" in a name cannot end the value: "notes/a b.md" gives
  // "?p=notes%2Fa%20b.md".
  router->go(router->location().path(QUrl::FullyEncoded) + "?p=" +
             QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

void DocumentPane::rebuild() {
  if (content_) {
    // The old widget lives on until the event loop runs, so it is taken out of the layout first
    // and does not share the space with its successor.
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = buildContent();
  layout_->addWidget(content_, 1);
}

// The order of the tests matters. Data addresses are caught before the file is classified, and
// threads skip fileViewer() so that they reach the dataset or document branch below.
QWidget* DocumentPane::buildContent() {
  if (!schemas_) return documentPaneProgress();
  if (auto file = parseVirtualDataFile(path_)) return new VirtualDataFilePreview(std::move(*file));
  const FileKind kind = classifyFile(path_);
  QWidget* viewer = kind == FileKind::thread ? nullptr : fileViewer(room_, path_);
  if (!viewer) {
    if (path_.startsWith(QLatin1String("dataset://"))) {
      NeighbourViewArguments arguments({{"path", path_}, {"key", "dataset-chat:" + path_}});
      // Lends the address of the member openFileCallback_, not of a local, so it stays valid as
      // long as the pane.
      arguments.lend("room", room_).lend("documents", &documents_).lend("openFile", &openFileCallback_);
      return NeighbourViews::build(QStringLiteral("StudioDatasetChatThreadView"), arguments);
    }
    // buildDocumentScope() dereferences room_, so a missing room has to stop here.
    if (!room_) return documentPaneError(QStringLiteral("Not connected to the room"));
    return buildDocumentScope();
  }
  if (kind == FileKind::markdown && rawFileViewModesFromPath(path_).size() > 1) return buildRawFile(viewer);
  viewer->setObjectName(path_);
  // Code viewers fill the pane by themselves; other files get the band above them.
  if (isCodeFile(path_.toStdString())) return viewer;
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(documentFileBand());
  layout->addWidget(viewer, 1);
  return column;
}

QWidget* DocumentPane::buildRawFile(QWidget* viewer) { return new DocumentRawFileView(*this, room_, viewer); }

QWidget* DocumentPane::buildDocumentScope() {
  QPointer<DocumentPane> self(this);
  // Maps the connection's state to a widget. A document wins over an error, and with neither the
  // blue spinner shows. When the document is the one already on view, the previous widget is
  // returned, so its chosen mode and body survive the call.
  auto builder = [self](QWidget* previous, const VornDocumentPtr& document, std::exception_ptr error) -> QWidget* {
    // The pane may be gone when this is called; an empty widget still honours the promise to
    // return one.
    if (!self) return new QWidget;
    if (document) {
      if (auto* shown = dynamic_cast<DocumentModeView*>(previous); shown && shown->document() == document) {
        return shown;
      }
      return new DocumentModeView(*self, self->room_, document);
    }
    if (error) return documentPaneError(QString::fromStdString(describeError(error)));
    return documentPaneProgress(kDocumentProgressBlue);
  };
  auto* scope = new DocumentConnectionScope(*room_, path_.toStdString(), schemaForPath(), std::move(builder));
  scope->setObjectName(path_);
  return scope;
}

}  // namespace tandrel::studio
