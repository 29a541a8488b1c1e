#pragma once

// App's end of the native media players: a video player on
// "tandrel/video_player" (frames through the engine's texture registry) and
// an audio player on "tandrel/audio_player". Each object is one native
// player; it notifies its listeners whenever what it reports changes, and
// releases the native player when it goes. Events from the platform reach
// the player they name; events for players gone are dropped.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "core/subscription.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace tandrel::studio {

class VideoPlayer final : public ChangeEmitter {
public:
  explicit VideoPlayer(QUrl url);
  ~VideoPlayer() override;

  // Creates the native player and completes once it has read the video's
  // size (fails when the platform reports an error first).
  [[nodiscard]] async::Future<void> initialize();
  void play();
  void pause();

  [[nodiscard]] const QUrl& url() const { return url_; }
  // The native player exists (its events reach this object from now on).
  [[nodiscard]] bool isCreated() const { return playerId_.has_value(); }
  [[nodiscard]] bool isInitialized() const { return initialized_; }
  [[nodiscard]] bool isPlaying() const { return playing_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] QSize videoSize() const { return size_; }
  [[nodiscard]] std::int64_t durationMs() const { return durationMs_; }
  // Width over height (1 before the size is known).
  [[nodiscard]] double aspectRatio() const;
  // The latest frame (null before the first).
  [[nodiscard]] QImage frame() const;
  // Called after every new frame, until the subscription goes.
  [[nodiscard]] Subscription addFrameListener(std::function<void()> listener);

  // One "onVideoEvent" of the platform for this player.
  void handleEvent(const Json& event);

private:
  void fail(const QString& message);

  QUrl url_;
  std::optional<std::int64_t> playerId_;
  std::optional<std::int64_t> textureId_;
  bool initialized_ = false;
  bool playing_ = false;
  std::optional<QString> error_;
  QSize size_;
  std::int64_t durationMs_ = 0;
  async::Completer<void> initializing_;
  std::vector<std::function<void()>> pendingFrameListeners_;
  std::vector<Subscription> frameListeners_;
  async::Lifetime lifetime_;
};

enum class AudioPlayerState { stopped, playing, paused, completed };

class AudioPlayer final : public ChangeEmitter {
public:
  AudioPlayer();
  ~AudioPlayer() override;

  // Sets the source; a failure is not reported (the player stays as it is).
  void setSourceUrl(const QUrl& url);
  void resume();
  void pause();

  // None before the platform's first state.
  [[nodiscard]] const std::optional<AudioPlayerState>& state() const { return state_; }
  // One call of the platform for this player ("onStateChanged", ...).
  void handleEvent(const std::string& method, const Json& arguments);

private:
  // Runs `call` once the native player exists.
  void whenCreated(std::function<void(std::int64_t id)> call);

  std::optional<std::int64_t> playerId_;
  std::vector<std::function<void(std::int64_t)>> waiting_;
  std::optional<AudioPlayerState> state_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
