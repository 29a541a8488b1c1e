#pragma once

// The room visit's one subscription to the room's developer log stream,
// appending every event to the visit's RoomEventLog. Handed another room
// client (a new connection attempt), it cancels and subscribes on the new
// one, keeping the list.
//
// A failed stream is reported to the application's error reporting (the
// uncaught-error sink, "while listening to developer logs"; not when it
// ended with the room's connection) and shown to the viewers as the log's
// "stream ended" text. Once the room client has
// reconnected after that, it subscribes again after a back-off on the
// current clock: 500 ms, doubling up to 30 s, back to 500 ms once an event
// came through. A stream that ends without error is not asked again.

#include "async/clock.h"
#include "async/stream.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "devtools/room_event_log.h"

#include <cstdint>

namespace tandrel {
class RoomClient;
}

namespace tandrel::devtools {

class RoomDeveloperLogsListener final : public ChangeEmitter {
public:
  static constexpr async::Duration kFirstRetry = std::chrono::milliseconds(500);
  static constexpr async::Duration kLongestRetry = std::chrono::seconds(30);

  explicit RoomDeveloperLogsListener(RoomEventLog& events, RoomClient* room = nullptr);
  ~RoomDeveloperLogsListener() override;
  RoomDeveloperLogsListener(const RoomDeveloperLogsListener&) = delete;
  RoomDeveloperLogsListener& operator=(const RoomDeveloperLogsListener&) = delete;

  // Another client (or none): the old subscription is cancelled.
  void setRoom(RoomClient* room);
  [[nodiscard]] RoomClient* room() const { return room_; }
  [[nodiscard]] RoomEventLog& events() const { return events_; }

  // The events this listener has appended; its listeners are told of each.
  [[nodiscard]] std::int64_t eventVersion() const { return eventVersion_; }
  [[nodiscard]] bool isSubscribed() const { return subscription_.isActive(); }
  // The wait before the next subscription after a failure.
  [[nodiscard]] async::Duration nextRetry() const { return retry_; }

private:
  void subscribe();
  void onFailure(std::exception_ptr error);
  void onReconnected();

  RoomEventLog& events_;
  RoomClient* room_ = nullptr;
  async::StreamSubscription subscription_;
  Subscription roomChanges_;
  async::Timer retryTimer_;
  std::int64_t eventVersion_ = 0;
  async::Duration retry_ = kFirstRetry;
  bool failed_ = false;
};

}  // namespace tandrel::devtools
