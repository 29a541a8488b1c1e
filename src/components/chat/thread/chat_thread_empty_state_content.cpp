/*
 * Builds a vertical column from a parameter struct: a bold, wrapping title and, only when the
 * struct carries one, a muted subtitle under it, so subtitle() is null without one.
 */
#include "components/chat/thread/chat_thread_empty_state_content.h"

#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::chat {

ChatThreadEmptyStateContent::ChatThreadEmptyStateContent(ChatThreadEmptyStateContentParams params, QWidget* parent)
    : QWidget(parent), title_(new QLabel(params.title, this)) {
  setMaximumWidth(kMaxWidth);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QFont font = title_->font();
  // Rounded to a whole pixel: 24 at the scale 0.72 gives 17.28, so 17. The floor of 1 is there
  // because setPixelSize() does not accept zero or less.
  font.setPixelSize(std::max(1, int(std::lround(kHeadingPixelSize * params.titleScale))));
  font.setWeight(QFont::Bold);
  title_->setFont(font);
  // Keeps a title that contains markup from being shown as rich text.
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  if (params.subtitle) {
    subtitle_ = new QLabel(*params.subtitle, this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    studio::setTextStyle(subtitle_, "muted");
    layout->addWidget(subtitle_);
  }
}

ChatThreadEmptyStateContentParams noTranscriptEmptyState() {
  return {QStringLiteral("No transcript available"), std::nullopt, 0.72};
}

}  // namespace tandrel::chat
