#include "tandrel_studio/rooms/document_pane.h"

#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/chat/thread/chat_thread.h"
#include "components/file_preview/code_preview.h"
#include "components/file_preview/file_kind.h"
#include "components/room_scope/document_connection_scope.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/document_viewer.h"
#include "components/viewers/file_viewer.h"
#include "components/viewers/form_document_viewer.h"
#include "components/viewers/gallery_viewer.h"
#include "components/viewers/presentation_viewer.h"
#include "components/viewers/transcript_viewer.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/json/document_element_viewer.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"
#include "tandrel_studio/rooms/publish_schema_dialog.h"
#include "tandrel_studio/rooms/virtual_data_file.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "text/code_language.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kModeTabsWidth = 500;
constexpr int kSaveActionMaxWidth = 420;
constexpr int kFileBandHeight = 80;
const QColor kDocumentProgressBlue = QColor(0x3b, 0x82, 0xf6);

const Logger& documentPaneLog() {
  static const Logger logger("tandrel.studio.document_pane");
  return logger;
}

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

// A vertically scrolling list holding `content` at its top.
QWidget* documentPaneScrolling(QWidget* content) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  layout->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(column);
  return scroll;
}

// The centred row of mode tabs; choosing one calls back with its mode.
QTabBar* documentModeTabs(const std::vector<ViewMode>& modes, ViewMode selected,
                          std::function<void(ViewMode)> onChosen) {
  auto* tabs = new QTabBar;
  tabs->setObjectName("documentModeTabs");
  tabs->setDrawBase(false);
  tabs->setExpanding(true);
  tabs->setElideMode(Qt::ElideRight);
  tabs->setUsesScrollButtons(false);
  tabs->setMaximumWidth(kModeTabsWidth);
  tabs->setMinimumWidth(0);
  tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  int index = 0;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    tabs->addTab(viewModeLabel(modes[i]));
    if (modes[i] == selected) index = int(i);
  }
  tabs->setCurrentIndex(index);
  QObject::connect(tabs, &QTabBar::currentChanged, tabs, [modes, onChosen = std::move(onChosen)](int chosen) {
    if (chosen >= 0 && chosen < int(modes.size())) onChosen(modes[std::size_t(chosen)]);
  });
  return tabs;
}

// A toolbar row: the tabs centred (a blank as wide as `trailing` balances
// it), at most 500 px wide and narrower in a narrow pane, `trailing` at the
// right end.
class DocumentToolbar final : public QWidget {
public:
  DocumentToolbar(QWidget* tabs, QWidget* trailing) : trailing_(trailing) {
    setObjectName("documentToolbar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    balance_ = new QWidget;
    row->addWidget(balance_);
    row->addStretch(1);
    row->addWidget(tabs, 100);
    row->addStretch(1);
    if (trailing) {
      row->addWidget(trailing);
      trailing->installEventFilter(this);
    }
    fit();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == trailing_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                 event->type() == QEvent::Hide || event->type() == QEvent::Resize)) {
      fit();
    }
    return false;
  }

private:
  void fit() {
    balance_->setFixedWidth(trailing_ && trailing_->isVisibleTo(this) ? trailing_->sizeHint().width() : 0);
  }

  QPointer<QWidget> trailing_;
  QWidget* balance_;
};

QWidget* documentToolbar(QWidget* tabs, QWidget* trailing) { return new DocumentToolbar(tabs, trailing); }

// The save action of a markdown file's editor, following the save controller.
class DocumentSaveAction final : public QWidget {
public:
  explicit DocumentSaveAction(CodePreviewController& controller) : controller_(controller) {
    setObjectName("documentSaveAction");
    setMaximumWidth(kSaveActionMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    error_ = new QLabel;
    error_->setObjectName("documentSaveError");
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(error_, 1);
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setIconSize(QSize(16, 16));
    setButtonSize(save_, "sm");
    row->addWidget(save_);
    spinner_ = new Spinner(16, save_);
    spinner_->hide();
    QObject::connect(save_, &QPushButton::clicked, this, [this] { controller_.save().ignore(); });
    changes_ = controller_.addListener([this] { refresh(); });
    refresh();
  }
  [[nodiscard]] QPushButton* button() const { return save_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    elide();
  }

private:
  void refresh() {
    const bool saving = controller_.isSaving();
    const auto& error = controller_.saveError();
    errorText_ = error ? "Save failed: " + *error : QString();
    error_->setVisible(error.has_value());
    elide();
    setButtonVariant(save_, controller_.isDirty() || saving || error ? "destructive" : "secondary");
    save_->setEnabled(controller_.isDirty() && !saving);
    save_->setIcon(saving ? QIcon() : glyphIcon(icons::kSave));
    spinner_->setVisible(saving);
    spinner_->move(8, (save_->height() - 16) / 2);
  }
  void elide() {
    error_->setText(error_->fontMetrics().elidedText(errorText_, Qt::ElideRight, std::max(0, error_->width())));
    error_->setToolTip(errorText_);
  }

  CodePreviewController& controller_;
  QLabel* error_;
  QPushButton* save_;
  Spinner* spinner_;
  QString errorText_;
  Subscription changes_;
};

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

async::Task<RoomSchemas> loadRoomSchemas(RoomClient& room) {
  RoomSchemas schemas;
  std::vector<StorageEntry> entries;
  try {
    auto listing = room.storage().list(".schemas");
    entries = co_await listing;
  } catch (...) {
    documentPaneLog().info("No room schemas: " + describeError(std::current_exception()));
    co_return schemas;
  }
  for (const auto& entry : entries) {
    if (entry.isFolder || !entry.name.ends_with(".json")) continue;
    const std::string name = entry.name.substr(0, entry.name.size() - 5);
    try {
      auto downloading = room.storage().download(".schemas/" + entry.name);
      const auto file = co_await downloading;
      const Json json = Json::parse(decodeUtf8ToStd(file->data()));
      if (!json.is_object()) throw FormatError("A schema must be a JSON object");
      schemas.insert_or_assign(name, VornSchema::fromJson(json));
    } catch (...) {
      documentPaneLog().warning("Skipping the room schema " + entry.name + ": " +
                                describeError(std::current_exception()));
    }
  }
  co_return schemas;
}

namespace {

// The raw view of a markdown file: Preview / Editor tabs and the save
// action above the file viewer or the editor. The editor stays built, so
// unsaved edits survive a look at the preview; the preview is read afresh
// each time it is chosen, so it shows what was saved.
class DocumentRawFileView final : public QWidget {
public:
  DocumentRawFileView(DocumentPane& pane, RoomClient* room, QWidget* viewer) : pane_(pane), room_(room) {
    setObjectName("documentRawFile");
    const QString path = pane.path();
    const auto modes = rawFileViewModesFromPath(path);
    const ViewMode mode =
        std::find(modes.begin(), modes.end(), pane.viewMode()) != modes.end() ? pane.viewMode() : modes.front();
    save_ = new DocumentSaveAction(pane.saveController());
    auto* tabs = documentModeTabs(modes, mode, [this](ViewMode chosen) { show(chosen); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(documentToolbar(tabs, save_));
    stack_ = new QStackedWidget;
    viewer->setObjectName("preview:" + path);
    preview_ = viewer;
    CodePreviewOptions options;
    options.controller = &pane.saveController();
    editor_ = new CodePreview(CodePreviewSource{room, path, std::nullopt, std::nullopt}, options);
    editor_->setObjectName("editor:" + path);
    stack_->addWidget(editor_);
    stack_->addWidget(preview_);
    layout->addWidget(stack_, 1);
    show(mode, true);
  }
  [[nodiscard]] CodePreview* editor() const { return editor_; }

private:
  void show(ViewMode mode, bool first = false) {
    if (pane_.viewMode() != mode) pane_.setViewMode(mode);
    const bool editing = mode == ViewMode::editor;
    if (!editing && !first) {
      if (auto* fresh = fileViewer(room_, pane_.path())) {
        fresh->setObjectName("preview:" + pane_.path());
        stack_->removeWidget(preview_);
        preview_->deleteLater();
        preview_ = fresh;
        stack_->addWidget(preview_);
      }
    }
    stack_->setCurrentWidget(editing ? static_cast<QWidget*>(editor_) : preview_.data());
    save_->setVisible(editing);
  }

  DocumentPane& pane_;
  RoomClient* room_;
  QStackedWidget* stack_;
  QPointer<QWidget> preview_;
  CodePreview* editor_;
  DocumentSaveAction* save_;
};

// An open synchronized document: its toolbar and the view of its mode.
class DocumentModeView final : public QWidget {
public:
  DocumentModeView(DocumentPane& pane, RoomClient* room, VornDocumentPtr document)
      : pane_(pane), room_(room), document_(std::move(document)) {
    setObjectName("documentModeView");
    const QString path = pane.path();
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (path.endsWith(QLatin1String(".schema"))) {
      auto* publish = new QPushButton(QStringLiteral("Publish"));
      setButtonSize(publish, "sm");
      QObject::connect(publish, &QPushButton::clicked, this, [this] {
        if (room_) PublishVornSchemaDialog::open(this, *room_, document_).ignore();
      });
      row->addWidget(publish);
    }
    auto* copy = new QPushButton;
    copy->setObjectName("copyDocument");
    copy->setAccessibleName(QStringLiteral("Copy"));
    copy->setToolTip(QStringLiteral("Copy"));
    copy->setIcon(glyphIcon(icons::kCopy));
    setButtonVariant(copy, "ghost");
    setButtonSize(copy, "icon");
    QObject::connect(copy, &QPushButton::clicked, this,
                     [this] { QApplication::clipboard()->setText(QString::fromStdString(document_->encode())); });
    row->addWidget(copy);
    const auto modes = viewModesFromPath(path);
    auto* tabs = documentModeTabs(modes, pane.viewMode(), [this](ViewMode chosen) {
      // The tab bar that calls is replaced with the body; switch after it.
      QMetaObject::invokeMethod(this, [this, chosen] { showMode(chosen); }, Qt::QueuedConnection);
    });
    tabs_ = tabs;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(documentToolbar(tabs, trailing));
    layout_ = layout;
    showMode(pane.viewMode());
  }
  [[nodiscard]] const VornDocumentPtr& document() const { return document_; }
  [[nodiscard]] QWidget* body() const { return body_; }

private:
  void showMode(ViewMode mode) {
    if (pane_.viewMode() != mode) pane_.setViewMode(mode);
    if (body_ && shownMode_ == mode) return;
    shownMode_ = mode;
    if (body_) body_->deleteLater();
    body_ = buildBody(mode);
    layout_->addWidget(body_, 1);
  }

  QWidget* buildBody(ViewMode mode) {
    if (mode == ViewMode::json) return new DocumentJsonViewer(document_);
    if (mode != ViewMode::preview) return new DocumentElementViewer(document_);
    const QString extension = documentExtension(pane_.path());
    if (extension == QLatin1String(".document")) return documentPaneScrolling(new DocumentViewer(room_, document_));
    if (extension == QLatin1String(".thread") && room_) return buildThread();
    if (extension == QLatin1String(".gallery")) return new GalleryViewer(room_, document_);
    if (extension == QLatin1String(".presentation")) {
      return documentPaneScrolling(new PresentationViewer(room_, document_));
    }
    if (extension == QLatin1String(".transcript")) return new TranscriptViewer(document_);
    if (extension == QLatin1String(".form")) return documentPaneScrolling(new FormDocumentViewer(document_));
    return new DocumentElementViewer(document_);
  }

  QWidget* buildThread() {
    chat::ChatThreadParams params;
    params.path = pane_.path().toStdString();
    params.room = room_;
    QPointer<DocumentPane> pane(&pane_);
    params.onOpenFile = [pane](const QString& path) {
      if (pane) pane->openFile(path);
    };
    params.toolsBuilder = [](QWidget* current, chat::ChatThreadController& controller,
                             const chat::ChatThreadSnapshot&) -> QWidget* {
      return current ? current : new chat::ChatThreadAttachButton(controller, {});
    };
    return new chat::ChatThread(std::move(params));
  }

  DocumentPane& pane_;
  RoomClient* room_;
  VornDocumentPtr document_;
  QTabBar* tabs_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> body_;
  ViewMode shownMode_ = ViewMode::preview;
};

}  // namespace

DocumentPane::DocumentPane(QString path, RoomClient* room, DocumentsController& documents, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), room_(room), documents_(documents) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  viewMode_ = viewModesFromPath(path_).front();
  QPointer<DocumentPane> self(this);
  openFileCallback_ = [self](const QString& path) {
    if (self) self->openFile(path);
  };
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

void DocumentPane::setCurrentFile() {
  if (!room_) return;
  if (const auto& local = room_->localParticipant()) local->setAttribute("current_file", path_.toStdString());
}

async::Task<void> DocumentPane::readSchemas() {
  co_await async::bind(lifetime_);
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
  if (path == path_) return;
  path_ = std::move(path);
  if (isVisible()) setCurrentFile();
  viewMode_ = ViewMode::preview;
  rebuild();
}

void DocumentPane::setViewMode(ViewMode mode) { viewMode_ = mode; }

std::optional<VornSchema> DocumentPane::schemaForPath() const {
  if (!schemas_) return std::nullopt;
  const auto name = schemaNameForExtension(documentExtension(path_));
  if (!name) return std::nullopt;
  const auto it = schemas_->find(name->toStdString());
  if (it == schemas_->end()) return std::nullopt;
  return it->second;
}

DocumentConnectionScope* DocumentPane::documentScope() const {
  return dynamic_cast<DocumentConnectionScope*>(content_.data());
}

void DocumentPane::openFile(const QString& path) {
  if (openVirtualDataDocument(documents_, path)) return;
  auto* router = PathRouter::of(this);
  if (!router) return;
  router->go(router->location().path(QUrl::FullyEncoded) + "?p=" +
             QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

void DocumentPane::rebuild() {
  if (content_) {
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = buildContent();
  layout_->addWidget(content_, 1);
}

QWidget* DocumentPane::buildContent() {
  if (!schemas_) return documentPaneProgress();
  if (auto file = parseVirtualDataFile(path_)) return new VirtualDataFilePreview(std::move(*file));
  const FileKind kind = classifyFile(path_);
  QWidget* viewer = kind == FileKind::thread ? nullptr : fileViewer(room_, path_);
  if (!viewer) {
    if (path_.startsWith(QLatin1String("dataset://"))) {
      NeighbourViewArguments arguments({{"path", path_}, {"key", "dataset-chat:" + path_}});
      arguments.lend("room", room_).lend("documents", &documents_).lend("openFile", &openFileCallback_);
      return NeighbourViews::build(QStringLiteral("StudioDatasetChatThreadView"), arguments);
    }
    if (!room_) return documentPaneError(QStringLiteral("Not connected to the room"));
    return buildDocumentScope();
  }
  if (kind == FileKind::markdown && rawFileViewModesFromPath(path_).size() > 1) return buildRawFile(viewer);
  viewer->setObjectName(path_);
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
  auto builder = [self](QWidget* previous, const VornDocumentPtr& document, std::exception_ptr error) -> QWidget* {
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
