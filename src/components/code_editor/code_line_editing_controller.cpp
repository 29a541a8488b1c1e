/*
 * Keeps the edited text in a QScintilla widget and offers it as text and a selection counted in
 * UTF-16 units. The outer controller owns the platform one, which owns the widget; text and
 * selection are read from the widget on each call, so there is no second copy to keep in step.
 * Changes travel from the widget's signals to the platform controller's listeners, and through its
 * subscription to the outer one's.
 */
#include "components/code_editor/code_line_editing_controller.h"

#include "async/uncaught.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Scintilla positions are byte offsets into its UTF-8 text.
int codeUnitOffset(QsciScintilla& control, long bytePosition) {
  if (bytePosition <= 0) return 0;
  // Decodes the bytes before the position and counts the result. In "éa" the "é" takes two bytes,
  // so byte 3 is code unit 2.
  const QByteArray bytes = control.bytes(0, int(bytePosition));
  // `bytes` holds a terminating zero.
  return int(QString::fromUtf8(bytes.constData(), qsizetype(qMin<long>(bytePosition, bytes.size()))).size());
}

// The way back: in "éa" code unit 1 is byte 2. Offsets outside the text are clamped, so 99 gives
// 3, its end.
long bytePosition(const QString& text, int codeUnits) {
  return long(QStringView(text).left(std::clamp(codeUnits, 0, int(text.size()))).toUtf8().size());
}

}  // namespace

PlatformCodeLineEditingController::PlatformCodeLineEditingController() {
  auto* control = new QsciScintilla;
  control_ = control;
  // The two offset conversions above rely on the widget holding UTF-8.
  control->setUtf8(true);
  const auto changed = [this] {
    if (!replacing_) async::runGuarded([this] { notifyListeners(); }, "code editor change");
  };
  // One keystroke can raise more than one of these signals, so listeners may hear of it several
  // times.
  QObject::connect(control, &QsciScintilla::textChanged, control, changed);
  QObject::connect(control, &QsciScintilla::selectionChanged, control, changed);
  QObject::connect(control, &QsciScintilla::cursorPositionChanged, control, [changed](int, int) { changed(); });
}

PlatformCodeLineEditingController::~PlatformCodeLineEditingController() { dispose(); }

QsciScintilla* PlatformCodeLineEditingController::control() const {
  return control_ ? static_cast<QsciScintilla*>(control_.data()) : nullptr;
}

QString PlatformCodeLineEditingController::text() const {
  auto* c = control();
  return c ? c->text() : QString();
}

void PlatformCodeLineEditingController::setText(const QString& text) {
  auto* c = control();
  // Setting the same text keeps the cursor and undo history, and ends the loop when a listener
  // writes the text back.
  if (!c || c->text() == text) return;
  // The control clears, then inserts: one change for the listeners.
  replacing_ = true;
  c->setText(text);
  replacing_ = false;
  notifyListeners();
}

CodeSelection PlatformCodeLineEditingController::selection() const {
  auto* c = control();
  if (!c) return {};
  // The start is the smaller position, whichever way the selection was dragged.
  const long start = c->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
  const long end = c->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
  return {codeUnitOffset(*c, start), codeUnitOffset(*c, end)};
}

void PlatformCodeLineEditingController::setSelection(CodeSelection selection) {
  auto* c = control();
  if (!c) return;
  const QString text = c->text();
  // The first position is the anchor and the second the caret, so the caret lands at `end`.
  c->SendScintilla(QsciScintillaBase::SCI_SETSEL, bytePosition(text, selection.start),
                   bytePosition(text, selection.end));
}

void PlatformCodeLineEditingController::dispose() {
  if (!control_) return;
  QWidget* c = control_.data();
  // Cleared before the widget is deleted, so that a call made meanwhile finds no control.
  control_ = nullptr;
  // The constructor's connections have the widget as their receiver too, so this drops them before
  // its teardown can signal.
  QObject::disconnect(c, nullptr, c, nullptr);
  delete c;
}

CodeLineEditingController::CodeLineEditingController(CodeLines lines)
    : platform_(std::make_unique<PlatformCodeLineEditingController>()) {
  platform_->setText(lines.text);
  // The initial text is no edit anyone made: keep it out of the undo history.
  if (auto* control = platform_->control()) control->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  // Subscribed only now, so the initial text is not passed on as a change.
  delegateSubscription_ = platform_->addListener([this] { handleDelegateChange(); });
}

CodeLineEditingController::~CodeLineEditingController() { dispose(); }

QString CodeLineEditingController::text() const { return platform_->text(); }

void CodeLineEditingController::setText(const QString& text) { platform_->setText(text); }

CodeSelection CodeLineEditingController::selection() const { return platform_->selection(); }

void CodeLineEditingController::setSelection(CodeSelection selection) { platform_->setSelection(selection); }

QString CodeLineEditingController::selectedText() const { return selectedTextOf(text(), selection()); }

void CodeLineEditingController::handleDelegateChange() {
  if (!disposed_) notifyListeners();
}

void CodeLineEditingController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Unsubscribed before the platform controller lets go of its widget. That object itself stays,
  // so text() gives an empty text afterwards.
  delegateSubscription_ = Subscription();
  platform_->dispose();
}

QString selectedTextOf(const QString& text, CodeSelection selection) {
  if (selection.start < 0 || selection.end < 0 || selection.start == selection.end) return {};
  // For "hello", {3, 99} is cut to {3, 5} and gives "lo"; a reversed {4, 1} gives an empty text.
  const int start = std::clamp(selection.start, 0, int(text.size()));
  const int end = std::clamp(selection.end, 0, int(text.size()));
  if (start >= end) return {};
  return text.mid(start, end - start);
}

}  // namespace tandrel::studio
