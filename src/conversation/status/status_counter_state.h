#pragma once

// The roll-and-rest behaviour of the status row's counters, apart from their
// painting: a new value starts a 360 ms roll from what is shown to the latest
// value, at most one roll per 860 ms (each roll is followed by a 500 ms rest),
// values that arrive meanwhile are skipped. Timers and the roll's progress go
// through the current clock, so the fake clock drives every step in tests.

#include "async/clock.h"

#include <QEasingCurve>

#include <cstdint>
#include <functional>

namespace tandrel::chat {

inline constexpr async::milliseconds kStatusCounterRoll{360};
inline constexpr async::milliseconds kStatusCounterRest{500};
// How often a rolling counter repaints.
inline constexpr async::milliseconds kStatusCounterFrame{16};

enum class StatusCounterKind { seconds, bytes, signedValue };

// Decimal digits of the truncated magnitude (0 has one).
[[nodiscard]] int statusCounterDigitCount(double value);

// One wheel of a counter: the strip holds the digits of slots `firstSlot` to
// `lastSlot` (slot k shows k mod 10, top to bottom) and is shifted up by
// `shift` cells, one cell visible.
struct StatusCounterWheel {
  int firstSlot = 0;
  int lastSlot = 0;
  double shift = 0;
  [[nodiscard]] static int digitOfSlot(int slot) { return ((slot % 10) + 10) % 10; }
};
[[nodiscard]] StatusCounterWheel statusCounterWheel(double start, double end, double progress, int position,
                                                    int count);

class StatusCounterState final {
public:
  // `onFrame` runs whenever what is shown changes (every roll frame, a roll's
  // start and end).
  StatusCounterState(StatusCounterKind kind, std::int64_t value, std::function<void()> onFrame);
  StatusCounterState(const StatusCounterState&) = delete;
  StatusCounterState& operator=(const StatusCounterState&) = delete;

  void setValue(std::int64_t value);

  [[nodiscard]] std::int64_t displayValue() const { return displayValue_; }
  [[nodiscard]] std::int64_t targetValue() const { return targetValue_; }
  [[nodiscard]] bool isRolling() const { return rolling_; }
  [[nodiscard]] double transitionStart() const { return transitionStart_; }
  [[nodiscard]] double transitionEnd() const { return transitionEnd_; }
  // The eased progress of the running roll (1 at rest).
  [[nodiscard]] double progress() const;
  // What is shown now: the display value at rest, the eased value in a roll.
  [[nodiscard]] double currentAnimatedValue() const;
  // Digits shown: of the display value at rest, the longer of both ends in a roll.
  [[nodiscard]] int digitCount() const;

private:
  void scheduleTransition();
  void startTransition();
  void finishTransition();

  std::function<void()> onFrame_;
  std::int64_t displayValue_;
  std::int64_t targetValue_;
  double transitionStart_;
  double transitionEnd_;
  Timestamp restStartedAt_;
  Timestamp rollStartedAt_;
  bool rolling_ = false;
  QEasingCurve curve_{QEasingCurve::OutCubic};
  async::Timer restTimer_;
  async::Timer endTimer_;
  async::Timer frameTimer_;
};

}  // namespace tandrel::chat
