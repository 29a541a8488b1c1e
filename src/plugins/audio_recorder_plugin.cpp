#include "plugins/audio_recorder_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace tandrel::plugins {

void AudioRecorderPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<AudioRecorderPlugin>(registrar.messenger()));
}

AudioRecorderPlugin::AudioRecorderPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

AudioRecorderPlugin::~AudioRecorderPlugin() {
  channel_.setMethodCallHandler({});
  for (auto& [id, recorder] : recorders_) {
    if (recorder.source) recorder.source->stop();
  }
}

AudioRecorderPlugin::Recorder& AudioRecorderPlugin::recorderOf(const Json& args) {
  auto it = recorders_.find(json::reqInt(args, "recorderId"));
  if (it == recorders_.end()) throw engine::PlatformException("unknown_recorder", "No recorder with that id");
  return it->second;
}

void AudioRecorderPlugin::start(std::int64_t id, Recorder& recorder, const Json& config) {
  if (recorder.source) throw engine::PlatformException("already_recording", "The recorder is already recording");
  if (json::optString(config, "encoder").value_or("pcm16bits") != "pcm16bits") {
    throw engine::PlatformException("unsupported_encoder", "Only 16-bit PCM streams can be recorded");
  }
  const std::int64_t rate = json::optInt(config, "sampleRate").value_or(24000);
  const std::int64_t channels = json::optInt(config, "numChannels").value_or(1);
  if (rate < 8000 || rate > 192000 || channels < 1 || channels > 8) {
    throw ArgumentError("config", "Unsupported sample rate or channel count");
  }
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) throw engine::PlatformException("no_input_device", "No microphone is available");
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(rate));
  format.setChannelCount(static_cast<int>(channels));
  format.setSampleFormat(QAudioFormat::Int16);
  recorder.source = std::make_unique<QAudioSource>(device, format);
  recorder.input = recorder.source->start();
  if (!recorder.input) {
    recorder.source.reset();
    throw engine::PlatformException("record_failed", "The microphone could not be opened");
  }
  QObject::connect(recorder.input, &QIODevice::readyRead, recorder.source.get(), [this, id, input = recorder.input] {
    const QByteArray bytes = input->readAll();
    if (bytes.isEmpty()) return;
    channel_
        .invokeMethod("onStreamData",
                      {{"recorderId", id}, {"bytes", Json::binary({bytes.begin(), bytes.end()})}})
        .ignore();
  });
}

void AudioRecorderPlugin::stop(std::int64_t id, Recorder& recorder) {
  if (!recorder.source) return;
  recorder.source->stop();
  recorder.source.reset();
  recorder.input = nullptr;
  channel_.invokeMethod("onStreamDone", {{"recorderId", id}}).ignore();
}

async::Future<Json> AudioRecorderPlugin::handle(const engine::MethodCall& call) {
  const std::string& m = call.method;
  if (m == "create") {
    const std::int64_t id = nextId_++;
    recorders_[id];
    return answer(id);
  }
  const Json& args = argumentMap(call);
  const std::int64_t id = json::reqInt(args, "recorderId");
  if (m == "dispose") {
    if (auto it = recorders_.find(id); it != recorders_.end()) {
      stop(id, it->second);
      recorders_.erase(it);
    }
    return answer();
  }
  Recorder& recorder = recorderOf(args);
  if (m == "hasPermission") return answer(!QMediaDevices::defaultAudioInput().isNull());
  if (m == "isRecording") return answer(recorder.source != nullptr);
  if (m == "startStream") {
    const Json* config = json::optObject(args, "config");
    start(id, recorder, config ? *config : Json::object());
    return answer();
  }
  if (m == "stop") {
    stop(id, recorder);
    return answer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
