#pragma once

// The audio playback engine behind the exported C functions: the sounds
// (decoded, or buffer streams fed with PCM), the mixer and its output, and
// the events reported to the registered callback. One instance serves the
// process (`instance()`); tests make their own with a chosen output.

#include "engine/audio_engine_api.h"
#include "host/audio/audio_output.h"
#include "host/audio/mixer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace tandrel::audio {

class AudioEngine final {
public:
  // Builds the output for a mixer: the device's, the silent one, or a test's.
  using OutputFactory = std::function<std::unique_ptr<AudioOutput>(Mixer& mixer)>;

  AudioEngine();
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // The process's engine; it shuts down when the application object goes.
  [[nodiscard]] static AudioEngine& instance();

  void setEventCallback(TandrelAudioEventCallback callback, void* userData);

  // The default device in the format asked for, else the silent sink.
  TandrelAudioResult init(std::uint32_t sampleRate, std::uint32_t bufferFrames, std::uint32_t channels);
  // A mixer in `format` playing into what `factory` makes of it.
  TandrelAudioResult init(OutputFormat format, const OutputFactory& factory);
  [[nodiscard]] bool isInitialized() const { return mixer_ != nullptr; }
  void deinit();
  // The output now in use (null before init).
  [[nodiscard]] AudioOutput* output() const { return output_.get(); }

  TandrelAudioResult loadFile(const char* path, std::uint32_t* sound);
  TandrelAudioResult loadMemory(std::span<const std::uint8_t> data, std::uint32_t* sound);
  TandrelAudioResult createBufferStream(std::uint32_t sampleRate, std::uint32_t channels, std::int32_t format,
                                        std::uint64_t maxBytes, double bufferingSeconds, std::uint32_t* sound);
  TandrelAudioResult addStreamData(std::uint32_t sound, std::span<const std::uint8_t> data);
  TandrelAudioResult setDataEnded(std::uint32_t sound);
  TandrelAudioResult play(std::uint32_t sound, float volume, std::uint32_t* handle);
  TandrelAudioResult stop(std::uint32_t handle);
  [[nodiscard]] bool isValidVoiceHandle(std::uint32_t handle) const;
  TandrelAudioResult disposeSound(std::uint32_t sound);

private:
  struct Sound {
    std::shared_ptr<const PcmSound> pcm;
    std::shared_ptr<BufferStream> stream;
  };

  TandrelAudioResult store(PcmSound pcm, std::uint32_t* sound);
  [[nodiscard]] BufferStream* streamOf(std::uint32_t sound) const;
  void post(TandrelAudioEvent event, std::uint32_t sound, std::uint32_t handle);
  void fallBackToSilence();

  TandrelAudioEventCallback callback_ = nullptr;
  void* userData_ = nullptr;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<AudioOutput> output_;
  std::map<std::uint32_t, Sound> sounds_;
  std::uint32_t nextSound_ = 1;
  std::uint32_t nextHandle_ = 1;
  QObject events_;  // context of queued event deliveries
};

// Reads a whole file into memory; FILE_NOT_FOUND when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> readWholeFile(const char* path);

}  // namespace tandrel::audio
