#pragma once

// The reactions of a message or an attachment: a wrapping row of chips (an
// emoji, its number of users, a tooltip naming them) with the add button,
// the add button's popover of the picker's emoji, and the picker dialog the
// narrow layout opens instead. Presses write to the thread document; the
// row is made again from the document when the change comes back.

#include "async/future.h"
#include "components/ui/popover_controller.h"
#include "conversation/elements/reaction_rules.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class Popover;
}

namespace tandrel::chat {

struct ChatThreadRowBuilders;

// Emoji are drawn with the colour emoji fonts, never the surrounding text's.
[[nodiscard]] QFont emojiTextStyle(int pixelSize);

// The local participant's "name", trimmed, when it is a non-blank text.
[[nodiscard]] std::optional<QString> localParticipantName(const RoomClient* room);

using ReactionSelect = std::function<void(const QString& value)>;

// One square borderless button per picker option; the option with the
// selected value's presentation key is highlighted.
[[nodiscard]] QWidget* buildReactionOptionButtons(const ReactionSelect& onSelect,
                                                  const std::optional<QString>& selected, int buttonSize,
                                                  int emojiSize, int spacing, QWidget* parent = nullptr);

// A chip of one group: the emoji and its count.
class ReactionChip final : public QAbstractButton {
public:
  ReactionChip(const ReactionGroup& group, bool narrow, QWidget* parent = nullptr);
  [[nodiscard]] const QString& value() const { return value_; }
  [[nodiscard]] int count() const { return count_; }
  [[nodiscard]] bool isMine() const { return mine_; }
  [[nodiscard]] const QString& tooltipText() const { return tooltip_; }
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString value_;
  int count_;
  bool mine_;
  QString tooltip_;
  QFont emoji_;
  QFont countFont_;
};

// The add-reaction trigger and its popover of options.
class ReactionPickerButton final : public QWidget {
public:
  using TriggerBuilder = std::function<QWidget*(std::function<void()> toggle, QWidget* parent)>;
  struct Params {
    studio::PopoverController* controller = nullptr;  // none: the button's own
    QStringList options = reactionPickerOptions();
    ReactionSelect onSelect;
    std::optional<QString> selected;
    TriggerBuilder trigger;  // none: the add-reaction icon button
  };
  static constexpr int kPopoverWidth = 220;
  static constexpr int kPopoverMaxHeight = 280;

  explicit ReactionPickerButton(Params params, QWidget* parent = nullptr);
  ~ReactionPickerButton() override;

  [[nodiscard]] QWidget* trigger() const { return trigger_; }
  [[nodiscard]] studio::Popover* popover() const { return popover_; }
  [[nodiscard]] studio::PopoverController& controller() { return *controller_; }

private:
  void select(const QString& value);

  Params params_;
  std::unique_ptr<studio::PopoverController> own_;
  studio::PopoverController* controller_;
  QWidget* trigger_ = nullptr;
  studio::Popover* popover_ = nullptr;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

// toggleReaction once the press that asked for it is over (the press may be
// inside the row the change makes anew); a refusal goes to the uncaught sink.
void toggleReactionAfterPress(const VornElementPtr& message, std::optional<QString> localName, QString value,
                              ReactionTarget target, bool removeIfSame);

// The "React" dialog; completes when it closes.
async::Future<void> showReactionPickerDialog(QWidget* context, ReactionSelect onSelect,
                                            std::optional<QString> selected);

// What a reactions row is made from.
struct ReactionRowParams {
  VornElementPtr message;
  bool mine = false;
  ReactionTarget target;
  std::optional<QString> localName;  // as read; trimmed inside
  std::vector<QWidget*> leadingActions;
  bool showAddWhenEmpty = true;
};

// The row, or null when it would show nothing.
[[nodiscard]] QWidget* buildReactionRow(ReactionRowParams params, QWidget* parent = nullptr);

// Fills the feed's reactions row and the bubble's add control of a message.
void installReactionBuilders(ChatThreadRowBuilders& builders);

}  // namespace tandrel::chat
