/*
 * queue() overwrites a single pending size, and flush() clears the timer before sending, so a
 * queue() made from inside send_ can start a new window.
 */
#include "devtools/terminal_resize_forwarder.h"

namespace tandrel::devtools {

void ResizeForwarder::queue(int width, int height) {
  const std::pair<int, int> size{width, height};
  // pending_ outlives the flush, so repeating the size just sent arms no timer.
  if (pending_ == size) return;
  pending_ = size;
  if (!timer_.isActive()) timer_ = async::Timer::singleShot(kWindow, [this] { flush(); });
}

void ResizeForwarder::flush() {
  timer_ = {};
  if (!pending_ || pending_ == lastSent_) return;
  lastSent_ = pending_;
  if (send_) send_(pending_->first, pending_->second);
}

}  // namespace tandrel::devtools
