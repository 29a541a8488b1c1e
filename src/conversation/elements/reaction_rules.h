#pragma once

// Reactions to a message or to one of its attachments: one emoji per user
// and target, stored as `reaction` children of the message in the thread
// document, so every participant reads the same rows. Nothing here keeps
// state: every question reads the message element again.

#include "tandrel/documents/document_node.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel::chat {

// What a reaction is about: the message, or the attachment whose `$id` is `attachmentRef`.
struct ReactionTarget {
  enum class Kind { message, attachment };
  Kind kind = Kind::message;
  QString attachmentRef;  // trimmed; empty for the message

  [[nodiscard]] static ReactionTarget message() { return {}; }
  // "attachment" (any case, blanks around) with a non-blank reference; anything else is the message.
  [[nodiscard]] static ReactionTarget requested(const QString& target, const QString& attachmentRef);
  [[nodiscard]] static ReactionTarget attachment(const QString& attachmentRef) {
    return requested(QStringLiteral("attachment"), attachmentRef);
  }
  [[nodiscard]] QString targetText() const {
    return kind == Kind::attachment ? QStringLiteral("attachment") : QStringLiteral("message");
  }
  bool operator==(const ReactionTarget&) const = default;
};

// The text with every U+FE0F, U+FE0E and U+200D removed, then trimmed: two
// emoji with equal keys are the same choice.
[[nodiscard]] QString normalizeEmojiPresentationKey(const QString& text);
// Whether the text is exactly one user-perceived character.
[[nodiscard]] bool isSingleGrapheme(const QString& text);
// The canonical form of a reaction value (the trimmed grapheme, the four
// emoji without their emoji presentation given it), or none for anything
// that is not exactly one grapheme.
[[nodiscard]] std::optional<QString> normalizeReactionValue(const QString& value);
[[nodiscard]] std::optional<QString> normalizeReactionUserName(const QString& name);
[[nodiscard]] std::optional<QString> normalizeReactionAttachmentRef(const QString& reference);

// The stored element's target (blank or missing reference: the message).
[[nodiscard]] ReactionTarget reactionTargetFromElement(const VornElement& reaction);
[[nodiscard]] std::vector<VornElementPtr> reactionElements(const VornElement& message);
[[nodiscard]] std::vector<VornElementPtr> reactionElementsForTarget(const VornElement& message,
                                                                    const ReactionTarget& target);

// The canonical value of the local user's first valid reaction on the target.
[[nodiscard]] std::optional<QString> selectedReactionForTarget(const VornElement& message,
                                                               const std::optional<QString>& localName,
                                                               const ReactionTarget& target);

// The local user's reaction on the target becomes `value`: the user's
// earlier reactions there are deleted and the new one created; picking the
// value the user already has removes it only with `removeIfSame`. Without
// a local user or with an invalid value nothing happens.
void toggleReaction(VornElement& message, const std::optional<QString>& localName, const QString& value,
                    const ReactionTarget& target, bool removeIfSame = false);

// The users of one emoji on one target.
struct ReactionGroup {
  QString value;               // canonical
  QStringList displayNames;    // one per user, as that user last wrote it, in first-seen order
  bool mine = false;           // the local user is among them
};

// What the reactions row of a target shows.
struct ReactionRowModel {
  std::vector<ReactionGroup> groups;  // by value, UTF-16 code units ascending
  std::optional<QString> selected;    // the local user's value
  bool showAdd = false;
  bool hasLocalUser = false;
};
[[nodiscard]] ReactionRowModel reactionRowModel(const VornElement& message, const std::optional<QString>& localName,
                                                const ReactionTarget& target, bool showAddWhenEmpty);

// "No users", up to ten names joined by ", ", or ten and ", and N others".
[[nodiscard]] QString reactionUsersTooltipText(const QStringList& names);

// The picker's 67 emoji, in order.
[[nodiscard]] const QStringList& reactionPickerOptions();

}  // namespace tandrel::chat
