/*
 * Loads a file's text from a given string, a room's storage or a URL, shows it in an editor and
 * saves edits back to the room. load() clears the state, reads the source and stores either a
 * text, a large file or an error; refresh() then turns that state into a save bar and one body
 * widget, and syncController() informs the outside controller. Edits set dirty_, which enables
 * saving and makes setSource() ask before it replaces the file. Since reads, saves and questions
 * suspend, loadGeneration_ tells a resumed coroutine whether its file is still the open one.
 */
#include "components/file_preview/code_preview.h"

#include "async/stream.h"
#include "async/uncaught.h"
#include "components/file_preview/code_preview_controller.h"
#include "components/file_preview/format_bytes.h"
#include "components/file_preview/url_launch.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/services/storage_client.h"
#include "text/code_language.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Glyphs of the kit's icon font.
constexpr char32_t kSaveIcon = 57677;      // "save"
constexpr char32_t kDownloadIcon = 57522;  // "download"
constexpr char32_t kFileIcon = 57536;      // "file"
constexpr char32_t kLoaderIcon = 57610;    // "loader-circle"

// A URL's text can be large; the editor still shows it whole.
constexpr qint64 kMaxUrlBytes = qint64(16) << 20;
constexpr auto kUrlTimeout = std::chrono::seconds(30);

// A successful read fills either text or largeFile, not both. The version comes from the room's
// stat, so it is empty for a given text or a URL, and also when the stat finds no entry.
struct LoadResult {
  std::optional<QString> text;
  std::optional<LargeCodeFile> largeFile;
  std::optional<StorageEntry> version;
};

// Malformed UTF-8 does not fail here: Qt puts replacement characters in its place. Empty bytes
// give an empty text.
QString decode(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// A given text wins over a room, and a room over a URL. The source is taken by value because the
// coroutine outlives the call, and setSource() may replace the preview's own copy while a read is
// waiting. Errors thrown here reach load() at its co_await and become loadError_.
async::Task<LoadResult> readPreviewData(CodePreviewSource source) {
  if (source.text) co_return LoadResult{*source.text, std::nullopt, std::nullopt};
  if (!source.room) {
    if (!source.url) throw StateError("CodePreview requires room, text, or url.");
    HttpExchangeRequest request;
    request.url = *source.url;
    request.timeout = kUrlTimeout;
    request.maxResponseBytes = kMaxUrlBytes;
    auto exchange = sendHttpExchange(std::move(request));
    const HttpExchangeResponse response = co_await exchange;
    // Anything outside 200 to 299 counts as a failure, so a 404 ends as "Failed to load file
    // (404)" instead of showing the error page's body as the file.
    if (response.status < 200 || response.status > 299) {
      throw PlainException("Failed to load file (" + std::to_string(response.status) + ")");
    }
    co_return LoadResult{decode(response.body), std::nullopt, std::nullopt};
  }
  StorageClient& storage = source.room->storage();
  const std::string path = source.path.toStdString();
  auto statting = storage.stat(path);
  const std::optional<StorageEntry> entry = co_await statting;
  // Only a known size above the limit takes the link path. A file of exactly kCodePreviewMaxBytes,
  // or one whose size or entry is missing, is downloaded and opened in the editor.
  if (entry && entry->size && *entry->size > kCodePreviewMaxBytes) {
    auto linking = storage.downloadUrl(path);
    const std::string url = co_await linking;
    co_return LoadResult{std::nullopt, LargeCodeFile{*entry->size, QUrl(QString::fromStdString(url))}, entry};
  }
  auto downloading = storage.download(path);
  const std::shared_ptr<const FileContent> file = co_await downloading;
  // A null file is read as empty text, so it opens an empty editor rather than an error.
  co_return LoadResult{decode(file ? file->data() : QByteArray()), std::nullopt, entry};
}

// Whether the room's file differs from the version the preview loaded (a
// text handed in has no version to differ from; a file gone since counts).
bool changedSince(const std::optional<StorageEntry>& loaded, const std::optional<StorageEntry>& now) {
  if (!loaded) return false;
  if (!now) return true;
  // Either difference is enough: a file that still has 120 bytes but a new update time counts as
  // changed.
  return loaded->size != now->size || loaded->updatedAt != now->updatedAt;
}

QPushButton* iconButton(const QString& text, char32_t icon, const char* variant) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  button->setIcon(glyphIcon(icon, color(colors::kForeground)));
  button->setIconSize(QSize(16, 16));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Asks a question with two answers; true for the first.
async::Future<bool> ask(QWidget* context, const QString& title, const QString& description, const QString& yes,
                        const char* yesVariant, const QString& no) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(title);
  dialog->setDescription(description);
  // The button callbacks may run when the dialog is already gone, so they hold a guarded pointer
  // rather than the raw one.
  QPointer<Dialog> guard(dialog);
  dialog->addAction(no, "outline", [guard] {
    if (guard) guard->finish(false);
  });
  dialog->addAction(yes, yesVariant, [guard] {
    if (guard) guard->finish(true);
  });
  // An answer without a valid value counts as no, so the destructive choice needs an explicit
  // press of its button.
  return dialog->open().then([](const QVariant& answer) { return answer.isValid() && answer.toBool(); });
}

}  // namespace

// ---------------------------------------------------------------------------

LargeCodeFilePreview::LargeCodeFilePreview(const QString& path, const LargeCodeFile& file, QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setAutoFillBackground(true);
  QPalette surface = palette();
  surface.setColor(QPalette::Window, color(colors::kBackground));
  setPalette(surface);

  auto* column = new QWidget;
  column->setMaximumWidth(420);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(0);
  auto* icon = new GlyphView(kFileIcon, 40);
  icon->setColor(color(colors::kMuted));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addSpacing(16);
  // For "src/app/main.cpp" this keeps "main.cpp". Without a slash lastIndexOf gives -1, so mid(0)
  // keeps the whole path.
  fullName_ = path.mid(path.lastIndexOf('/') + 1);
  name_ = new QLabel(fullName_);
  setTextStyle(name_, "heading");
  name_->setAlignment(Qt::AlignHCenter);
  name_->setToolTip(fullName_);
  // The name is fitted to the width it gets, never the other way round.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The label's width is known only once the layout sets it, and may change later, so the name is
  // fitted again on each of its resize events.
  name_->installEventFilter(this);
  layout->addWidget(name_);
  layout->addSpacing(8);
  description_ = new QLabel("This file is " + formatBytes(file.size) + ", which is too large to preview.");
  setTextStyle(description_, "muted");
  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  layout->addWidget(description_);
  layout->addSpacing(18);
  download_ = iconButton("Download", kDownloadIcon, "secondary");
  const QUrl url = file.downloadUrl;
  // The address comes from the room: only a web address is handed on.
  QObject::connect(download_, &QPushButton::clicked, download_, [url] {
    async::runGuarded([&] { launchCheckedUrl(url); }, "download large file");
  });
  layout->addWidget(download_, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(column, 1);
  row->addStretch();
  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  outer->addLayout(row);
  outer->addStretch();
}

QString LargeCodeFilePreview::name() const { return fullName_; }

bool LargeCodeFilePreview::eventFilter(QObject* watched, QEvent* event) {
  // The event is passed on afterwards, so the label still handles its own resize.
  if (watched == name_ && event->type() == QEvent::Resize) fitName();
  return QWidget::eventFilter(watched, event);
}

// The name on at most two lines, broken anywhere when a word is too long,
// the second cut with an ellipsis.
void LargeCodeFilePreview::fitName() {
  const int width = name_->contentsRect().width();
  if (width <= 0) return;
  // Applies the pending style first; otherwise the lines could be measured with a font other than
  // the one shown.
  name_->ensurePolished();
  const QFont font = name_->font();
  QTextLayout layout(fullName_, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The line has no usable length until its width is set, so this has to come before
    // textLength() is read.
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line takes the whole rest of the name, not just the part that fits, so that the
      // elision has something to cut. If 30 characters fit and the name has 75, the first line
      // holds 30 and the other 45 are shortened to one line.
      lines.push_back(QFontMetrics(font).elidedText(fullName_.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    lines.push_back(fullName_.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  // A second line can change the label's height and so bring another resize, but the same width
  // yields the same text, so the fitting settles.
  name_->setText(lines.join('\n'));
}

QString LargeCodeFilePreview::description() const { return description_->text(); }

// ---------------------------------------------------------------------------

CodePreview::CodePreview(CodePreviewSource source, Options options, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), options_(options), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  focusNode_.onKeyEvent = [this](QKeyEvent& event) { return handleKey(event); };
  // Attached before the load starts, so the controller receives the state changes of the first
  // load too.
  if (options_.controller) options_.controller->attach(this);
  startLoad();
}

CodePreview::~CodePreview() {
  // Ends the lifetime that the load, save and question coroutines are bound to before the
  // controller and the editor are taken apart.
  lifetime_.end();
  if (options_.controller) options_.controller->detach(this);
  // The editor lets go of its controller's control before the controller goes.
  if (editor_) editor_->setController(nullptr);
}

void CodePreview::setSource(CodePreviewSource source) {
  // Asking for the open file again is normally nothing to do. While a question is open it still
  // counts: with edits in a, a request for b and then for a, the second request must replace b,
  // and the answer then changes nothing.
  if (source == source_ && !requestedSource_) return;
  if (dirty_) {
    // While the question is open, the answer applies to the latest source.
    const bool asking = requestedSource_.has_value();
    requestedSource_ = std::move(source);
    // One dialog serves all requests made while it is open; later calls only replace
    // requestedSource_.
    if (!asking) askBeforeSourceChange().ignore();
    return;
  }
  // A source given once the edits are saved wins over one still asked about.
  requestedSource_.reset();
  source_ = std::move(source);
  startLoad();
}

// Waits for the answer and then acts on whatever requestedSource_ holds at that moment, which may
// differ from the source that opened the dialog.
async::Task<void> CodePreview::askBeforeSourceChange() {
  co_await async::bind(lifetime_);
  auto asking = ask(this, "Discard unsaved changes?",
                    "Your changes to " + source_.path.mid(source_.path.lastIndexOf('/') + 1) +
                        " are not saved. Opening another file discards them.",
                    "Discard", "destructive", "Keep editing");
  const bool discard = co_await asking;
  // Empty when setSource() was called after a save had cleared dirty_: that source is already
  // open, and the answer no longer matters.
  if (!requestedSource_) co_return;
  CodePreviewSource next = std::move(*requestedSource_);
  // Moving the value out leaves the optional engaged, so it needs the reset; otherwise the next
  // setSource() would believe a question is still open.
  requestedSource_.reset();
  if (next == source_) co_return;
  if (!discard) {
    // Hands the refused source to the owner, which can bring its own selection back in line with
    // the file that stays open.
    if (onKeptEditing_) onKeptEditing_(next);
    co_return;
  }
  // dirty_ is not cleared here, as load() does that along with the rest of the old file's state.
  source_ = std::move(next);
  startLoad();
}

void CodePreview::setReadOnly(bool readOnly) {
  options_.readOnly = readOnly;
  refresh();
}

void CodePreview::setShowSaveBar(bool showSaveBar) {
  options_.showSaveBar = showSaveBar;
  refresh();
}

// Drops the pointer without calling detach(), unlike setController(). The comparison keeps a
// controller that has since been replaced from clearing its successor.
void CodePreview::releaseController(CodePreviewController* controller) {
  if (options_.controller == controller) options_.controller = nullptr;
}

void CodePreview::setController(CodePreviewController* controller) {
  if (controller == options_.controller) return;
  if (options_.controller) options_.controller->detach(this);
  options_.controller = controller;
  if (controller) controller->attach(this);
}

void CodePreview::setOnKeptEditing(std::function<void(const CodePreviewSource&)> onKeptEditing) {
  onKeptEditing_ = std::move(onKeptEditing);
}

void CodePreview::startLoad() {
  auto loading = load();
  loading.ignore();
}

async::Task<void> CodePreview::load() {
  co_await async::bind(lifetime_);
  // Each load takes a new number. If file a loads as 1 and file b starts as 2, the late result of
  // a finds 1 != 2 and is dropped, and so is a late error.
  const int generation = ++loadGeneration_;
  loadedText_.reset();
  largeFile_.reset();
  loadError_.reset();
  saveError_.reset();
  loadedVersion_.reset();
  // The editor has to release the editing controller before the next line destroys it, or it would
  // keep a pointer to a dead object.
  if (editor_) editor_->setController(nullptr);
  editorController_.reset();
  dirty_ = false;
  saving_ = false;
  syncController();
  // With text, large file and error all cleared, this shows the progress view while the read is
  // pending.
  refresh();
  try {
    auto reading = readPreviewData(source_);
    LoadResult result = co_await reading;
    if (generation != loadGeneration_) co_return;
    loadedText_ = result.text;
    largeFile_ = result.largeFile;
    loadedVersion_ = result.version;
    if (loadedText_) editorController_ = CodeLineEditingController::fromText(*loadedText_);
  } catch (...) {
    if (generation != loadGeneration_) co_return;
    loadError_ = QString::fromStdString(describeError(std::current_exception()));
  }
  refresh();
  syncController();
}

// Only the first real change matters: it marks the file dirty, and later edits return at once.
// loadedText_ is therefore not the current text; runSave() takes that from the editing controller.
// A notice whose text equals the loaded one is ignored. Once set, dirty_ is cleared by a finished
// save or a new load, not by typing the old text back.
void CodePreview::handleEdited(const QString& text) {
  if (dirty_) return;
  if (loadedText_ && text == *loadedText_) return;
  loadedText_ = text;
  dirty_ = true;
  refresh();
  syncController();
}

bool CodePreview::handleKey(QKeyEvent& event) {
  // The keyboard's own Save key, and this platform's Save shortcut: the
  // theme's binding, or Control+S where the platform's theme binds none.
  const bool isSaveShortcut =
      event.type() == QEvent::KeyPress &&
      (event.matches(QKeySequence::Save) ||
       (event.key() == Qt::Key_S && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier));
  const bool isSave = event.key() == Qt::Key_Save || isSaveShortcut;
  // Returning false leaves the key to others, which happens when there is nothing to save or a
  // save is already running.
  if (!isSave || !dirty_ || saving_) return false;
  // The release of the Save key is consumed as well, but only the press starts a save.
  if (event.type() == QEvent::KeyPress) save().ignore();
  return true;
}

// Does nothing, with a finished future, when there is no room to save to, no editor text, or a
// save already under way. It does not look at dirty_; the key and button handlers check that
// first. Storage errors are caught in runSave() and kept in saveError_, so callers do not receive
// them through the future.
async::Future<void> CodePreview::save() {
  if (!source_.room || !editorController_ || saving_) return async::readyFuture();
  currentSave_ = runSave();
  currentSave_.ignore();
  return currentSave_;
}

async::Task<void> CodePreview::runSave() {
  co_await async::bind(lifetime_);
  saving_ = true;
  saveError_.reset();
  refresh();
  syncController();
  // Generation, text, storage and path are all taken before the first wait on storage, because
  // another file may be opened meanwhile and replace source_ and the editing controller. The save
  // then still writes this text to this path.
  const int generation = loadGeneration_;
  const QString text = editorController_->text();
  const QByteArray bytes = text.toUtf8();
  StorageClient& storage = source_.room->storage();
  const std::string path = source_.path.toStdString();
  try {
    auto statting = storage.stat(path);
    const std::optional<StorageEntry> current = co_await statting;
    bool overwrite = true;
    // Refusing leaves overwrite false: nothing is uploaded, and the edits stay dirty for a later
    // attempt.
    if (changedSince(loadedVersion_, current)) {
      auto asking = ask(this, "Overwrite the changed file?",
                        source_.path.mid(source_.path.lastIndexOf('/') + 1) +
                            " changed in the room since it was opened. Saving replaces that version with yours.",
                        "Overwrite", "destructive", "Cancel");
      overwrite = co_await asking;
    }
    // Checked again because another file may have been opened during the stat or the question; the
    // upload is then skipped.
    if (overwrite && generation == loadGeneration_) {
      async::StreamController<QByteArray> chunks;
      chunks.add(bytes);
      // The whole text goes out as one chunk, and closing the stream marks its end. The length
      // passed below is in UTF-8 bytes, not characters: "é" is one character but two bytes.
      chunks.close();
      StorageUploadOptions options;
      options.overwrite = true;
      auto uploading = storage.uploadStream(path, chunks.stream(), std::int64_t(bytes.size()), options);
      co_await uploading;
      // The version saved is the one a later save compares against (none
      // when the room cannot tell it now: the next save then asks nothing).
      std::optional<StorageEntry> saved;
      try {
        auto restatting = storage.stat(path);
        saved = co_await restatting;
      } catch (...) {
        // The upload has already succeeded at this point, so a failing stat must not turn into a
        // "Save failed" message.
        saved.reset();
      }
      // A file opened since keeps its own state.
      if (generation == loadGeneration_) {
        dirty_ = false;
        loadedText_ = text;
        loadedVersion_ = saved;
      }
    }
  } catch (...) {
    // dirty_ is left alone on failure, so the Save button becomes usable again and the edits can
    // be retried.
    saveError_ = QString::fromStdString(describeError(std::current_exception()));
    if (auto* toasts = ToastHost::of(this)) {
      toasts->showToast({ToastVariant::destructive, "Save failed", *saveError_});
    }
  }
  saving_ = false;
  refresh();
  syncController();
}

void CodePreview::syncController() {
  if (options_.controller) options_.controller->sync(this);
}

CodeEditorStyle CodePreview::editorStyleFor(const QString& path) {
  const HighlightStyleMap& theme = codeHighlightStylesFor(true);
  CodeEditorStyle style;
  style.cursorColor = color(colors::kSelection);
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 16;
  style.textColor = theme.root().color;
  // A filename with no known mode is highlighted as plain text.
  style.codeTheme.languages["default"] = {
      resolveModeForFilename(path.toStdString()).value_or(HighlightMode{"plaintext"})};
  style.codeTheme.theme = theme;
  return style;
}

void CodePreview::showBody(QWidget* body) {
  if (body_ == body) return;
  // This also applies to an editor just created inside the new body, so refresh() has to set the
  // editing controller after calling showBody(), not before.
  if (editor_ && editor_ != body) editor_->setController(nullptr);
  if (body_) {
    layout_->removeWidget(body_);
    body_->hide();
    // The old body is hidden at once but deleted later, so one that is still handling an event is
    // not destroyed underneath it.
    body_->deleteLater();
  }
  body_ = body;
  layout_->addWidget(body, 1);
}

// Builds the view from the current state and can be called after any change: it creates what is
// missing, keeps what still fits and sets the properties again.
void CodePreview::refresh() {
  // The save bar.
  const bool wantsBar = options_.showSaveBar && !options_.readOnly && !largeFile_;
  if (wantsBar && !saveBar_) {
    auto* bar = new QFrame;
    bar->setObjectName("CodePreviewSaveBar");
    bar->setFixedHeight(70);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setAutoFillBackground(true);
    QPalette surface = bar->palette();
    surface.setColor(QPalette::Window, color(colors::kBackground));
    bar->setPalette(surface);
    auto* row = new QHBoxLayout(bar);
    // The bottom margin is one pixel larger to leave room for the border line, which sits at y =
    // 69 in the 70 px bar.
    row->setContentsMargins(10, 10, 10, 11);
    row->setSpacing(12);
    saveButton_ = iconButton("Save", kSaveIcon, "secondary");
    saveButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(saveButton_.data(), &QPushButton::clicked, this, [this] {
      async::runGuarded([this] {
        if (dirty_ && !saving_) save().ignore();
      }, "code preview save");
    });
    savingIndicator_ = new GlyphView(kLoaderIcon, 16);
    savingIndicator_->setFixedSize(16, 16);
    saveErrorLabel_ = new QLabel;
    saveErrorLabel_->setWordWrap(true);
    setTextStyle(saveErrorLabel_, "error");
    row->addWidget(saveButton_);
    row->addWidget(savingIndicator_);
    row->addWidget(saveErrorLabel_, 1);
    row->addStretch();
    // A line along the bottom in the border colour.
    auto* line = new QFrame(bar);
    line->setProperty("role", "separator");
    line->setObjectName("CodePreviewSaveBarBorder");
    saveBar_ = bar;
    layout_->insertWidget(0, bar);
    // The line is outside the layout. Its great width is clipped by the bar, so it needs no
    // adjusting when the bar is resized.
    line->setGeometry(0, 69, 10000, 1);
  } else if (!wantsBar && saveBar_) {
    delete saveBar_;
  }
  if (saveBar_) {
    saveButton_->setVisible(!saving_);
    savingIndicator_->setVisible(saving_);
    setButtonVariant(saveButton_, dirty_ || saving_ ? "destructive" : "secondary");
    saveButton_->setEnabled(dirty_ && !saving_);
    if (saveError_) {
      const QString message = "Save failed: " + *saveError_;
      const int width = std::max(80, saveErrorLabel_->width());
      // Allows about two wrapped lines, less 16 px for space lost at the break: a label 300 wide
      // gets 584 px of text. The floor of 80 covers a label that has little or no width yet. The
      // tooltip keeps the full message.
      saveErrorLabel_->setText(saveErrorLabel_->fontMetrics().elidedText(message, Qt::ElideRight, width * 2 - 16));
      saveErrorLabel_->setToolTip(message);
      saveErrorLabel_->show();
    } else {
      saveErrorLabel_->clear();
      saveErrorLabel_->hide();
    }
  }

  // The body.
  if (largeFile_) {
    // An existing card can stay, because load() passes through the progress view first and a card
    // on screen therefore belongs to the current file.
    if (!dynamic_cast<LargeCodeFilePreview*>(body_.data())) showBody(new LargeCodeFilePreview(source_.path, *largeFile_));
  } else if (editorController_) {
    // The editor is reused while its area is the body shown. After progress, an error or a large
    // file has taken that place, a new one is built.
    if (!editor_ || body_ != editor_->parentWidget()) {
      auto* area = new QWidget;
      area->setObjectName("CodePreviewEditorArea");
      area->setAutoFillBackground(true);
      QPalette surface = area->palette();
      surface.setColor(QPalette::Window, editorStyleFor(source_.path).codeTheme.theme.root().background.value_or(
                                             color(colors::kBackground)));
      area->setPalette(surface);
      auto* box = new QVBoxLayout(area);
      box->setContentsMargins(0, 0, 10, 0);
      auto* editor = new CodeEditor;
      box->addWidget(editor);
      editor_ = editor;
      showBody(area);
    }
    // Set on each refresh, for new and reused editors alike; this is how setReadOnly() reaches an
    // editor that is already open.
    editor_->setEditorStyle(editorStyleFor(source_.path));
    editor_->setPadding(QMargins(20, 20, 0, 0));
    editor_->setReadOnly(options_.readOnly);
    editor_->setLineWrap(false);
    editor_->setFocusNode(&focusNode_);
    editor_->setController(editorController_.get());
    editor_->setOnChanged([this](const QString& text) { handleEdited(text); });
  } else if (loadError_) {
    auto* text = new CenteredText("Unable to load file: " + *loadError_);
    if (auto* label = text->findChild<QLabel*>()) {
      setTextStyle(label, "error");
      label->setWordWrap(true);
    }
    text->setContentsMargins(20, 20, 20, 20);
    // Reached only when there is no large file and no editor text, so a load error never replaces
    // an open editor.
    showBody(text);
  } else if (!dynamic_cast<CenteredProgress*>(body_.data())) {
    showBody(new CenteredProgress);
  }
}

}  // namespace tandrel::studio
