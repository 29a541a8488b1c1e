/*
 * Shows the author's name and the age of a message in one row, and builds that row from a message
 * element's attributes. The full name is kept apart from the label, whose text is a shortened copy
 * made again whenever the row is shown or resized. The font has to be set before the name is
 * shortened, because both the label's maximum width and the cut are measured with it.
 */
#include "components/chat/views/chat_thread_author_header.h"

#include "async/clock.h"
#include "components/chat/chat_internal.h"
#include "components/chat/thread_elements.h"
#include "components/chat/views/chat_layout.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tandrel::chat {

// A message with no text, or an empty one, gets a header of fixed width; otherwise the layout
// decides the width.
ChatThreadAuthorHeader::ChatThreadAuthorHeader(const QString& authorName, Timestamp createdAt,
                                               std::optional<QString> text, QWidget* parent)
    : QWidget(parent), narrow_(!text || text->isEmpty()) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(resolvedChatBubbleHorizontalPadding(), 0, 0, 0);
  layout->setSpacing(8);
  fullName_ = QString::fromStdString(displayParticipantName(authorName.toStdString()));
  name_ = new QLabel(fullName_, this);
  time_ = new QLabel(studio::timeAgo(createdAt), this);
  for (auto* label : {name_, time_}) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  studio::setTextStyle(time_, "muted");
  // A long name gives way to the time, cut with an ellipsis; a short one is
  // no wider than itself, the rest of the row stays empty.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_->setMinimumWidth(0);
  // A hidden spacer in front of the name. Once setAlignedRight() shows it, it expands and pushes
  // the name and time to the right.
  leading_ = new QWidget(this);
  leading_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  leading_->hide();
  layout->addWidget(leading_);
  layout->addWidget(name_, 1);
  layout->addWidget(time_, 0);
  layout->addStretch(0);
  if (narrow_) setFixedWidth(kNarrowWidth);
  applyTypography();
}

// The bubble padding moves to the side the row is aligned to; multiplying by 0 or 1 clears the
// other side.
void ChatThreadAuthorHeader::setAlignedRight(bool right) {
  leading_->setVisible(right);
  static_cast<QHBoxLayout*>(layout())->setContentsMargins(resolvedChatBubbleHorizontalPadding() * int(!right), 0,
                                                          resolvedChatBubbleHorizontalPadding() * int(right), 0);
}

QString ChatThreadAuthorHeader::shownName() const { return name_->text(); }
QString ChatThreadAuthorHeader::timeText() const { return time_->text(); }

// The inherited font and the layout kind may have changed since construction, so the typography is
// worked out again.
void ChatThreadAuthorHeader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyTypography();
}

void ChatThreadAuthorHeader::applyTypography() {
  QFont font = this->font();
  if (!usesMobileContextLayout(this)) {
    font.setPixelSize(15);
    font.setBold(true);
  }
  name_->setFont(font);
  // The limit is measured from the full name, not the shown text; otherwise a name once cut could
  // not grow back.
  name_->setMaximumWidth(QFontMetrics(font).horizontalAdvance(fullName_) + 2);
  elide();
}

void ChatThreadAuthorHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void ChatThreadAuthorHeader::elide() {
  // Before the label has a width, the row's own width stands in for it.
  const int room = name_->width() > 0 ? name_->width() : width();
  name_->setText(QFontMetrics(name_->font()).elidedText(fullName_, Qt::ElideRight, room));
}

// A missing or unparsable "created_at" falls back to the current time.
Timestamp messageCreatedAt(const VornElement& element) {
  if (const auto text = threadRawTextAttribute(element, "created_at")) {
    if (auto parsed = Timestamp::parseIso8601Utc(text->trimmed().toStdString())) return *parsed;
  }
  return async::now();
}

// A missing author becomes an empty name, while a missing text stays unset and makes the header
// narrow.
ChatThreadAuthorHeader* defaultMessageHeaderBuilder(const VornElement& element, QWidget* parent) {
  const QString author = threadRawTextAttribute(element, "author_name").value_or(QString());
  return new ChatThreadAuthorHeader(author, messageCreatedAt(element), threadRawTextAttribute(element, "text"),
                                    parent);
}

}  // namespace tandrel::chat
