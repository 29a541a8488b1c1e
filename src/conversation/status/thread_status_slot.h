#pragma once

// The feed's status slot: whether the processing status row is shown, and
// with what. It shows while the agent works, remembers the last status, and
// lingers 500 ms after the agent stops (showing what it remembered, Stop
// disabled), so that a status that comes straight back keeps the row without
// a break. The feed owns one for as long as it is shown.

#include "async/clock.h"
#include "async/frame_scheduler.h"
#include "core/change_emitter.h"
#include "core/timestamp.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tandrel::chat {

inline constexpr async::milliseconds kStatusSlotLinger{500};

// What the feed is given about the thread's status.
struct ThreadStatusInputs {
  bool showTyping = false;
  std::optional<QString> status;
  std::optional<Timestamp> startedAt;
  std::optional<QString> mode;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;
};

// What the processing status row is built with (the status slot's rule, or
// a view's own status).
struct ProcessingStatusRowInputs {
  QString text;
  std::optional<Timestamp> startedAt;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> linesAdded;
  std::optional<std::int64_t> linesRemoved;
  bool hasStopAction = false;  // the feed's cancel, while the agent works
  bool stopVisible = false;
  bool stopEnabled = false;
};

class ThreadStatusSlot final : public ChangeEmitter {
public:
  // The feed is being shown with `inputs`; the slot appears after its first
  // frame when the agent still works then.
  explicit ThreadStatusSlot(const ThreadStatusInputs& inputs,
                            async::FrameScheduler& frames = async::FrameScheduler::instance());
  ~ThreadStatusSlot() override;

  // The feed's inputs changed. Notifies when visibility changes.
  void sync(const ThreadStatusInputs& inputs);

  [[nodiscard]] bool isVisible() const { return visible_; }
  [[nodiscard]] bool isLingering() const { return hideTimer_.isActive(); }
  [[nodiscard]] QString displayText() const;
  [[nodiscard]] ProcessingStatusRowInputs rowInputs() const;

private:
  struct Remembered {
    QString text;
    std::optional<Timestamp> startedAt;
    std::optional<QString> mode;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> linesAdded;
    std::optional<std::int64_t> linesRemoved;
  };

  void remember();
  void setVisible(bool visible);

  ThreadStatusInputs inputs_;
  std::optional<Remembered> remembered_;
  bool visible_ = false;
  async::Timer hideTimer_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
