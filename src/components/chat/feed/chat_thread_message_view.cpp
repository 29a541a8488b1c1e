#include "components/chat/feed/chat_thread_message_view.h"

#include "async/clock.h"
#include "components/chat/feed/chat_thread_author_header.h"
#include "components/chat/feed/thread_attachment_rows.h"
#include "conversation/attachments/thread_attachment_identity.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

constexpr int kHeaderGap = 6;
// Attachment rows sit this much further in than the bubble's text.
constexpr int kAttachmentExtraInset = 5;

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

}  // namespace

ChatThreadMessageView::ChatThreadMessageView(Params params, QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kHeaderGap);
  rebuild(std::move(params));
}

ChatThreadMessageView::~ChatThreadMessageView() = default;

QWidget* ChatThreadMessageView::buildAttachmentWidget(QWidget* row) {
  auto* frame = new QWidget(this);
  auto* layout = new QHBoxLayout(frame);
  const int inset = resolvedChatBubbleHorizontalPadding() + kAttachmentExtraInset;
  layout->setContentsMargins(inset, 0, inset, 0);
  layout->addWidget(row, 0, params_.mine ? Qt::AlignRight : Qt::AlignLeft);
  setAttachmentIdentity(frame, attachmentIdentity(row));
  // A row that shows nothing takes no room.
  if (row->isHidden()) frame->hide();
  layout_->addWidget(frame);
  return frame;
}

void ChatThreadMessageView::setParams(Params params) { rebuild(std::move(params)); }

ChatBubble::Params ChatThreadMessageView::bubbleParams() const {
  ChatBubble::Params bubble;
  bubble.room = params_.room;
  bubble.mine = params_.mine;
  bubble.text = params_.text.value_or(QString());
  bubble.onDelete = params_.onDelete;
  bubble.reactionPickerBuilder = params_.reactionPickerBuilder;
  bubble.showReactionAction = params_.showReactionAction;
  bubble.agent = params_.agent;
  bubble.bubbleColor = params_.bubbleColor;
  bubble.textColor = params_.textColor;
  bubble.showActions = params_.showActions;
  bubble.onTap = params_.onTap;
  return bubble;
}

void ChatThreadMessageView::rebuild(Params params) {
  params_ = std::move(params);
  // Everything but the bubble is taken out and made again.
  while (layout_->count() > 0) delete layout_->takeAt(0);
  delete header_;
  header_ = nullptr;
  for (auto* frame : attachmentFrames_) delete frame;
  attachmentFrames_.clear();
  attachments_.clear();
  delete trailing_;
  trailing_ = nullptr;

  if (params_.showHeader) {
    if (params_.header) {
      header_ = params_.header(this);
    } else {
      auto* header = new ChatThreadAuthorHeader(params_.authorName, params_.createdAt, params_.text, this);
      header->setAlignedRight(params_.mine);
      header_ = header;
    }
    if (header_) {
      // A header over a bubble takes the row and aligns its own texts.
      const auto* own = dynamic_cast<const ChatThreadAuthorHeader*>(header_);
      const bool fullWidth = own && !own->isNarrow();
      layout_->addWidget(header_, 0, fullWidth ? Qt::Alignment() : (params_.mine ? Qt::AlignRight : Qt::AlignLeft));
    }
  }
  if (!isBlank(params_.text)) {
    if (bubble_) {
      bubble_->setParams(bubbleParams());
    } else {
      bubble_ = new ChatBubble(bubbleParams(), this);
    }
    layout_->addWidget(bubble_);
  } else {
    delete bubble_;
    bubble_ = nullptr;
  }
  for (auto* attachment : params_.attachments) {
    if (!attachment) continue;
    attachments_.push_back(attachment);
    attachmentFrames_.push_back(buildAttachmentWidget(attachment));
  }
  params_.attachments.clear();
  if (params_.trailing) {
    trailing_ = params_.trailing;
    params_.trailing = nullptr;
    trailing_->setParent(this);
    layout_->addWidget(trailing_, 0, params_.mine ? Qt::AlignRight : Qt::AlignLeft);
  }
  for (auto* child : {header_, static_cast<QWidget*>(bubble_), trailing_}) {
    if (child && isVisible()) child->show();
  }
  for (auto* frame : attachmentFrames_) {
    if (isVisible() && !frame->isHidden()) frame->show();
  }
  updateGeometry();
}

PendingChatThreadMessage::PendingChatThreadMessage(RoomClient* room, PendingAgentMessage message,
                                                   AttachmentBuilder attachments, QWidget* parent)
    : QWidget(parent), room_(room), message_(std::move(message)), attachments_(std::move(attachments)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ChatThreadMessageView(viewParams(), this);
  layout->addWidget(view_);
  setMessage(message_);
}

ChatThreadMessageView::Params PendingChatThreadMessage::viewParams() const {
  ChatThreadMessageView::Params params;
  params.room = room_;
  params.mine = true;
  params.agent = false;
  params.text = QString::fromStdString(message_.text);
  if (message_.senderName) {
    params.authorName = QString::fromStdString(*message_.senderName);
  } else if (room_ && room_->localParticipant()) {
    const auto name = room_->localParticipant()->getAttribute("name");
    if (name && name->is_string()) params.authorName = QString::fromStdString(name->get<std::string>());
  }
  params.createdAt = message_.createdAt.value_or(async::now());
  if (attachments_) {
    int index = 0;
    for (const auto& file : message_.attachments) {
      QWidget* preview = attachments_(room_, file);
      setAttachmentIdentity(preview, pendingAttachmentWidgetKey(QString::fromStdString(message_.id), index++, file));
      params.attachments.push_back(preview);
    }
  }
  params.showReactionAction = false;
  params.showActions = true;
  return params;
}

void PendingChatThreadMessage::setMessage(PendingAgentMessage message) {
  message_ = std::move(message);
  view_->setParams(viewParams());
  if (message_.awaitingAgentOnline) {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(kWaitingOpacity);
  } else {
    setGraphicsEffect(nullptr);
  }
}

double PendingChatThreadMessage::opacity() const {
  const auto* effect = dynamic_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

}  // namespace tandrel::chat
