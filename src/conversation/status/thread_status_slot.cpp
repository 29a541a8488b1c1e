// The feed's status slot and its linger.

#include "conversation/status/thread_status_slot.h"

#include "conversation/status/thread_status_text.h"

namespace tandrel::chat {

namespace {

QString liveStatusText(const ThreadStatusInputs& inputs) {
  // A missing status and a blank one both read as "Thinking".
  const QString text = inputs.status.value_or(QString()).trimmed();
  return text.isEmpty() ? QStringLiteral("Thinking") : text;
}

}  // namespace

ThreadStatusSlot::ThreadStatusSlot(const ThreadStatusInputs& inputs, async::FrameScheduler& frames)
    : inputs_(inputs) {
  if (!inputs_.showTyping) return;
  remember();
  std::weak_ptr<char> alive = alive_;
  frames.addPostFrameCallback([this, alive] {
    // The callback may run after the slot is gone, so `alive` has to be tested before any member
    // is touched. The inputs are read again because a sync may have changed or already shown the
    // slot by then.
    if (alive.expired() || !inputs_.showTyping || visible_) return;
    setVisible(true);
  });
}

ThreadStatusSlot::~ThreadStatusSlot() = default;

void ThreadStatusSlot::sync(const ThreadStatusInputs& inputs) {
  inputs_ = inputs;
  if (inputs_.showTyping) {
    hideTimer_.cancel();
    // Remembering on each working sync means the linger shows the latest status, not the first.
    remember();
    if (!visible_) setVisible(true);
    return;
  }
  // A running linger is not restarted, so repeated idle syncs cannot prolong it.
  if (!visible_ || hideTimer_.isActive()) return;
  hideTimer_ = async::Timer::singleShot(kStatusSlotLinger, [this] {
    hideTimer_ = {};
    if (!inputs_.showTyping) setVisible(false);
  });
}

void ThreadStatusSlot::remember() {
  // The values are positional and must follow the field order of Remembered.
  remembered_ = Remembered{liveStatusText(inputs_), inputs_.startedAt,  inputs_.mode,
                           inputs_.totalBytes,      inputs_.linesAdded, inputs_.linesRemoved};
}

void ThreadStatusSlot::setVisible(bool visible) {
  if (visible_ == visible) return;
  // Set before notifying, so that listeners read the new visibility.
  visible_ = visible;
  notifyListeners();
}

QString ThreadStatusSlot::displayText() const {
  if (inputs_.showTyping) return liveStatusText(inputs_);
  return remembered_ ? remembered_->text : QStringLiteral("Thinking");
}

ProcessingStatusRowInputs ThreadStatusSlot::rowInputs() const {
  ProcessingStatusRowInputs row;
  row.text = displayText();
  // During the linger all figures come from the remembered status, even if the idle inputs have
  // lost theirs.
  const bool live = inputs_.showTyping || !remembered_;
  row.startedAt = live ? inputs_.startedAt : remembered_->startedAt;
  row.totalBytes = live ? inputs_.totalBytes : remembered_->totalBytes;
  row.linesAdded = live ? inputs_.linesAdded : remembered_->linesAdded;
  row.linesRemoved = live ? inputs_.linesRemoved : remembered_->linesRemoved;
  row.hasStopAction = inputs_.showTyping;
  row.stopVisible = (live ? inputs_.mode : remembered_->mode).has_value();
  // Stop can stay visible in the linger through the remembered mode, but it is enabled only while
  // the agent works and is not already cancelling.
  row.stopEnabled = inputs_.showTyping && !isCancellingThreadStatusText(row.text);
  return row;
}

}  // namespace tandrel::chat
