/*
 * Shows a title and one label per queued line in nested layouts, with an animated hint added below
 * them on demand. Each setQueued call is compared with what is already shown, so repeating one
 * keeps the existing labels and the hint.
 */
#include "components/chat/thread/chat_thread_queued_block.h"

#include "components/chat/kit/processing_sweep.h"
#include "components/ui/studio_theme.h"
#include "conversation/threads/chat_thread_view_state.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::chat {

ChatThreadQueuedBlock::ChatThreadQueuedBlock(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), linesLayout_(new QVBoxLayout) {
  layout_->setContentsMargins(4, 0, 4, 8);
  layout_->setSpacing(4);
  auto* title = new QLabel(QString::fromUtf8(kPendingMessagesTitle.data(), qsizetype(kPendingMessagesTitle.size())),
                           this);
  studio::setTextStyle(title, "muted");
  layout_->addWidget(title);
  linesLayout_->setContentsMargins(0, 0, 0, 0);
  linesLayout_->setSpacing(2);
  layout_->addLayout(linesLayout_);
  hide();
}

void ChatThreadQueuedBlock::setQueued(const QStringList& lines, bool showInterruptHint) {
  if (lines != lines_) {
    lines_ = lines;
    // takeAt gives up only the layout item; the label is still a child of this block and would
    // stay on screen if it were not deleted too.
    while (auto* item = linesLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& line : lines_) {
      auto* label = new QLabel(line, this);
      label->setWordWrap(true);
      label->setTextFormat(Qt::PlainText);
      studio::setTextStyle(label, "small");
      linesLayout_->addWidget(label);
    }
  }
  // Without lines the hint goes as well, even when showInterruptHint is true.
  const bool hint = showInterruptHint && !lines_.isEmpty();
  if (hint != (hint_ != nullptr)) {
    if (hint) {
      QFont font = this->font();
      font.setPixelSize(12);
      hint_ = new ProcessingStatusText(
          QString::fromUtf8(kQueuedInterruptHint.data(), qsizetype(kQueuedInterruptHint.size())), font,
          studio::color(studio::colors::kMuted), this);
      layout_->addWidget(hint_);
    } else {
      // Deleting the widget also takes it out of layout_; the null pointer is what
      // showsInterruptHint reads.
      delete hint_;
      hint_ = nullptr;
    }
  }
  setVisible(!lines_.isEmpty());
}

}  // namespace tandrel::chat
