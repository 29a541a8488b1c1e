/*
 * Keeps a plain-text edit and a TextEditingController in step, and sizes the widget to its wrapped
 * text. Edits, cursor moves and selection changes go out through pushToController; the
 * controller's notifications come in through pullFromController; the shared syncing_ flag stops
 * one direction from setting off the other. Layout and width changes both end in updateHeight,
 * which fixes the height and tells the owner when the line count changes.
 */
#include "components/chat/composer/composer_text_field.h"

#include "conversation/threads/text_editing_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tandrel::chat {

namespace {

bool carriesFiles(const QMimeData* source) {
  // One local file among the addresses is enough: a web link plus a file address counts as files,
  // while web links alone do not.
  if (!source || !source->hasUrls()) return false;
  const auto urls = source->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

ComposerTextField::ComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(4);
  // The composer draws the box; the field is only its text.
  setBackgroundVisible(false);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  setPalette(clear);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; border: none; }"));
  connect(this, &QPlainTextEdit::textChanged, this, [this] { pushToController(); });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { pushToController(); });
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] { pushToController(); });
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { updateHeight(); });
  updateHeight();
}

void ComposerTextField::bind(TextEditingController* controller) {
  // The old subscription goes first, so a controller being replaced can no longer write into the
  // field.
  listening_.cancel();
  controller_ = controller;
  if (!controller_) return;
  listening_ = controller_->addListener([this] { pullFromController(); });
  pullFromController();
}

void ComposerTextField::pushToController() {
  // syncing_ is set while a pull rewrites the field, whose half-done states must not reach the
  // controller.
  if (syncing_ || !controller_ || controller_->isDisposed()) return;
  const QTextCursor cursor = textCursor();
  const QString text = toPlainText();
  const TextSelection selection{cursor.anchor(), cursor.position()};
  if (controller_->text() == text && controller_->selection() == selection) return;
  syncing_ = true;
  controller_->setValue(text, selection);
  syncing_ = false;
}

void ComposerTextField::pullFromController() {
  if (syncing_ || !controller_) return;
  syncing_ = true;
  // setPlainText drops the undo history and moves the cursor to the start, so it runs only when
  // the text really differs.
  if (toPlainText() != controller_->text()) setPlainText(controller_->text());
  const TextSelection selection = controller_->selection();
  QTextCursor cursor = textCursor();
  const int length = int(toPlainText().size());
  if (selection.isValid()) {
    // Offsets past the end are cut to it: selection 4 to 20 in a text of 10 becomes 4 to 10. The
    // first call moves the anchor too, the second only the position.
    cursor.setPosition(std::min(int(selection.baseOffset), length));
    cursor.setPosition(std::min(int(selection.extentOffset), length), QTextCursor::KeepAnchor);
  } else {
    cursor.movePosition(QTextCursor::End);
  }
  if (cursor.anchor() != textCursor().anchor() || cursor.position() != textCursor().position()) {
    setTextCursor(cursor);
  }
  syncing_ = false;
}

int ComposerTextField::lineCount() const { return lineCount_; }

int ComposerTextField::heightForLines(int lines) const {
  const int margin = int(2 * document()->documentMargin());
  // Three lines at a spacing of 16 with the document margin of 4 give 3 * 16 + 8 = 56, plus the
  // contents margins.
  return lines * fontMetrics().lineSpacing() + margin + contentsMargins().top() + contentsMargins().bottom();
}

void ComposerTextField::updateHeight() {
  // The plain-text layout measures the document in lines.
  const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
  const int shown = std::clamp(lines, 1, kMaxVisibleLines);
  setFixedHeight(heightForLines(shown));
  // Up to eight lines the field grows; beyond, it scrolls.
  setVerticalScrollBarPolicy(lines > kMaxVisibleLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The stored count is not capped: 12 lines show as 8 yet are reported as 12. Storing it before
  // the callback lets lineCount() answer with the new value there.
  if (lines == lineCount_) return;
  lineCount_ = lines;
  if (onLineCountChanged_) onLineCountChanged_();
}

QSize ComposerTextField::sizeHint() const {
  return {QPlainTextEdit::sizeHint().width(), heightForLines(std::clamp(lineCount_, 1, kMaxVisibleLines))};
}

QSize ComposerTextField::minimumSizeHint() const { return {40, heightForLines(1)}; }

bool ComposerTextField::canInsertFromMimeData(const QMimeData* source) const {
  if (carriesFiles(source)) return false;
  return source && source->hasText();
}

void ComposerTextField::insertFromMimeData(const QMimeData* source) {
  // Plain text only: formatting never enters the message.
  if (source && source->hasText() && !carriesFiles(source)) insertPlainText(source->text());
}

void ComposerTextField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  updateHeight();
}

}  // namespace tandrel::chat
