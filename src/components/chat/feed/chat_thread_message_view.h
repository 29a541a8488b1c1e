#pragma once

// One chat message as the feed shows it, top to bottom: the author header
// (right-aligned for the local user's messages), the bubble when there is
// text, the attachments and a trailing view (the reactions row). Also the
// row of a turn the user sent that the thread document does not show yet.

#include "components/chat/feed/chat_bubble.h"
#include "conversation/elements/pending_agent_message.h"
#include "core/timestamp.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadAuthorHeader;

class ChatThreadMessageView final : public QWidget {
public:
  struct Params {
    RoomClient* room = nullptr;
    bool mine = false;
    bool agent = false;
    std::optional<QString> text;
    QString authorName;
    Timestamp createdAt;
    bool showHeader = true;
    // A header to use instead of the default one (made anew on every update).
    std::function<QWidget*(QWidget* parent)> header;
    // Views of the attachments, in order, and the view drawn last; the
    // message view takes them over.
    std::vector<QWidget*> attachments;
    QWidget* trailing = nullptr;
    // What the attachments and the trailing view are made from, when the
    // host can tell: an update with the revision shown keeps the views
    // shown (any views given with it are dropped), so a streamed text does
    // not make them anew.
    std::optional<std::uint64_t> partsRevision;
    std::function<void()> onDelete;
    ChatBubble::ReactionPickerBuilder reactionPickerBuilder;
    bool showReactionAction = false;
    std::optional<QColor> bubbleColor;
    std::optional<QColor> textColor;
    bool showActions = true;
    std::function<void()> onTap;
  };

  explicit ChatThreadMessageView(Params params, QWidget* parent = nullptr);
  ~ChatThreadMessageView() override;

  // New inputs: the bubble is kept (its text laid out again only when it
  // changed, so an open menu stays open), the default header while its
  // author, time and side stay (its relative time worked out again), the
  // attachments and the trailing view while their revision stays; the
  // rest is made anew.
  void setParams(Params params);
  // The revision of the attachments and the trailing view shown.
  [[nodiscard]] std::optional<std::uint64_t> partsRevision() const { return partsRevision_; }

  [[nodiscard]] Timestamp createdAt() const { return params_.createdAt; }
  [[nodiscard]] ChatBubble* bubble() const { return bubble_; }
  [[nodiscard]] QWidget* header() const { return header_; }
  [[nodiscard]] const std::vector<QWidget*>& attachments() const { return attachments_; }
  [[nodiscard]] QWidget* trailing() const { return trailing_; }
  // The frames that place them below the bubble, in the same order.
  [[nodiscard]] const std::vector<QWidget*>& attachmentFrames() const { return attachmentFrames_; }

private:
  void rebuild(Params params);
  // Places an attachment row below the bubble, inset like the bubble's text
  // (plus a little), on the author's side, in a frame with the row's identity.
  QWidget* buildAttachmentWidget(QWidget* row);
  [[nodiscard]] ChatBubble::Params bubbleParams() const;
  void syncHeader();
  void syncLayout();

  Params params_;
  std::optional<std::uint64_t> partsRevision_;
  QVBoxLayout* layout_;
  QWidget* header_ = nullptr;
  ChatBubble* bubble_ = nullptr;
  std::vector<QWidget*> attachments_;
  std::vector<QWidget*> attachmentFrames_;
  QWidget* trailing_ = nullptr;
};

// A pending turn's row: the local user's message (the turn's sender name,
// else the local participant's, else none; its time, else now), drawn at
// 72 % opacity while the turn waits for the agent to come online.
class PendingChatThreadMessage final : public QWidget {
public:
  static constexpr double kWaitingOpacity = 0.72;

  // Makes the attachment previews of the turn's files (or none).
  using AttachmentBuilder = std::function<QWidget*(RoomClient* room, const AgentFileContent& file)>;

  PendingChatThreadMessage(RoomClient* room, PendingAgentMessage message, AttachmentBuilder attachments = {},
                           QWidget* parent = nullptr);

  void setMessage(PendingAgentMessage message);
  [[nodiscard]] const PendingAgentMessage& message() const { return message_; }
  [[nodiscard]] double opacity() const;
  [[nodiscard]] ChatThreadMessageView* view() const { return view_; }

private:
  [[nodiscard]] ChatThreadMessageView::Params viewParams() const;

  RoomClient* room_;
  PendingAgentMessage message_;
  AttachmentBuilder attachments_;
  ChatThreadMessageView* view_;
};

}  // namespace tandrel::chat
