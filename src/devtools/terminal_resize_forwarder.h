#pragma once

// Forwards a terminal's size to its session at most once per 16 ms: the
// first change starts a one-shot window on the current clock that later
// changes do not restart; when it ends, the latest size goes out, unless it
// is the size sent last. Destroying the forwarder cancels a pending window.

#include "async/clock.h"

#include <functional>
#include <optional>
#include <utility>

namespace tandrel::devtools {

class ResizeForwarder final {
public:
  static constexpr async::milliseconds kWindow{16};

  using Send = std::function<void(int width, int height)>;
  explicit ResizeForwarder(Send send) : send_(std::move(send)) {}

  void queue(int width, int height);
  [[nodiscard]] bool isPending() const { return timer_.isActive(); }
  [[nodiscard]] std::optional<std::pair<int, int>> lastSent() const { return lastSent_; }

private:
  void flush();

  Send send_;
  std::optional<std::pair<int, int>> pending_;
  std::optional<std::pair<int, int>> lastSent_;
  async::Timer timer_;
};

}  // namespace tandrel::devtools
