/*
 * Feeds a room's developer log stream into the event log and resubscribes after the stream fails.
 * Switching rooms drops the old subscription, timer and room listener before the new ones start. A
 * failure only marks the stream ended; the next "reconnected" status schedules a retry, whose
 * delay doubles up to a limit until an event arrives.
 */
#include "devtools/room_developer_logs_listener.h"

#include "async/uncaught.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/developer_client.h"

#include <algorithm>

namespace tandrel::devtools {

RoomDeveloperLogsListener::RoomDeveloperLogsListener(RoomEventLog& events, RoomClient* room) : events_(events) {
  setRoom(room);
}

RoomDeveloperLogsListener::~RoomDeveloperLogsListener() {
  subscription_.cancel();
  retryTimer_.cancel();
}

void RoomDeveloperLogsListener::setRoom(RoomClient* room) {
  // Null passes even when repeated, so the constructor's call without a room still clears the
  // ended mark.
  if (room == room_ && room) return;
  subscription_.cancel();
  retryTimer_.cancel();
  roomChanges_ = {};
  room_ = room;
  failed_ = false;
  retry_ = kFirstRetry;
  events_.setStreamEnded(std::nullopt);
  if (!room_) return;
  roomChanges_ = room_->listen([this](const RoomEventPtr& event) {
    const auto* status = dynamic_cast<const RoomStatusEvent*>(event.get());
    if (status && status->status() == "reconnected") onReconnected();
  });
  subscribe();
}

void RoomDeveloperLogsListener::subscribe() {
  failed_ = false;
  subscription_ = room_->developer().logs().listen(
      [this](const RoomLogEventPtr& event) {
        // An event shows the stream works, so a later failure starts from the first delay.
        retry_ = kFirstRetry;
        events_.append(event);
        ++eventVersion_;
        notifyListeners();
      },
      [this](std::exception_ptr error) { onFailure(error); });
}

void RoomDeveloperLogsListener::onFailure(std::exception_ptr error) {
  // A stream that ends with the room's connection is no fault to report:
  // the viewers say it ended, and the reconnection subscribes again.
  if (!room_ || room_->isConnected()) async::reportUncaught(error, "while listening to developer logs");
  failed_ = true;
  events_.setStreamEnded(QString::fromStdString(describeError(error)));
}

void RoomDeveloperLogsListener::onReconnected() {
  if (!failed_ || !room_ || retryTimer_.isActive()) return;
  retryTimer_ = async::Timer::singleShot(retry_, [this] {
    // If the connection dropped during the wait, failed_ stays true and the delay undoubled, so
    // the next reconnection can schedule again.
    if (!room_ || !room_->isConnected()) return;
    retry_ = std::min(retry_ * 2, kLongestRetry);
    events_.setStreamEnded(std::nullopt);
    subscribe();
  });
}

}  // namespace tandrel::devtools
