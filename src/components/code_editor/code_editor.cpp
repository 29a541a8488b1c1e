/*
 * Hosts the Scintilla control that a controller lends, and applies style, options, padding and key
 * handling to it. Settings are stored in the editor and pushed to the control when there is one,
 * so they can be set before a controller and are applied again on attach. Text changes come in
 * through the controller's listener and are compared with the last known text before the callback
 * runs. Detaching undoes the attachment and leaves the control without a parent, since the editor
 * does not own it.
 */
#include "components/code_editor/code_editor.h"

#include "async/uncaught.h"
#include "components/code_editor/code_lexers.h"
#include "components/ui/studio_fonts.h"

#include <QKeyEvent>
#include <QPainter>
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

namespace tandrel::studio {
namespace {

// The control's margins around its viewport are protected in Qt's scroll
// area; the editor sets them through this view of the control.
class ViewportMargins final : public QsciScintilla {
public:
  // Naming the member through the derived class satisfies protected access, and the resulting
  // pointer belongs to QAbstractScrollArea, so it works on a plain control. The cast picks the
  // QMargins overload over the one taking four integers.
  static void set(QsciScintilla& control, const QMargins& margins) {
    using Setter = void (QAbstractScrollArea::*)(const QMargins&);
    (control.*static_cast<Setter>(&ViewportMargins::setViewportMargins))(margins);
  }
};

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

// Without this, the control would still be a child here and Qt would delete it along with the
// editor.
CodeEditor::~CodeEditor() { detach(); }

QsciScintilla* CodeEditor::control() const {
  return control_ ? static_cast<QsciScintilla*>(control_.data()) : nullptr;
}

void CodeEditor::setController(CodeLineEditingController* controller) {
  // Setting the same controller again does nothing while its control is shown; if there is no
  // control, attaching is tried again.
  if (controller == controller_ && (control_ || !controller)) return;
  detach();
  controller_ = controller;
  attach();
  // The size hints depend on whether a control is present, so the parent layout has to ask again.
  updateGeometry();
}

void CodeEditor::attach() {
  lastText_.reset();
  if (!controller_ || controller_->isDisposed()) return;
  control_ = controller_->platform().control();
  auto* control = this->control();
  if (!control) return;
  // The baseline is taken before listening starts, so the text already there is not reported as a
  // change.
  lastText_ = controller_->text();
  subscription_ = controller_->addListener([this] { handleChanged(); });
  control->setParent(this);
  control->installEventFilter(this);
  applyStyle();
  applyOptions();
  layOutControl();
  // Qt hides a widget when its parent changes, so it must be shown again explicitly.
  control->show();
  if (focusNode_) focusNode_->attach(control);
}

// The listener goes first, so that nothing done to the control below is reported. The lexer is
// taken off the control before lexer_ destroys it, or the control would keep a dangling pointer.
// With no control, only the editor's own state is cleared.
void CodeEditor::detach() {
  subscription_ = Subscription();
  if (auto* control = this->control()) {
    if (focusNode_) focusNode_->detach(control);
    control->removeEventFilter(this);
    control->setLexer(nullptr);
    control->hide();
    control->setParent(nullptr);
  }
  lexer_.reset();
  control_ = nullptr;
}

void CodeEditor::setEditorStyle(CodeEditorStyle style) {
  style_ = std::move(style);
  if (control_) applyStyle();
  update();
}

void CodeEditor::setPadding(std::optional<QMargins> padding) {
  padding_ = padding;
  layOutControl();
}

void CodeEditor::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  applyOptions();
}

void CodeEditor::setLineWrap(bool lineWrap) {
  lineWrap_ = lineWrap;
  applyOptions();
}

void CodeEditor::setFocusNode(FocusNode* focusNode) {
  if (focusNode_ && control_) focusNode_->detach(control_);
  focusNode_ = focusNode;
  if (focusNode_ && control_) focusNode_->attach(control_);
}

void CodeEditor::setOnChanged(std::function<void(const QString&)> onChanged) {
  onChanged_ = std::move(onChanged);
  // handleChanged() records no text while there is no callback, so the baseline may be old by now
  // and is taken afresh.
  if (control_) lastText_ = controller_->text();
}

std::optional<HighlightMode> CodeEditor::mode() const {
  const auto entry = style_.codeTheme.languages.find("default");
  if (entry == style_.codeTheme.languages.end()) return std::nullopt;
  return entry->second.mode;
}

QFont CodeEditor::textFont() const {
  QFont font(style_.fontFamily == QLatin1String(kCodeEditorFontFamily) ? QString::fromLatin1(kCodeFontFamily)
                                                                       : style_.fontFamily);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // The control sizes its styles in points only (a pixel size reaches it as
  // a negative point size and draws minute text): the size in pixels is
  // turned into points at the view's resolution.
  font.setPointSizeF(qMax(1.0, style_.fontSize) * 72.0 / qMax(1, logicalDpiY()));
  return font;
}

QColor CodeEditor::caretColor() const {
  if (style_.cursorColor) return *style_.cursorColor;
  if (style_.textColor) return *style_.textColor;
  return QColor(Qt::blue);
}

// Text colour comes from the style, then the theme's root, then the palette; the background
// follows the same order. With a lexer, the colours go in through the root entry of its style map;
// without one, they are set on the control directly.
void CodeEditor::applyStyle() {
  auto* c = control();
  if (!c) return;
  const HighlightStyleMap& styles = style_.codeTheme.theme;
  TextStyle root = styles.root();
  if (style_.textColor) root.color = style_.textColor;
  const QColor text = root.color.value_or(palette().color(QPalette::Text));
  const QColor paper = style_.backgroundColor.value_or(root.background.value_or(palette().color(QPalette::Base)));
  const QFont font = textFont();

  // The control must let go of the old lexer before reset() deletes it.
  c->setLexer(nullptr);
  lexer_.reset();
  if (const auto current = mode()) lexer_ = makeLexer(*current);
  if (lexer_) {
    std::vector<std::pair<std::string, TextStyle>> entries = styles.entries();
    bool hasRoot = false;
    for (auto& [key, style] : entries) {
      if (key != "root") continue;
      style.color = text;
      style.background = paper;
      hasRoot = true;
    }
    // A theme without a root entry gets one, so the resolved colours still reach the lexer.
    if (!hasRoot) entries.insert(entries.begin(), {"root", TextStyle{.color = text, .background = paper}});
    applyHighlightStyles(*lexer_, HighlightStyleMap(std::move(entries)), font);
    c->setLexer(lexer_.get());
  } else {
    c->setFont(font);
    c->setColor(text);
    c->setPaper(paper);
  }
  QPalette surround = c->palette();
  surround.setColor(QPalette::Window, paper);
  surround.setColor(QPalette::Base, paper);
  c->setPalette(surround);
  c->setAutoFillBackground(true);
  c->setFrameShape(QFrame::NoFrame);
  for (int margin = 0; margin < 5; ++margin) c->setMarginWidth(margin, 0);
  const QColor caret = caretColor();
  c->setCaretForegroundColor(caret);
  // The selection is the caret colour at a quarter of full opacity.
  QColor selection = caret;
  selection.setAlphaF(0.25f);
  c->setSelectionBackgroundColor(selection);
  c->resetSelectionForegroundColor();
  c->SendScintilla(QsciScintillaBase::SCI_SETADDITIONALSELBACK, QColor(Qt::blue));
  // Scintilla's scroll width starts at one pixel and tracking widens it to the longest line shown,
  // so short text does not get a scroll range it has no need of.
  c->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
  c->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
}

void CodeEditor::applyOptions() {
  auto* c = control();
  if (!c) return;
  c->setReadOnly(readOnly_);
  c->setWrapMode(lineWrap_ ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

// In a 300 by 200 editor with insets of 12 right and 6 bottom, the control is 288 by 194. The
// limit at 0 covers an editor smaller than its padding.
void CodeEditor::layOutControl() {
  auto* c = control();
  if (!c) return;
  const QMargins padding = padding_.value_or(QMargins());
  c->setGeometry(0, 0, qMax(0, width() - padding.right()), qMax(0, height() - padding.bottom()));
  ViewportMargins::set(*c, QMargins(padding.left(), padding.top(), 0, 0));
}

void CodeEditor::handleChanged() {
  if (!onChanged_ || !control_) return;
  QString text = controller_->text();
  if (lastText_ && text == *lastText_) return;
  // Stored before the call, so a change made inside the callback is compared with the new text.
  lastText_ = text;
  onChanged_(text);
}

QSize CodeEditor::sizeHint() const { return control_ ? QSize(400, 300) : QSize(0, 0); }

QSize CodeEditor::minimumSizeHint() const { return control_ ? QSize(40, 40) : QSize(0, 0); }

void CodeEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutControl();
}

void CodeEditor::paintEvent(QPaintEvent*) {
  // Fills the strips that the right and bottom insets leave uncovered by the control.
  if (!style_.backgroundColor) return;
  QPainter painter(this);
  painter.fillRect(rect(), *style_.backgroundColor);
}

// Returning true keeps the key from the control. `handled` starts false and is set only once
// onKeyEvent has returned its answer.
bool CodeEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_ || !focusNode_ || !focusNode_->onKeyEvent) return QWidget::eventFilter(watched, event);
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  bool handled = false;
  async::runGuarded([&] { handled = focusNode_->onKeyEvent(static_cast<QKeyEvent&>(*event)); }, "code editor key");
  return handled;
}

}  // namespace tandrel::studio
