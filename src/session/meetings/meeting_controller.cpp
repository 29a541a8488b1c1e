/*
 * Relays changes of a media room and of its current local participant to the controller's own
 * listeners until disposal silences it. A room change first re-aims the participant subscription,
 * so the controller follows whichever participant the room now holds. Fetching connection details
 * touches neither and only brackets itself with notifications.
 */
#include "session/meetings/meeting_controller.h"

#include "session/room/livekit_client.h"

namespace tandrel::studio {

async::Future<void> MediaRoom::disconnect() {
  // Listeners hear only of a real change; a room already disconnected completes silently.
  if (state_ != MediaConnectionState::disconnected) {
    state_ = MediaConnectionState::disconnected;
    notifyListeners();
  }
  return async::readyFuture();
}

MeetingController::MeetingController(RoomClient& room)
    : room_(room),
      pending_(std::make_unique<PendingLocalMediaState>()),
      mediaRoom_(std::make_unique<MediaRoom>(MediaRoomOptions{})) {
  roomChanges_ = mediaRoom_->addListener([this] { onRoomChanged(); });
  syncObservedLocalParticipant();
}

MeetingController::~MeetingController() {
  dispose();
  lifetime_.end();
}

void MeetingController::syncObservedLocalParticipant() {
  const auto& current = mediaRoom_->localParticipant();
  if (current == observed_) return;
  // The subscription goes first, while observed_ still keeps the old participant alive.
  participantChanges_ = {};
  observed_ = current;
  if (observed_) participantChanges_ = observed_->addListener([this] { onLocalParticipantChanged(); });
}

void MeetingController::onRoomChanged() {
  syncObservedLocalParticipant();
  (void)mediaRoom_->connectionState();
  notifyUnlessDisposed();
}

void MeetingController::onLocalParticipantChanged() {
  (void)mediaRoom_->connectionState();
  notifyUnlessDisposed();
}

void MeetingController::notifyUnlessDisposed() {
  if (!disposed_) notifyListeners();
}

async::Task<void> MeetingController::configure() {
  co_await async::bind(lifetime_);
  notifyUnlessDisposed();
  // The failure is held back so that listeners are notified before the rethrow ends the task.
  std::exception_ptr failure;
  try {
    auto fetching = livekit(room_).getConnectionInfo();
    (void)co_await fetching;
  } catch (...) {
    failure = std::current_exception();
  }
  notifyUnlessDisposed();
  if (failure) std::rethrow_exception(failure);
}

async::Future<void> MeetingController::disconnect() { return mediaRoom_->disconnect(); }

void MeetingController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Only the observation ends here; mediaRoom_ stays, so mediaRoom() remains valid until
  // destruction.
  participantChanges_ = {};
  roomChanges_ = {};
  observed_.reset();
}

}  // namespace tandrel::studio
