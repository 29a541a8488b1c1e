/*
 * Runs one tool call from input to result inside a dialog. The view shows one of three pages:
 * input tabs before a call, input and response columns during and after it, and a full log once a
 * streamed call gets a streamed answer. beginInvocation drives the call and its callbacks change
 * the state flags; rebuild then swaps the page if those flags ask for another one, while refresh
 * only updates the controls in place. The log, the editors' controllers and three persistent
 * widgets belong to the view and outlive the pages, so they have to be detached before a page is
 * deleted.
 */
#include "tandrel_studio/rooms/tools/tool_invocation_dialog.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "core/json.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/agents_client.h"
#include "tandrel/services/storage_client.h"
#include "tandrel_studio/rooms/tools/tool_input_modes.h"
#include "text/code_language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QString invocationErrorText(const std::exception_ptr& error) { return QString::fromStdString(describeError(error)); }

// The code of a room error that carries one.
std::optional<std::int64_t> roomErrorCode(const std::exception_ptr& error) {
  if (const auto* room = errorAs<RoomServerException>(error)) return room->code();
  return std::nullopt;
}

// The number is filled in before the message, so a "%1" inside the error text is not taken for a
// placeholder.
QString codedFailureText(std::int64_t code, const std::exception_ptr& error) {
  return QStringLiteral("Tool call failed (status %1): %2").arg(code).arg(invocationErrorText(error));
}

CodeEditorStyle invocationEditorStyle() {
  const HighlightStyleMap& theme = codeHighlightStylesFor(true);
  CodeEditorStyle style;
  style.fontSize = 14;
  style.backgroundColor = color(colors::kCard);
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  style.codeTheme.languages["default"] = {resolveModeForFilename("request.json")};
  style.codeTheme.theme = theme;
  return style;
}

// The style is bound to the object name, so the border stays on this frame and is not inherited by
// the widgets inside. The layout makes the content a child of the frame.
QFrame* framedBox(QWidget* content) {
  auto* frame = new QFrame;
  frame->setObjectName("toolFramedBox");
  frame->setStyleSheet(QStringLiteral("#toolFramedBox { border: 1px solid %1; border-radius: 8px; }").arg(colors::kBorder));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->addWidget(content);
  return frame;
}

QLabel* wrappedLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "label");
  return label;
}

// An icon of 0 means none. The variant is compared as a string_view because comparing the char
// pointers would test addresses, not text.
QPushButton* button(const QString& text, const char* variant, char32_t icon = 0) {
  auto* b = new QPushButton(text);
  setButtonVariant(b, variant);
  if (icon) b->setIcon(glyphIcon(icon, color(variant == std::string_view("primary") ? colors::kPrimaryForeground : colors::kForeground)));
  return b;
}

}  // namespace

// The initialisers read tool_ and not the parameter, which has been moved from by then. Members
// are initialised in declaration order, so tool_ has to be declared before the flags, and
// hasSchema_ before schemaController_.
ToolInvocationView::ToolInvocationView(RoomClient& client, ToolkitDescription toolkit, ToolDescription tool,
                                       QWidget* parent)
    : QWidget(parent),
      client_(client),
      toolkit_(std::move(toolkit)),
      tool_(std::move(tool)),
      supportsRequest_(_toolSupportsRequestMode(tool_)),
      supportsStream_(_toolSupportsStreamMode(tool_)),
      hasSchema_(tool_.inputSpec && tool_.inputSpec->schema()),
      requestController_(CodeLineEditingController::fromText(QStringLiteral("{\n}"))),
      schemaController_(CodeLineEditingController::fromText(
          hasSchema_ ? QString::fromStdString(tool_.inputSpec->schema()->dump(2, ' ', false, Json::error_handler_t::replace))
                     : QString())),
      log_(this),
      layout_(new QVBoxLayout(this)),
      lineField_(new QLineEdit(this)),
      savePathField_(new QLineEdit(this)),
      status_(new QLabel(this)) {
  // The order of these lines is the order of the tabs, and the first mode becomes the initial one.
  // A tool without an input spec gets request and stream but no schema tab.
  if (supportsRequest_) modes_.push_back("request");
  if (supportsStream_) modes_.push_back("stream");
  if (hasSchema_) modes_.push_back("schema");
  selectedTab_ = modes_.isEmpty() ? QStringLiteral("unsupported") : modes_.front();
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  lineField_->setPlaceholderText("Send chunk (text:..., json:{...}, empty, or /end)");
  lineField_->setObjectName("toolLineField");
  connect(lineField_, &QLineEdit::returnPressed, this, [this] { sendLiveStreamLine(); });
  savePathField_->setPlaceholderText("Path to save file result");
  savePathField_->setObjectName("toolSavePathField");
  status_->setObjectName("toolStatusLine");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setStyleSheet(QStringLiteral("#toolStatusLine { color: %1; border: 1px solid %1; border-radius: 6px; padding: 8px; }")
                             .arg(colors::kDestructive));
  // These three are children of the view without a place in its layout until a page takes them, so
  // they stay hidden to keep them from floating over it.
  for (auto* persistent : {static_cast<QWidget*>(lineField_), static_cast<QWidget*>(savePathField_),
                           static_cast<QWidget*>(status_)}) {
    persistent->hide();
  }
  rebuild();
}

// Child widgets are deleted by the base destructor, after this class's own members are gone. The
// editors therefore let go of their controllers here, while those still exist.
ToolInvocationView::~ToolInvocationView() {
  resetActiveStreams();
  for (auto& editor : editors_) {
    if (editor) editor->setController(nullptr);
  }
}

QString ToolInvocationView::selectedTab() const {
  if (modes_.isEmpty()) return QStringLiteral("unsupported");
  return modes_.contains(selectedTab_) ? selectedTab_ : modes_.front();
}

void ToolInvocationView::selectTab(const QString& mode) {
  selectedTab_ = mode;
  rebuild();
}

// 1 is the tabs, 2 the columns, 3 the stream log. A streamed call starts on 2 and moves to 3 when
// its answer turns out to be a stream; a request with a streamed answer stays on 2.
int ToolInvocationView::layoutNumber() const {
  if (!started_) return 1;
  return activeMode_ == QStringLiteral("stream") && streamOutput_ ? 3 : 2;
}

// One message shows at a time, in this order of priority: a failed call hides a chunk or save
// error that is also set.
QString ToolInvocationView::statusText() const {
  if (statusMessage_) return *statusMessage_;
  if (callError_) {
    if (const auto code = roomErrorCode(callError_)) return codedFailureText(*code, callError_);
    return "Tool call failed: " + invocationErrorText(callError_);
  }
  if (chunkError_) return "Unable to send stream chunk: " + *chunkError_;
  if (saveError_) return "Unable to save file: " + *saveError_;
  return {};
}

// Hides the placeholder directly because output chunks are logged without a refresh.
void ToolInvocationView::appendEntry(const QString& text, _ToolActivityKind kind) {
  log_.appendEntry(text, kind);
  if (emptyLog_) emptyLog_->hide();
}

// The mode is taken by value, since the coroutine still needs it after the caller's string is
// gone. A second click during a call ends at the running_ check.
async::Task<void> ToolInvocationView::beginInvocation(QString mode) {
  if (running_) co_return;
  co_await async::bind(this);
  statusMessage_.reset();
  callError_ = nullptr;
  chunkError_.reset();
  saveError_.reset();
  result_.reset();
  log_.clear();
  started_ = true;
  activeMode_ = mode;
  streamOutput_ = false;
  finished_ = false;
  running_ = true;
  closeAnnounced_ = false;
  // Has to come before the input is set up: it closes the old input and sets inputClosed_, which
  // the stream branch below turns back to false.
  resetActiveStreams();
  bool formatFailure = false;
  std::exception_ptr failure;
  try {
    if (mode == QStringLiteral("stream") && !supportsStream_) throw FormatError("This tool does not accept streamed input.");
    if (mode == QStringLiteral("request") && !supportsRequest_) {
      throw FormatError("This tool does not accept single JSON request input.");
    }
    ToolInputPtr input;
    if (mode == QStringLiteral("stream")) {
      inputStream_ = std::make_shared<async::StreamController<ContentPtr>>();
      inputClosed_ = false;
      input = ToolStreamInput::make(inputStream_->stream());
    } else {
      const Json request = json::parse(requestController_->text().toStdString());
      if (!request.is_object()) throw FormatError("Request JSON must be an object");
      inputClosed_ = true;
      input = ToolContentInput::make(std::make_shared<JsonContent>(request));
    }
    // The page changes before the answer is awaited, so the user can already send chunks while a
    // streamed call is pending.
    rebuild();
    const ToolCallOutputPtr output = co_await client_.agents().invokeTool(toolkit_.name(), tool_.name, input);
    if (const auto* single = outputAs<ToolContentOutput>(output)) {
      streamOutput_ = false;
      result_ = single->content();
      appendEntry(_formatChunkSummary(*result_), _ToolActivityKind::output);
      // A single answer ends the call, so the input is closed even if the user has not ended it.
      // The rebuild keeps the columns and, through refresh, reveals the save row for a file
      // result.
      running_ = false;
      finished_ = true;
      closeActiveInput();
      rebuild();
    } else if (const auto* stream = outputAs<ToolStreamOutput>(output)) {
      // Set before the rebuild, because layoutNumber reads it to choose the full log for a
      // streamed call.
      streamOutput_ = true;
      appendEntry("Connected to stream; waiting for tool output", _ToolActivityKind::system);
      rebuild();
      // The callbacks may run after the dialog is gone, so they hold a guarded pointer and check
      // it before touching the view.
      QPointer<ToolInvocationView> self(this);
      outputSubscription_ = stream->stream().listen(
          [self](const ContentPtr& content) {
            if (self && content) self->appendEntry(_formatChunkSummary(*content), _ToolActivityKind::output);
          },
          [self](std::exception_ptr error) {
            if (!self) return;
            self->callError_ = error;
            self->running_ = false;
            self->finished_ = true;
            // A code other than 1000 is worded as an abnormal close with its status, for example
            // "(status 4000)". An error with code 1000 or without a code reads "Stream failed".
            const auto code = roomErrorCode(error);
            if (code && *code != 1000) {
              self->appendEntry(QStringLiteral("Stream closed abnormally (status %1): %2").arg(*code).arg(invocationErrorText(error)),
                                _ToolActivityKind::system);
            } else {
              self->appendEntry("Stream failed: " + invocationErrorText(error), _ToolActivityKind::system);
            }
            // Keeps a "Stream closed" row from following the error's own row if the stream also
            // reports its end.
            self->closeAnnounced_ = true;
            self->closeActiveInput();
            self->refresh();
          },
          [self] {
            if (!self) return;
            self->running_ = false;
            self->finished_ = true;
            if (!self->callError_) self->announceStreamClosed();
            self->closeActiveInput();
            self->refresh();
          });
    }
  } catch (const FormatError& e) {
    formatFailure = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A FormatError puts the view back on its tabs with the message below them; the request text
  // survives in its controller, so the user can correct it and invoke again. Any other failure
  // stays on the call's page as a finished call.
  if (formatFailure) {
    statusMessage_ = invocationErrorText(failure);
    running_ = false;
    finished_ = false;
    started_ = false;
    activeMode_.reset();
  } else {
    failCall(failure);
  }
  resetActiveStreams();
  rebuild();
}

// Only records the failure; the caller still has to reset the streams and rebuild. An error
// without a code gets no log row and shows in the status line alone.
void ToolInvocationView::failCall(std::exception_ptr error) {
  callError_ = error;
  running_ = false;
  finished_ = true;
  // A room error with a code (a call closed before its answer among them)
  // would otherwise read as an empty success.
  if (const auto code = roomErrorCode(error)) appendEntry(codedFailureText(*code, error), _ToolActivityKind::system);
}

// Serves both the Return key and the Send button. "/end" is a command only when it is the whole
// line, so "text:/end" sends it as text. The field is cleared before the line is parsed, and an
// empty line sends nothing.
void ToolInvocationView::sendLiveStreamLine() {
  if (!running_ || finished_) {
    chunkError_ = QStringLiteral("Tool stream is no longer active");
    refresh();
    return;
  }
  const QString line = lineField_->text().trimmed();
  lineField_->clear();
  if (line == QStringLiteral("/end")) {
    closeActiveInput();
    refresh();
    return;
  }
  if (!line.isEmpty()) {
    chunkError_.reset();
    try {
      const ContentPtr chunk = _parseStreamInputChunk(line);
      // Without an input spec every chunk is allowed, so the message below always has a declared
      // spec to name.
      if (!_toolAllowsStreamChunk(tool_, *chunk)) {
        throw FormatError("This tool accepts streamed input types: " + _toolContentTypeLabel(tool_.inputSpec).toStdString());
      }
      sendChunkToActiveStream(chunk);
    } catch (const std::exception& e) {
      chunkError_ = QString::fromStdString(e.what());
    }
  }
  // Runs before the focus is set because it enables or disables the field according to the new
  // state, and a disabled field cannot take the focus.
  refresh();
  if (!inputClosed_ && lineField_->isEnabled() && lineField_->isVisible()) lineField_->setFocus();
}

// Reports a refusal through chunkError_ instead of throwing, and leaves the refresh to the caller.
// A chunk is logged as input only after the stream has taken it.
void ToolInvocationView::sendChunkToActiveStream(const ContentPtr& chunk) {
  if (!running_ || finished_) {
    chunkError_ = QStringLiteral("Tool stream is no longer active");
    return;
  }
  if (!inputStream_ || inputStream_->isClosed()) {
    chunkError_ = QStringLiteral("Input stream is already closed");
    return;
  }
  inputStream_->add(chunk);
  appendEntry(_formatChunkSummary(*chunk), _ToolActivityKind::input);
}

// May be called repeatedly and without a stream. It ends the input alone: output is still listened
// to until the tool finishes.
void ToolInvocationView::closeActiveInput() {
  inputClosed_ = true;
  if (inputStream_ && !inputStream_->isClosed()) inputStream_->close();
}

// Stops listening before it closes the input, then drops the stream. It also runs when no call was
// ever made, from the destructor for instance.
void ToolInvocationView::resetActiveStreams() {
  outputSubscription_.cancel();
  outputSubscription_ = {};
  closeActiveInput();
  inputStream_.reset();
}

void ToolInvocationView::announceStreamClosed() {
  if (closeAnnounced_) return;
  closeAnnounced_ = true;
  appendEntry("Stream closed", _ToolActivityKind::system);
}

// Does nothing unless the result is a file. A blank path is refused before any upload, and a
// failed upload leaves the result in place so that saving can be tried again.
async::Task<void> ToolInvocationView::saveResultFile() {
  co_await async::bind(this);
  const auto* file = contentAs<FileContent>(result_);
  if (!file) co_return;
  const QString path = savePathField_->text().trimmed();
  if (path.isEmpty()) {
    saveError_ = QStringLiteral("Path is required");
    refresh();
    co_return;
  }
  saveError_.reset();
  refresh();
  // The local keeps its own share of the bytes while the upload is awaited, so it does not depend
  // on result_ staying unchanged.
  const QByteArray bytes = file->data();
  std::exception_ptr failure;
  try {
    co_await client_.storage().upload(path.toStdString(), bytes);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    saveError_ = invocationErrorText(failure);
  } else {
    appendEntry("Saved file to " + path, _ToolActivityKind::system);
  }
  refresh();
}

// Moves a widget back to the view, since a page deletes its children along with itself.
void ToolInvocationView::adopt(QWidget* persistent) {
  persistent->setParent(this);
  persistent->hide();
}

// Replaces the page only when its number changes or it is the tabs. Going from 2 to 2, as after a
// single answer, keeps the editor, its cursor and the focus as they are.
void ToolInvocationView::rebuild() {
  const int wanted = layoutNumber();
  // The tabs follow the selected tab, so they are built afresh each time.
  if (wanted != contentLayout_ || wanted == 1) {
    // The persistent widgets and the controllers are taken out first. The old page lives on until
    // the event loop deletes it, while the new page already uses the same ones.
    for (auto* persistent : {static_cast<QWidget*>(lineField_), static_cast<QWidget*>(savePathField_),
                             static_cast<QWidget*>(status_)}) {
      adopt(persistent);
    }
    for (auto& editor : editors_) {
      if (editor) editor->setController(nullptr);
    }
    editors_.clear();
    streamControls_.clear();
    if (content_) {
      // Out of the view at once: this may run inside a signal of one of its
      // controls, so the deletion itself waits for the next turn.
      layout_->removeWidget(content_);
      content_->hide();
      content_->setParent(nullptr);
      content_->deleteLater();
    }
    QWidget* next = wanted == 1 ? buildTabs() : wanted == 2 ? buildColumns() : buildStreamLog();
    content_ = next;
    layout_->addWidget(next, 1);
    contentLayout_ = wanted;
  }
  refresh();
}

void ToolInvocationView::refresh() {
  const QString text = statusText();
  status_->setText(text);
  // A parent other than the view means that a page has placed the label in its layout; without
  // that it would appear loose in a corner.
  status_->setVisible(!text.isEmpty() && status_->parentWidget() != this);
  // The send controls work from the start of a call, even before its answer, until the input is
  // closed or the call ends.
  const bool canSend = running_ && !finished_ && !inputClosed_;
  for (auto& control : streamControls_) {
    if (control) control->setEnabled(canSend);
  }
  if (saveRow_) saveRow_->setVisible(contentAs<FileContent>(result_) != nullptr);
  if (emptyLog_) {
    emptyLog_->setText(running_ ? "Invocation started..." : "No output received.");
    emptyLog_->setVisible(log_.entries().empty());
  }
}

// The text lives in the controller, so what was typed on the tabs shows again in the columns. Each
// editor is recorded in editors_ so that rebuild and the destructor can detach it.
CodeEditor* ToolInvocationView::buildEditor(CodeLineEditingController& controller, bool readOnly) {
  auto* editor = new CodeEditor;
  editor->setEditorStyle(invocationEditorStyle());
  editor->setController(&controller);
  editor->setReadOnly(readOnly);
  editor->setMinimumHeight(200);
  editors_.emplace_back(editor);
  return editor;
}

QWidget* ToolInvocationView::buildTabs() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* labels = new QLabel("Input: " + _toolContentTypeLabel(tool_.inputSpec) + "\nOutput: " +
                            _toolContentTypeLabel(tool_.outputSpec));
  labels->setObjectName("toolTypeLabels");
  column->addWidget(framedBox(labels));
  const QString tab = selectedTab();
  if (!modes_.isEmpty()) {
    auto* tabs = new QTabBar;
    tabs->setObjectName("toolModeTabs");
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    for (const auto& mode : modes_) {
      tabs->addTab(mode == "request" ? "Request" : mode == "stream" ? "Stream Input" : "Schema");
    }
    // Selected before the signal is connected; otherwise the initial selection would queue a
    // rebuild, which builds these tabs and selects again without end.
    tabs->setCurrentIndex(int(modes_.indexOf(tab)));
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
      if (index >= 0 && index < modes_.size()) {
        // Rebuilding replaces the tab bar that emits this.
        QMetaObject::invokeMethod(this, [this, mode = modes_[index]] { selectTab(mode); }, Qt::QueuedConnection);
      }
    });
    column->addWidget(tabs);
  }
  if (tab == "request") {
    column->addWidget(buildEditor(*requestController_, false), 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* invoke = button("Invoke", "primary", icons::kPlay);
    // The task's result can be ignored because beginInvocation catches the failures of the call
    // and shows them in the view.
    connect(invoke, &QPushButton::clicked, this, [this] { beginInvocation("request").ignore(); });
    row->addWidget(invoke);
    column->addLayout(row);
  } else if (tab == "stream") {
    auto* text = wrappedLabel(
        "Connect to open a streaming session. After connecting, tabs are hidden and you can send streamed "
        "chunks.\n\nAccepted stream input: " +
        _toolContentTypeLabel(tool_.inputSpec));
    column->addWidget(framedBox(text));
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* connectButton = button("Connect", "primary", icons::kArrowLeftRight);
    connect(connectButton, &QPushButton::clicked, this, [this] { beginInvocation("stream").ignore(); });
    row->addWidget(connectButton);
    column->addLayout(row);
  } else if (tab == "schema") {
    column->addWidget(buildEditor(*schemaController_, false), 1);
  } else {
    // Reached when no mode fits, for example with a single text input that has no schema.
    column->addWidget(framedBox(wrappedLabel("This tool does not expose a compatible Studio input tab.\nDeclared input type: " +
                                             _toolContentTypeLabel(tool_.inputSpec))));
    column->addStretch(1);
  }
  status_->setParent(page);
  column->addWidget(status_);
  return page;
}

// Each page gets a new view on the same log_, so rows logged on the columns page are still there
// on the stream page. reverseFeed makes the view follow the newest row.
QWidget* ToolInvocationView::buildActivity(bool reverseFeed) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto* empty = new QLabel;
  empty->setObjectName("toolEmptyLog");
  setTextStyle(empty, "muted");
  emptyLog_ = empty;
  column->addWidget(empty);
  column->addWidget(new ToolActivityView(&log_, reverseFeed), 1);
  return box;
}

QWidget* ToolInvocationView::buildLineRow(bool withEnd) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  lineField_->setParent(row);
  // setParent hides a widget, so the field has to be shown again once it is in its new row.
  lineField_->show();
  line->addWidget(lineField_, 1);
  auto* send = button("Send", "secondary");
  connect(send, &QPushButton::clicked, this, [this] { sendLiveStreamLine(); });
  line->addWidget(send);
  // Replaces the previous page's list. Close is left out of it on purpose of use: it stays enabled
  // after the input has ended, when the others are disabled.
  streamControls_ = {lineField_, send};
  if (withEnd) {
    auto* end = button("End Input", "secondary");
    connect(end, &QPushButton::clicked, this, [this] {
      closeActiveInput();
      refresh();
    });
    line->addWidget(end);
    streamControls_.emplace_back(end);
    auto* close = button("Close", "secondary");
    connect(close, &QPushButton::clicked, this, [this] {
      // The lookup gives null when the view is not inside a dialog, and the button then does
      // nothing.
      if (auto* dialog = Dialog::of(this)) dialog->dismiss();
    });
    line->addWidget(close);
  }
  return row;
}

// The left side depends on the mode: a send row for a stream, the request editor otherwise. With
// stretches of 5 and 7, about 500 of 1200 px go to the input and 700 to the response.
QWidget* ToolInvocationView::buildColumns() {
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(16);
  auto* left = new QVBoxLayout;
  left->addWidget(heading("Input"));
  if (activeMode_ == QStringLiteral("stream")) {
    left->addWidget(framedBox(wrappedLabel("Send chunk lines: default text | prefix with json: for JSON objects | use "
                                           "empty for empty chunks | /end closes input")));
    left->addWidget(buildLineRow(false));
    left->addStretch(1);
  } else {
    left->addWidget(buildEditor(*requestController_, false), 1);
  }
  auto* right = new QVBoxLayout;
  right->addWidget(heading("Response"));
  right->addWidget(buildActivity(false), 1);
  auto* saveRow = new QWidget;
  auto* save = new QHBoxLayout(saveRow);
  save->setContentsMargins(0, 0, 0, 0);
  savePathField_->setParent(saveRow);
  savePathField_->show();
  save->addWidget(savePathField_, 1);
  auto* saveButton = button("Save File", "secondary");
  connect(saveButton, &QPushButton::clicked, this, [this] { saveResultFile().ignore(); });
  save->addWidget(saveButton);
  // Recorded so that the refresh at the end of rebuild can hide the row until the result is a
  // file.
  saveRow_ = saveRow;
  right->addWidget(saveRow);
  status_->setParent(page);
  right->addWidget(status_);
  columns->addLayout(left, 5);
  columns->addLayout(right, 7);
  return page;
}

QWidget* ToolInvocationView::buildStreamLog() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(buildActivity(true), 1);
  column->addWidget(buildLineRow(true));
  status_->setParent(page);
  column->addWidget(status_);
  return page;
}

// The view copies the toolkit and the tool but keeps a reference to the client, which has to
// outlive the dialog. The fixed height keeps the dialog's size steady when pages change, and
// clicking outside does not dismiss it.
async::Future<void> _showJSONDialog(QWidget* context, RoomClient& client, const ToolkitDescription& toolkit,
                                    const ToolDescription& tool, const QString& title) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName("toolInvocationDialog");
  dialog->setTitle(title);
  dialog->setDescription("Configure and run the tool call in this dialog.");
  dialog->setExtent(900);
  dialog->setBarrierDismissible(false);
  auto* view = new ToolInvocationView(client, toolkit, tool);
  view->setFixedHeight(560);
  dialog->setBody(view);
  return dialog->open().then([](const QVariant&) {});
}

// Failures of the call itself are handled inside the view; this catches a RoomServerException that
// leaves the dialog's future, and other exceptions pass on to the awaiter.
async::Future<void> invokeTool(QWidget* context, RoomClient& client, const ToolDescription& tool,
                               const ToolkitDescription& toolkit) {
  QPointer<QWidget> page(context);
  const QString title = QString::fromStdString(toolkit.name() + "/" + tool.name);
  std::exception_ptr failure;
  try {
    co_await _showJSONDialog(context, client, toolkit, tool, title);
  } catch (const RoomServerException&) {
    // Kept for later because co_await is not allowed inside a catch handler, and the error dialog
    // below is awaited.
    failure = std::current_exception();
  }
  // The page may have been closed or hidden while the dialog was open, and then the error is
  // dropped without a dialog.
  if (!failure || !page || !page->isVisible()) co_return;
  auto* error = new Dialog(page);
  error->setTitle("Error invoking tool");
  error->setDescription("Unable to invoke tool successfully");
  error->setBody(wrappedLabel(invocationErrorText(failure)));
  error->setBarrierDismissible(false);
  co_await error->open();
}

}  // namespace tandrel::studio
