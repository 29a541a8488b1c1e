/*
 * Lays out an author's name and a message's age in one row and keeps the name cut to the width it
 * gets. The uncut name is stored beside the shown one and each cut starts from it, so the name
 * grows back when the row widens. Two stretching spacers, one of them shown at a time, push the
 * texts to the left or the right end. A header can be pointed at another message without being
 * made anew; the functions at the end read an element's attributes and make a header from them.
 */
#include "components/chat/feed/chat_thread_author_header.h"

#include "async/clock.h"
#include "components/chat/kit/chat_layout.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "conversation/elements/chat_internal.h"
#include "conversation/elements/thread_elements.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tandrel::chat {

namespace {

// The name asks for its whole width but gives way down to nothing; it is
// cut with an ellipsis to what it gets.
class NameLabel final : public QLabel {
public:
  using QLabel::QLabel;
  // The uncut name. The size hint is measured from it and not from the label's own text, so a
  // label that was cut still asks for its whole width. It has to be set before elide() runs, which
  // would show an empty name otherwise.
  QString full;
  [[nodiscard]] QSize sizeHint() const override {
    return {QFontMetrics(font()).horizontalAdvance(full) + 2, QLabel::sizeHint().height()};
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

public:
  void elide() { setText(QFontMetrics(font()).elidedText(full, Qt::ElideRight, width())); }
};

}  // namespace

ChatThreadAuthorHeader::ChatThreadAuthorHeader(const QString& authorName, Timestamp createdAt,
                                               std::optional<QString> text, QWidget* parent)
    : QWidget(parent), authorName_(authorName), createdAt_(createdAt), narrow_(!text || text->isEmpty()) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(resolvedChatBubbleHorizontalPadding(), 0, 0, 0);
  layout->setSpacing(8);
  fullName_ = QString::fromStdString(displayParticipantName(authorName.toStdString()));
  auto* name = new NameLabel(fullName_, this);
  name->full = fullName_;
  name_ = name;
  time_ = new QLabel(studio::timeAgo(createdAt), this);
  for (auto* label : {name_, time_}) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  studio::setTextStyle(time_, "muted");
  // Only the name gives way when room is short; the time keeps its hint. In a left-aligned header
  // of 250 px with a time 60 px wide, the 16 px margin and two gaps of 8 px leave 158 px, so a
  // name asking for 200 is cut to 158.
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  leading_ = new QWidget(this);
  leading_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  leading_->hide();
  trailing_ = new QWidget(this);
  trailing_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  layout->addWidget(leading_);
  layout->addWidget(name_);
  layout->addWidget(time_);
  layout->addWidget(trailing_);
  if (narrow_) setFixedWidth(kNarrowWidth);
  applyTypography();
}

void ChatThreadAuthorHeader::setAlignedRight(bool right) {
  leading_->setVisible(right);
  trailing_->setVisible(!right);
  // The bool works as a factor of 0 or 1: right alignment gives side margins of 0 and 16, left
  // alignment 16 and 0.
  static_cast<QHBoxLayout*>(layout())->setContentsMargins(resolvedChatBubbleHorizontalPadding() * int(!right), 0,
                                                          resolvedChatBubbleHorizontalPadding() * int(right), 0);
}

void ChatThreadAuthorHeader::refreshTime() {
  const QString text = studio::timeAgo(createdAt_);
  if (text != time_->text()) time_->setText(text);
}

void ChatThreadAuthorHeader::rebind(const QString& authorName, Timestamp createdAt, bool narrow) {
  if (authorName != authorName_) {
    authorName_ = authorName;
    fullName_ = QString::fromStdString(displayParticipantName(authorName.toStdString()));
    static_cast<NameLabel*>(name_)->full = fullName_;
    name_->updateGeometry();
    // The label may keep its width under the new name, and then no resize event comes to cut it.
    elide();
  }
  createdAt_ = createdAt;
  refreshTime();
  // A selection made in the other message's header does not carry over.
  for (auto* label : {name_, time_}) {
    if (label->hasSelectedText()) label->setSelection(0, 0);
  }
  if (narrow != narrow_) {
    narrow_ = narrow;
    if (narrow) {
      setFixedWidth(kNarrowWidth);
    } else {
      // setFixedWidth() set both the minimum and the maximum, so both are released before the
      // header can take the row again.
      setMinimumWidth(0);
      setMaximumWidth(QWIDGETSIZE_MAX);
    }
  }
}

QString ChatThreadAuthorHeader::shownName() const { return name_->text(); }
QString ChatThreadAuthorHeader::timeText() const { return time_->text(); }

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
  if (name_->font() == font) return;
  name_->setFont(font);
  // The name's width follows its font at once, not at the next layout pass.
  layout()->invalidate();
  layout()->activate();
  // The new font changes where the name is cut even if activate() left the label's width as it
  // was.
  elide();
}

void ChatThreadAuthorHeader::elide() { static_cast<NameLabel*>(name_)->elide(); }

std::optional<Timestamp> messageWrittenCreatedAt(const VornElement& element) {
  const auto text = threadRawTextAttribute(element, "created_at");
  return text ? Timestamp::parseIso8601Utc(text->trimmed().toStdString()) : std::nullopt;
}

Timestamp messageCreatedAt(const VornElement& element) {
  // A missing or unreadable time counts as now, so two calls for such an element can give
  // different times.
  if (auto written = messageWrittenCreatedAt(element)) return *written;
  return async::now();
}

ChatThreadAuthorHeader* defaultMessageHeaderBuilder(const VornElement& element, QWidget* parent) {
  const QString author = threadRawTextAttribute(element, "author_name").value_or(QString());
  return new ChatThreadAuthorHeader(author, messageCreatedAt(element), threadRawTextAttribute(element, "text"),
                                    parent);
}

}  // namespace tandrel::chat
