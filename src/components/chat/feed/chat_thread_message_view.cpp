/*
 * Stacks one message's header, bubble, attachment rows and trailing widget in a column and updates
 * them in place. Construction and each later change take the same path: the new inputs are stored,
 * the parts are kept, replaced or removed one after the other, and the column is compared with
 * what it should hold last of all. Widgets handed in belong to the view from then on, and a parts
 * revision tells it whether to take them or to keep those it has. A pending message is turned into
 * the same inputs for a view of its own, dimmed while it waits for the agent.
 */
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

#include <algorithm>

namespace tandrel::chat {

namespace {

constexpr int kHeaderGap = 6;
// Attachment rows sit this much further in than the bubble's text.
constexpr int kAttachmentExtraInset = 5;

// Without a copy of the text: a streamed answer asks at each update.
bool isBlank(const std::optional<QString>& text) {
  // An absent, empty or whitespace-only text is blank, as all_of() is true for an empty range;
  // such a message gets no bubble.
  return !text || std::all_of(text->begin(), text->end(), [](QChar c) { return c.isSpace(); });
}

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
  // 16 + 5 = 21 px, on both sides, so the inset holds whichever side the row is aligned to.
  const int inset = resolvedChatBubbleHorizontalPadding() + kAttachmentExtraInset;
  layout->setContentsMargins(inset, 0, inset, 0);
  // The layout makes the frame the row's parent: deleting a frame deletes the row in it.
  layout->addWidget(row, 0, params_.mine ? Qt::AlignRight : Qt::AlignLeft);
  setAttachmentIdentity(frame, attachmentIdentity(row));
  // A row that shows nothing takes no room.
  if (row->isHidden()) frame->hide();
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

void ChatThreadMessageView::syncHeader() {
  const bool narrow = !params_.text || params_.text->isEmpty();
  auto* own = dynamic_cast<ChatThreadAuthorHeader*>(header_);
  // A custom header is made anew on every update; the default one is kept
  // and shows what it is given.
  if (params_.showHeader && !params_.header && own) {
    own->rebind(params_.authorName, params_.createdAt, narrow);
    own->setAlignedRight(params_.mine);
    return;
  }
  delete header_;
  header_ = nullptr;
  if (!params_.showHeader) return;
  if (params_.header) {
    header_ = params_.header(this);
  } else {
    auto* header = new ChatThreadAuthorHeader(params_.authorName, params_.createdAt, params_.text, this);
    header->setAlignedRight(params_.mine);
    header_ = header;
  }
}

void ChatThreadMessageView::syncLayout() {
  // The layout's items are put back only when the views or their places
  // changed: a row whose text alone grew keeps its layout.
  struct Item {
    QWidget* widget;
    Qt::Alignment alignment;
  };
  const Qt::Alignment side = params_.mine ? Qt::AlignRight : Qt::AlignLeft;
  std::vector<Item> wanted;
  if (header_) {
    // A header over a bubble takes the row and aligns its own texts.
    const auto* own = dynamic_cast<const ChatThreadAuthorHeader*>(header_);
    // No alignment lets the header fill the row; a narrow one or a custom one keeps its own width
    // and goes to the author's side.
    const bool fullWidth = own && !own->isNarrow();
    wanted.push_back({header_, fullWidth ? Qt::Alignment() : side});
  }
  if (bubble_) wanted.push_back({bubble_, Qt::Alignment()});
  for (auto* frame : attachmentFrames_) wanted.push_back({frame, Qt::Alignment()});
  if (trailing_) wanted.push_back({trailing_, side});
  // A deleted widget has already taken its item out of the layout. Losing the bubble therefore
  // still compares as the same, while a new bubble under a header makes it 1 item against 2 and
  // the column is filled again.
  bool same = layout_->count() == int(wanted.size());
  for (int i = 0; same && i < layout_->count(); ++i) {
    auto* item = layout_->itemAt(i);
    same = item->widget() == wanted[std::size_t(i)].widget && item->alignment() == wanted[std::size_t(i)].alignment;
  }
  // Taking the items out below frees the layout's entries only; the widgets stay children of the
  // view and are added back in order.
  if (same) return;
  while (layout_->count() > 0) delete layout_->takeAt(0);
  for (const auto& item : wanted) layout_->addWidget(item.widget, 0, item.alignment);
  updateGeometry();
}

void ChatThreadMessageView::rebuild(Params params) {
  // A revision that tests false never keeps the parts. With 7 held and 7 given, the widgets just
  // handed in are deleted and the old ones stay; with 8 given, the new ones replace them.
  const bool keepParts = params.partsRevision && params.partsRevision == partsRevision_;
  if (keepParts) {
    for (auto* given : params.attachments) delete given;
    delete params.trailing;
    params.attachments.clear();
    params.trailing = nullptr;
  }
  // Read before params_ is overwritten, since a change of side needs new frames even for kept
  // rows.
  const bool wasMine = params_.mine;
  params_ = std::move(params);
  partsRevision_ = params_.partsRevision;
  const bool blankText = isBlank(params_.text);
  syncHeader();
  if (!blankText) {
    if (bubble_) {
      bubble_->setParams(bubbleParams());
    } else {
      bubble_ = new ChatBubble(bubbleParams(), this);
    }
  } else {
    delete bubble_;
    bubble_ = nullptr;
  }
  // The attachment frames place their rows on the author's side.
  if (!keepParts || wasMine != params_.mine) {
    std::vector<QWidget*> rows;
    if (keepParts) {
      rows = attachments_;
      // Moved out of their frames first, or deleting the frames below would delete the kept rows
      // too. Without kept parts the old rows do go with their frames, so the rows handed in must
      // not be among them.
      for (auto* row : rows) row->setParent(this);
    } else {
      rows = params_.attachments;
    }
    for (auto* frame : attachmentFrames_) delete frame;
    attachmentFrames_.clear();
    attachments_.clear();
    for (auto* attachment : rows) {
      if (!attachment) continue;
      attachments_.push_back(attachment);
      attachmentFrames_.push_back(buildAttachmentWidget(attachment));
    }
  }
  // The rows are now held in attachments_, null ones left out; params_ must not go on pointing at
  // widgets that a later update deletes.
  params_.attachments.clear();
  if (!keepParts) {
    delete trailing_;
    trailing_ = nullptr;
    if (params_.trailing) {
      trailing_ = params_.trailing;
      trailing_->setParent(this);
    }
  }
  params_.trailing = nullptr;
  syncLayout();
  // Qt leaves a child hidden when it is made under a parent already on screen, so new parts are
  // shown here; before the first show they appear with the view.
  for (auto* child : {header_, static_cast<QWidget*>(bubble_), trailing_}) {
    if (child && isVisible() && child->isHidden()) child->show();
  }
  for (auto* frame : attachmentFrames_) {
    if (isVisible() && !frame->isHidden()) frame->show();
  }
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
  // The message's own sender name comes first, then the local participant's "name" attribute if it
  // is a string; with neither, the author name is left as it was.
  if (message_.senderName) {
    params.authorName = QString::fromStdString(*message_.senderName);
  } else if (room_ && room_->localParticipant()) {
    const auto name = room_->localParticipant()->getAttribute("name");
    if (name && name->is_string()) params.authorName = QString::fromStdString(name->get<std::string>());
  }
  // Without a creation time each call takes the current one, so every update starts the shown age
  // again.
  params.createdAt = message_.createdAt.value_or(async::now());
  if (attachments_) {
    int index = 0;
    for (const auto& file : message_.attachments) {
      QWidget* preview = attachments_(room_, file);
      // The index counts the message's files from 0, so the same file attached twice is keyed with
      // 0 and with 1.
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
    // Qt deletes the installed effect here, after which opacity() answers 1.0.
    setGraphicsEffect(nullptr);
  }
}

double PendingChatThreadMessage::opacity() const {
  const auto* effect = dynamic_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

}  // namespace tandrel::chat
