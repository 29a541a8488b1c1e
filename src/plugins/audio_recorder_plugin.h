#pragma once

// Microphone recording as a PCM stream (Qt Multimedia), on
// "tandrel/audio_recorder":
//   "create" → recorder id
//   "hasPermission" {"recorderId"} → whether there is a microphone (the
//       desktop asks no permission)
//   "startStream" {"recorderId", "config": {"encoder": "pcm16bits",
//       "sampleRate", "numChannels"}} → null; "no_input_device" without a
//       microphone, "unsupported_encoder" for other encoders
//   "stop" {"recorderId"} → null
//   "isRecording" {"recorderId"} → bool
//   "dispose" {"recorderId"} → null
// While recording, the plugin calls App with "onStreamData" {"recorderId",
// "bytes"} for every chunk of 16-bit little-endian PCM, and "onStreamDone"
// {"recorderId"} after the last. The recorder's gain control, echo
// cancellation and noise suppression settings are left to the desktop's
// audio server.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QAudioSource>

#include <cstdint>
#include <map>
#include <memory>

namespace tandrel::plugins {

class AudioRecorderPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/audio_recorder";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit AudioRecorderPlugin(engine::BinaryMessenger& messenger);
  ~AudioRecorderPlugin() override;

private:
  struct Recorder {
    std::unique_ptr<QAudioSource> source;
    QIODevice* input = nullptr;  // owned by the source
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] Recorder& recorderOf(const Json& args);
  void start(std::int64_t id, Recorder& recorder, const Json& config);
  void stop(std::int64_t id, Recorder& recorder);

  engine::MethodChannel channel_;
  std::map<std::int64_t, Recorder> recorders_;
  std::int64_t nextId_ = 1;
};

}  // namespace tandrel::plugins
