#pragma once

// Microphone recording as a PCM stream (GStreamer), on
// "tandrel/audio_recorder":
//   "create" → recorder id
//   "hasPermission" {"recorderId"} → whether there is a microphone (the
//       desktop asks no permission)
//   "startStream" {"recorderId", "config": {"encoder": "pcm16bits",
//       "sampleRate", "numChannels", "autoGain", "echoCancel",
//       "noiseSuppress"}} → null; "no_input_device" without a microphone,
//       "unsupported_encoder" for other encoders, "record_failed" when the
//       capture cannot start
//   "stop" {"recorderId"} → null
//   "isRecording" {"recorderId"} → bool
//   "dispose" {"recorderId"} → null
// While recording, the plugin calls App with "onStreamData" {"recorderId",
// "bytes"} for every chunk of 16-bit little-endian PCM, and "onStreamDone"
// {"recorderId"} after the last (also when the source ends by itself). A
// capture that fails while recording ends with "onStreamError"
// {"recorderId", "message"} instead.
//
// Gain control and noise suppression run in the capture (GStreamer's WebRTC
// audio processing, at 48 kHz, before the conversion to the asked format).
// Echo cancellation needs the far end's signal, which the playback engine
// does not route through GStreamer: it stays with the desktop's audio server.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tandrel::plugins {

class AudioRecorderPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/audio_recorder";

  struct Options {
    // The GStreamer source that is recorded, such as
    // "audiotestsrc is-live=true" on machines without a microphone; empty:
    // the default input device (refused when there is none).
    std::string audioSource;
  };

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit AudioRecorderPlugin(engine::BinaryMessenger& messenger, Options options = {});
  ~AudioRecorderPlugin() override;

  // The capture's description for `config` (what "startStream" runs).
  [[nodiscard]] std::string pipelineDescription(const Json& config) const;

  struct Capture;

  // From the captures' threads, on the event loop.
  void deliver(std::int64_t id, std::uint64_t session, QByteArray bytes);
  void finish(std::int64_t id, std::uint64_t session, const std::string* error);

private:
  struct Recorder {
    std::unique_ptr<Capture> capture;
    std::uint64_t session = 0;
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] Recorder& recorderOf(const Json& args);
  void start(std::int64_t id, Recorder& recorder, const Json& config);
  void stop(std::int64_t id, Recorder& recorder, bool announce);

  engine::MethodChannel channel_;
  Options options_;
  std::map<std::int64_t, Recorder> recorders_;
  std::int64_t nextId_ = 1;
  std::uint64_t nextSession_ = 1;
  // The context of what the captures' threads post to the loop; the
  // destructor stops every capture (and so those threads) first.
  std::unique_ptr<QObject> loop_ = std::make_unique<QObject>();
};

}  // namespace tandrel::plugins
