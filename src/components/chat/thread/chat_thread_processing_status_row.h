#pragma once

// The busy row at the bottom of a working thread: the spinner (or a Stop
// control around it), the status text on one line and one live figure —
// lines added and removed, else bytes written (above 100), else the seconds
// since the status began (from 1 on). The seconds tick once a second, and
// only while they are the figure shown.

#include "async/clock.h"
#include "components/chat/thread/status_counters.h"
#include "conversation/status/thread_status_slot.h"
#include "core/timestamp.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace tandrel::studio {
class Tooltip;
}

namespace tandrel::chat {

class CyclingProgressIndicator;
class ElidedStatusLabel;

class ChatThreadProcessingStatusRow final : public QWidget {
public:
  using Inputs = ProcessingStatusRowInputs;
  enum class Figure { none, lines, bytes, seconds };

  // `onStop` is what a tap on an enabled Stop does, when the inputs have a
  // stop action.
  explicit ChatThreadProcessingStatusRow(Inputs inputs, std::function<void()> onStop = {},
                                         QWidget* parent = nullptr);
  ~ChatThreadProcessingStatusRow() override;

  void setInputs(Inputs inputs, std::function<void()> onStop = {});

  [[nodiscard]] const Inputs& inputs() const { return inputs_; }
  [[nodiscard]] Figure figure() const { return figure_; }
  [[nodiscard]] bool isTicking() const { return ticker_.isActive(); }
  // The status text as laid out (before eliding).
  [[nodiscard]] QString statusText() const;
  // The Stop control, or null when it is not shown.
  [[nodiscard]] QWidget* stopControl() const;
  [[nodiscard]] CyclingProgressIndicator* spinner() const { return spinner_; }
  [[nodiscard]] StatusValueCounter* secondsCounter() const { return seconds_; }
  [[nodiscard]] StatusValueCounter* bytesCounter() const { return bytes_; }
  [[nodiscard]] StatusValueCounter* addedCounter() const { return added_; }
  [[nodiscard]] StatusValueCounter* removedCounter() const { return removed_; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  class StopControl;

  void rebuild();
  void syncTicker();
  void syncStop();
  void showWithRow(QWidget* part);

  Inputs inputs_;
  std::function<void()> onStop_;
  Figure figure_ = Figure::none;
  QHBoxLayout* leading_;
  QHBoxLayout* text_;
  StopControl* stop_ = nullptr;
  CyclingProgressIndicator* spinner_ = nullptr;
  ElidedStatusLabel* label_;
  ElidedStatusLabel* separator_;
  QPointer<StatusValueCounter> seconds_;
  QPointer<StatusValueCounter> bytes_;
  QPointer<StatusValueCounter> added_;
  QPointer<StatusValueCounter> removed_;
  async::Timer ticker_;
};

}  // namespace tandrel::chat
