#pragma once

// The line above a chat message: the author's display name and how long ago
// the message was written, its text starting where the bubble's text does.
// The relative time is worked out when the header is made and again at each
// update of its message; the texts can be selected with the pointer.

#include "core/timestamp.h"
#include "tandrel/documents/document_node.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tandrel::chat {

// The distance from a bubble's left edge to its text; attachment rows and
// event lines align their content to it.
[[nodiscard]] constexpr int resolvedChatBubbleHorizontalPadding() { return 16; }

class ChatThreadAuthorHeader final : public QWidget {
public:
  // Without a message text the header is 250 px wide, else it takes the row.
  static constexpr int kNarrowWidth = 250;

  ChatThreadAuthorHeader(const QString& authorName, Timestamp createdAt, std::optional<QString> text,
                         QWidget* parent = nullptr);

  [[nodiscard]] QString displayName() const { return fullName_; }
  // The name as shown: cut with an ellipsis to its width.
  [[nodiscard]] QString shownName() const;
  [[nodiscard]] QString timeText() const;
  [[nodiscard]] bool isNarrow() const { return narrow_; }
  // The local user's messages: the texts at the right end.
  void setAlignedRight(bool right);
  // What the header was made from; a header kept over an update of its
  // message only works out its relative time again (`refreshTime`).
  [[nodiscard]] const QString& authorName() const { return authorName_; }
  [[nodiscard]] Timestamp createdAt() const { return createdAt_; }
  void refreshTime();
  // Shows another message's author and time, as a header made for it would
  // (a row's widgets taken over by another row keep their header).
  void rebind(const QString& authorName, Timestamp createdAt, bool narrow);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void applyTypography();
  void elide();

  QString authorName_;
  Timestamp createdAt_;
  QString fullName_;
  QWidget* leading_;
  QWidget* trailing_;
  QLabel* name_;
  QLabel* time_;
  bool narrow_;
};

// The element's "created_at" when it is a readable ISO-8601 text.
[[nodiscard]] std::optional<Timestamp> messageWrittenCreatedAt(const VornElement& element);
// The element's "created_at": a readable ISO-8601 text, else the current time.
[[nodiscard]] Timestamp messageCreatedAt(const VornElement& element);
// The header of a message element: its author, creation time and text.
[[nodiscard]] ChatThreadAuthorHeader* defaultMessageHeaderBuilder(const VornElement& element,
                                                                  QWidget* parent = nullptr);

}  // namespace tandrel::chat
