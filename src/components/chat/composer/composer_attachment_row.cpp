/*
 * Keeps a sideways scrolling strip of preview chips in step with a list of attachments. Each
 * setAttachments() call compares the new list with the present chips, moves over those whose
 * attachment is unchanged, builds the missing ones and deletes the rest. A chip's remove action
 * only informs the host; the chip goes when a later list lacks its attachment.
 */
#include "components/chat/composer/composer_attachment_row.h"

#include "components/file_preview/attachment_cards.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace tandrel::chat {

ComposerAttachmentRow::ComposerAttachmentRow(std::function<void(const FileAttachmentPtr&)> onRemove, QWidget* parent)
    : QScrollArea(parent), onRemove_(std::move(onRemove)), content_(new QWidget()),
      layout_(new QHBoxLayout(content_)) {
  setFixedHeight(kHeight);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kSpacing);
  layout_->addStretch(1);
  setWidget(content_);
}

// A row 300 wide gives chips up to 250; one narrower than the reserve gives 0, not a negative
// maximum.
int ComposerAttachmentRow::chipMaxWidth() const { return std::max(0, width() - kWidthReserve); }

void ComposerAttachmentRow::setAttachments(const std::vector<FileAttachmentPtr>& attachments) {
  std::vector<Chip> next;
  for (const auto& attachment : attachments) {
    // Chips already moved to `next` have a null view and are passed over, so a path listed twice
    // gets two chips.
    auto it = std::find_if(chips_.begin(), chips_.end(),
                           [&](const Chip& chip) { return chip.view && chip.attachment->path() == attachment->path(); });
    // The same path with a different attachment object gets a new chip, since the old view shows
    // the old object.
    if (it != chips_.end() && it->attachment == attachment) {
      next.push_back(*it);
      // Marks the view as moved, so the delete loop below spares it.
      it->view = nullptr;
      continue;
    }
    std::weak_ptr<FileAttachment> weak = attachment;
    auto remove = [this, weak, guard = QPointer<ComposerAttachmentRow>(this)] {
      auto target = weak.lock();
      if (guard && target && onRemove_) onRemove_(target);
    };
    next.push_back({attachment, new studio::FileDefaultAttachmentPreview(attachment, std::move(remove), chipMaxWidth())});
  }
  for (auto& chip : chips_) delete chip.view;
  // With chips a, b and the new list b, c, a is deleted, b is taken out here, and b and c go in at
  // 0 and 1, before the stretch.
  for (const auto& chip : next) layout_->removeWidget(chip.view);
  chips_ = std::move(next);
  // The layout's order is the attachments' order, the stretch last.
  for (std::size_t i = 0; i < chips_.size(); ++i) layout_->insertWidget(int(i), chips_[i].view);
}

std::vector<QWidget*> ComposerAttachmentRow::chips() const {
  std::vector<QWidget*> out;
  for (const auto& chip : chips_) out.push_back(chip.view);
  return out;
}

QWidget* ComposerAttachmentRow::chipFor(const std::string& path) const {
  for (const auto& chip : chips_) {
    if (chip.attachment->path() == path) return chip.view;
  }
  return nullptr;
}

void ComposerAttachmentRow::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  for (const auto& chip : chips_) chip.view->setMaximumWidth(chipMaxWidth());
}

}  // namespace tandrel::chat
