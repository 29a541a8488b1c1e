/*
 * Drives video and audio playback on the platform over two method channels, and turns the
 * platform's calls back into state changes of the player they name. Each kind has one router from
 * native ids to player objects, which a player joins once its create call has answered. Video play
 * and pause are dropped until the platform reports the video initialized, while audio commands
 * queue until the id is known. A create answer can arrive after its player is gone, so it checks a
 * weak lifetime token before touching the player.
 */
#include "components/file_preview/media_players.h"

#include "async/uncaught.h"
#include "core/errors.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "engine/method_channel.h"
#include "engine/texture_registry.h"

#include <map>

namespace tandrel::studio {
namespace {

constexpr const char* kVideoChannel = "tandrel/video_player";
constexpr const char* kAudioChannel = "tandrel/audio_player";

Logger& mediaLog() {
  static Logger log("tandrel.media_players");
  return log;
}

// Gives nothing for a missing or non-integer id, so the router skips such a call instead of
// failing on it.
std::optional<std::int64_t> playerIdOf(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto found = arguments.find("playerId");
  if (found == arguments.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// The players of one kind by their native id, and the platform's calls to
// App on that kind's channel routed to them.
template <class Player>
class Router final {
public:
  explicit Router(const char* channel) : channel_(channel) {}

  void add(std::int64_t id, Player* player) { players_[id] = player; }
  void remove(std::int64_t id) { players_.erase(id); }
  [[nodiscard]] engine::MethodChannel channel() const { return engine::MethodChannel(channel_); }

  // Sets the handler on the engine App is bound to now (again each time:
  // App may have been bound to another engine since).
  void listen() {
    channel().setMethodCallHandler([this](const engine::MethodCall& call) {
      if (const auto id = playerIdOf(call.arguments)) {
        const auto found = players_.find(*id);
        if (found != players_.end()) deliver(*found->second, call);
      }
      // The platform gets the same null answer whether or not a player took the call, for example
      // when the id was already removed.
      return async::Future<Json>::value(nullptr);
    });
  }

private:
  // Specialized for each kind: a video event is told apart by its payload, while an audio player
  // also needs the method name.
  static void deliver(Player& player, const engine::MethodCall& call);

  const char* channel_;
  // Plain pointers, not owned: players enter themselves here.
  std::map<std::int64_t, Player*> players_;
};

template <>
void Router<VideoPlayer>::deliver(VideoPlayer& player, const engine::MethodCall& call) {
  if (call.method == "onVideoEvent") player.handleEvent(call.arguments);
}
template <>
void Router<AudioPlayer>::deliver(AudioPlayer& player, const engine::MethodCall& call) {
  player.handleEvent(call.method, call.arguments);
}

Router<VideoPlayer>& videoRouter() {
  static Router<VideoPlayer> router(kVideoChannel);
  return router;
}
Router<AudioPlayer>& audioRouter() {
  static Router<AudioPlayer> router(kAudioChannel);
  return router;
}

// For commands whose answer nobody needs: a failure ends in the log and does not reach the player.
// The text behind `what` is kept by pointer until the call ends, so pass a literal.
void ignoreFailure(const async::Future<Json>& call, const char* what) {
  call.catchError([what](std::exception_ptr error) -> Json {
        mediaLog().warning(std::string(what) + " failed: " + describeError(error));
        return nullptr;
      })
      .ignore();
}

}  // namespace

// ---------------------------------------------------------------------------

VideoPlayer::VideoPlayer(QUrl url) : url_(std::move(url)) {}

VideoPlayer::~VideoPlayer() {
  // Ended first, so that a create answer still on its way finds the token expired.
  lifetime_.end();
  frameListeners_.clear();
  if (!playerId_ || !engine::isAppBound()) return;
  videoRouter().remove(*playerId_);
  ignoreFailure(videoRouter().channel().invokeMethod("dispose", {{"playerId", *playerId_}}), "video dispose");
}

// The future completes on the platform's "initialized" event or on a failure, not when create
// answers, which only brings the ids. Call it once: every call sends another create.
async::Future<void> VideoPlayer::initialize() {
  // Without App's engine there is no player; that failure, like every
  // other, arrives on a later turn (a listener may release this player).
  const auto create = [this] {
    if (!engine::isAppBound()) return async::Future<Json>::failed(StateError("No video player"));
    videoRouter().listen();
    return videoRouter().channel().invokeMethod("create", {{"uri", url_.toString().toStdString()}});
  };
  auto created = create();
  created.listen([this, alive = lifetime_.weak()](const async::Future<Json>& done) {
    if (alive.expired()) return;
    async::runGuarded(
        [&] {
          if (done.hasError()) return fail(QString::fromStdString(describeError(done.error())));
          const Json answer = done.get();
          playerId_ = answer.value("playerId", std::int64_t(0));
          textureId_ = answer.value("textureId", std::int64_t(0));
          // Events are matched by id, so none can reach this player before it is added here.
          videoRouter().add(*playerId_, this);
          // Asked again because the answer comes on a later turn, when App may no longer be bound.
          if (engine::isAppBound()) {
            for (auto& listener : pendingFrameListeners_) {
              frameListeners_.push_back(engine::appContext().textures().addFrameListener(*textureId_, listener));
            }
          }
          pendingFrameListeners_.clear();
        },
        "video player create");
  });
  return initializing_.future();
}

void VideoPlayer::play() {
  if (!playerId_ || !initialized_) return;
  // Set without waiting for the platform's answer, so listeners see the change at once.
  playing_ = true;
  ignoreFailure(videoRouter().channel().invokeMethod("play", {{"playerId", *playerId_}}), "video play");
  notifyListeners();
}

void VideoPlayer::pause() {
  if (!playerId_ || !initialized_) return;
  playing_ = false;
  ignoreFailure(videoRouter().channel().invokeMethod("pause", {{"playerId", *playerId_}}), "video pause");
  notifyListeners();
}

double VideoPlayer::aspectRatio() const {
  // An empty size, as before initialization, counts as square and also keeps the height from being
  // a zero divisor. For 1920 by 1080 the cast gives about 1.78, where whole-number division would
  // give 1.
  if (size_.isEmpty()) return 1;
  return double(size_.width()) / size_.height();
}

QImage VideoPlayer::frame() const {
  if (!textureId_ || !engine::isAppBound()) return {};
  return engine::appContext().textures().frame(*textureId_);
}

Subscription VideoPlayer::addFrameListener(std::function<void()> listener) {
  if (textureId_ && engine::isAppBound()) {
    return engine::appContext().textures().addFrameListener(*textureId_, std::move(listener));
  }
  // Before the texture exists: listened to once it does, for the player's life.
  pendingFrameListeners_.push_back(std::move(listener));
  // Dropping this empty subscription ends nothing: the real one is kept in frameListeners_ once
  // the texture exists.
  return {};
}

void VideoPlayer::handleEvent(const Json& event) {
  const std::string kind = event.value("event", std::string());
  if (kind == "initialized") {
    size_ = QSize(int(event.value("width", 0)), int(event.value("height", 0)));
    durationMs_ = event.value("duration", std::int64_t(0));
    initialized_ = true;
    // The event may come again or follow a failure, and the future can be completed only once.
    if (!initializing_.isCompleted()) initializing_.complete();
  } else if (kind == "completed") {
    playing_ = false;
  } else if (kind == "error") {
    // Returns here because fail notifies the listeners itself; falling through would notify them
    // twice.
    return fail(QString::fromStdString(event.value("message", std::string("playback failed"))));
  } else {
    return;
  }
  notifyListeners();
}

void VideoPlayer::fail(const QString& message) {
  error_ = message;
  playing_ = false;
  // An error after initialization finds the future already completed, so it shows only in error_
  // and through the listeners.
  if (!initializing_.isCompleted()) {
    initializing_.completeError(StateError(message.toStdString()));
    initializing_.future().ignore();
  }
  // Comes last, since a listener may release this player and no member may be used after that.
  notifyListeners();
}

// ---------------------------------------------------------------------------

AudioPlayer::AudioPlayer() {
  // With no engine bound at this point create is not sent, so later commands stay in the queue.
  if (!engine::isAppBound()) return;
  audioRouter().listen();
  audioRouter().channel().invokeMethod("create").listen(
      [this, alive = lifetime_.weak()](const async::Future<Json>& done) {
        if (alive.expired() || done.hasError()) {
          if (done.hasError()) mediaLog().warning("audio create failed: " + describeError(done.error()));
          return;
        }
        async::runGuarded(
            [&] {
              const Json id = done.get();
              if (!id.is_number_integer()) return;
              playerId_ = id.get<std::int64_t>();
              audioRouter().add(*playerId_, this);
              // Runs the waiting commands in the order they were made: a setSourceUrl and then a
              // resume before the answer are sent in that order. The id is already set, so a
              // command made from now on goes out directly.
              auto waiting = std::move(waiting_);
              for (auto& call : waiting) call(*playerId_);
            },
            "audio player create");
      });
}

AudioPlayer::~AudioPlayer() {
  lifetime_.end();
  if (!playerId_ || !engine::isAppBound()) return;
  audioRouter().remove(*playerId_);
  ignoreFailure(audioRouter().channel().invokeMethod("release", {{"playerId", *playerId_}}), "audio release");
}

// Runs the call at once when the id is known, otherwise keeps it for the create answer. The id is
// passed in, so the queued commands need no pointer to the player.
void AudioPlayer::whenCreated(std::function<void(std::int64_t id)> call) {
  if (playerId_) return call(*playerId_);
  waiting_.push_back(std::move(call));
}

void AudioPlayer::setSourceUrl(const QUrl& url) {
  // The url is captured by copy because the call may run long after the caller's reference is
  // gone.
  whenCreated([url](std::int64_t id) {
    ignoreFailure(audioRouter().channel().invokeMethod("setSourceUrl", {{"playerId", id}, {"url", url.toString().toStdString()}}),
                  "audio source");
  });
}

void AudioPlayer::resume() {
  whenCreated([](std::int64_t id) {
    ignoreFailure(audioRouter().channel().invokeMethod("resume", {{"playerId", id}}), "audio resume");
  });
}

void AudioPlayer::pause() {
  whenCreated([](std::int64_t id) {
    ignoreFailure(audioRouter().channel().invokeMethod("pause", {{"playerId", id}}), "audio pause");
  });
}

void AudioPlayer::handleEvent(const std::string& method, const Json& arguments) {
  if (method != "onStateChanged") return;
  const std::string state = arguments.value("state", std::string());
  static const std::map<std::string, AudioPlayerState> states{{"playing", AudioPlayerState::playing},
                                                              {"paused", AudioPlayerState::paused},
                                                              {"stopped", AudioPlayerState::stopped},
                                                              {"completed", AudioPlayerState::completed}};
  const auto found = states.find(state);
  // An unknown state name keeps the last state and notifies nobody.
  if (found == states.end()) return;
  // The state follows the platform's report: resume and pause leave it alone, unlike the video
  // player's playing_.
  state_ = found->second;
  notifyListeners();
}

}  // namespace tandrel::studio
