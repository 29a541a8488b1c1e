#pragma once

// Audio players (Qt Multimedia), on "tandrel/audio_player":
//   "create" → player id
//   "setSourceUrl" {"playerId", "url"} → null (a file path or an address)
//   "resume" / "pause" / "stop" {"playerId"} → null
//   "seek" {"playerId", "position": ms} → null
//   "setVolume" {"playerId", "volume": 0..1} → null
//   "getDuration" / "getCurrentPosition" {"playerId"} → ms or null
//   "release" {"playerId"} → null
// The plugin calls App with "onStateChanged" {"playerId", "state":
// "playing" | "paused" | "stopped" | "completed"}, "onDurationChanged"
// {"playerId", "duration"} and "onError" {"playerId", "message"}.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <cstdint>
#include <map>
#include <memory>

namespace tandrel::plugins {

class AudioPlayerPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/audio_player";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit AudioPlayerPlugin(engine::BinaryMessenger& messenger);
  ~AudioPlayerPlugin() override;

private:
  struct Player {
    std::unique_ptr<QAudioOutput> output = std::make_unique<QAudioOutput>();
    std::unique_ptr<QMediaPlayer> player = std::make_unique<QMediaPlayer>();
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] QMediaPlayer& playerOf(const Json& args);
  void report(const char* method, Json arguments);

  engine::MethodChannel channel_;
  std::map<std::int64_t, Player> players_;
  std::int64_t nextId_ = 1;
};

}  // namespace tandrel::plugins
