#pragma once

// A send that waits for its recipients to come online, and the failure of
// a send whose wait was cancelled. The waiting send sets the detach
// callback, which removes its participant listener; cancelling settles the
// cancellation once and detaches.

#include "async/future.h"
#include "core/errors.h"

#include <functional>
#include <memory>
#include <string>

namespace tandrel::chat {

class ChatSendCancelledException final : public Error {
public:
  ChatSendCancelledException() : Error("send cancelled") {}
  [[nodiscard]] const char* kind() const noexcept override { return "ChatSendCancelledException"; }
};

class PendingSendWait final {
public:
  explicit PendingSendWait(std::string path) : path_(std::move(path)) {}

  [[nodiscard]] const std::string& path() const { return path_; }
  // Completes when the wait is cancelled.
  [[nodiscard]] async::Future<void> cancellation() const { return cancellation_.future(); }
  [[nodiscard]] bool isCancelled() const { return cancellation_.isCompleted(); }

  void setDetach(std::function<void()> detach) { detach_ = std::move(detach); }
  // Calls the detach callback once, if set.
  void detach() {
    if (auto detach = std::exchange(detach_, {})) detach();
  }
  void cancel() {
    cancellation_.tryComplete();
    detach();
  }

private:
  std::string path_;
  async::Completer<void> cancellation_;
  std::function<void()> detach_;
};

using PendingSendWaitPtr = std::shared_ptr<PendingSendWait>;

}  // namespace tandrel::chat
