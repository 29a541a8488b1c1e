#pragma once

// Video players (Qt Multimedia), on "tandrel/video_player". Frames go to the
// engine's texture registry, where App's video views read them.
//   "create" {"uri"} → {"playerId", "textureId"} (a file path or an address)
//   "play" / "pause" {"playerId"} → null
//   "seekTo" {"playerId", "position": ms} → null
//   "setVolume" {"playerId", "volume": 0..1} → null
//   "setLooping" {"playerId", "looping": bool} → null
//   "getPosition" {"playerId"} → ms
//   "dispose" {"playerId"} → null
// The plugin calls App with "onVideoEvent" {"playerId", "event":
// "initialized" (with "duration", "width", "height") | "completed" |
// "bufferingStart" | "bufferingEnd" | "error" (with "message")}.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoSink>

#include <cstdint>
#include <map>
#include <memory>

namespace tandrel::plugins {

class VideoPlayerPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/video_player";

  static void registerWith(engine::PluginRegistrar& registrar);
  VideoPlayerPlugin(engine::BinaryMessenger& messenger, engine::TextureRegistry& textures);
  ~VideoPlayerPlugin() override;

private:
  struct Player {
    std::int64_t textureId = 0;
    bool initialized = false;
    std::unique_ptr<QAudioOutput> output = std::make_unique<QAudioOutput>();
    std::unique_ptr<QVideoSink> sink = std::make_unique<QVideoSink>();
    std::unique_ptr<QMediaPlayer> player = std::make_unique<QMediaPlayer>();
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] Player& playerOf(const Json& args);
  void create(std::int64_t id, Player& entry, const QUrl& source);
  void report(std::int64_t id, Json event);

  engine::MethodChannel channel_;
  engine::TextureRegistry& textures_;
  std::map<std::int64_t, Player> players_;
  std::int64_t nextId_ = 1;
};

}  // namespace tandrel::plugins
