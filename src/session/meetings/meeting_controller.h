#pragma once

// The meeting controller of a room page: it holds the room's media room,
// configured with the capture and publishing settings below, and asks the
// room for the media connection details (`configure`). Nothing connects the
// media room: it stays in its first, disconnected state, and the details are
// fetched but not kept.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/subscription.h"

#include <memory>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

struct VideoCaptureSettings {
  int width = 0;
  int height = 0;
  int maxFramerate = 0;
  int maxBitrate = 0;  // bit/s
};

// The media room's options, as data.
struct MediaRoomOptions {
  VideoCaptureSettings camera{1280, 720, 30, 1'700'000};
  bool frontCamera = true;
  bool autoFocus = true;
  bool autoExposure = true;
  VideoCaptureSettings screenShare{1920, 1080, 15, 2'500'000};
  std::string videoCodec = "vp8";
  bool simulcast = true;
  std::string backupVideoCodec = "vp8";
  bool audioDtx = true;
  bool audioRed = true;
  int audioBitrate = 48'000;
  bool preConnectAudioBuffer = false;
};

enum class MediaConnectionState { disconnected, connecting, connected, reconnecting };

// A participant of the media room, with change notifications.
class MediaParticipant final : public ChangeEmitter {};

// The media room: options, connection state and local participant, with
// change notifications. No part of the application connects it.
class MediaRoom final : public ChangeEmitter {
public:
  explicit MediaRoom(MediaRoomOptions options) : options_(std::move(options)) {}

  [[nodiscard]] const MediaRoomOptions& options() const { return options_; }
  [[nodiscard]] MediaConnectionState connectionState() const { return state_; }
  [[nodiscard]] const std::shared_ptr<MediaParticipant>& localParticipant() const { return localParticipant_; }
  // Completes once the room is disconnected.
  [[nodiscard]] async::Future<void> disconnect();

private:
  MediaRoomOptions options_;
  MediaConnectionState state_ = MediaConnectionState::disconnected;
  std::shared_ptr<MediaParticipant> localParticipant_;
};

// Six flags of local media the user has asked for; all false, and nothing
// reads or changes them yet.
class PendingLocalMediaState final : public ChangeEmitter {
public:
  bool microphone = false;
  bool camera = false;
  bool screenShare = false;
  bool microphoneChanging = false;
  bool cameraChanging = false;
  bool screenShareChanging = false;
};

class MeetingController final : public ChangeEmitter {
public:
  explicit MeetingController(RoomClient& room);
  ~MeetingController() override;
  MeetingController(const MeetingController&) = delete;
  MeetingController& operator=(const MeetingController&) = delete;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] MediaRoom& mediaRoom() const { return *mediaRoom_; }
  [[nodiscard]] PendingLocalMediaState& pendingLocalMediaState() const { return *pending_; }

  // Notifies, asks for the media connection details, notifies again whatever
  // came of it and passes a failure on. Once disposed, nobody is notified.
  [[nodiscard]] async::Task<void> configure();
  // Disconnects the media room.
  [[nodiscard]] async::Future<void> disconnect();
  // Stops observing and releases the pending state; twice does nothing.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return disposed_; }

private:
  void syncObservedLocalParticipant();
  void onRoomChanged();
  void onLocalParticipantChanged();
  void notifyUnlessDisposed();

  RoomClient& room_;
  std::unique_ptr<PendingLocalMediaState> pending_;
  std::unique_ptr<MediaRoom> mediaRoom_;
  Subscription roomChanges_;
  std::shared_ptr<MediaParticipant> observed_;
  Subscription participantChanges_;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
