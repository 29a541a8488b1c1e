#pragma once

// The voices that play and their mix: each voice reads its sound (decoded,
// or a buffer stream), converts rate and channels to the output's with linear
// interpolation, and is added in at its volume. Voices that end are removed
// and reported.

#include "host/audio/buffer_stream.h"
#include "host/audio/pcm_sound.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::audio {

struct OutputFormat {
  std::uint32_t sampleRate = 48000;
  std::uint32_t channels = 2;
};

class Voice final {
public:
  Voice(std::uint32_t handle, std::uint32_t sound, std::shared_ptr<const PcmSound> pcm, float volume);
  Voice(std::uint32_t handle, std::uint32_t sound, std::shared_ptr<BufferStream> stream, float volume);

  [[nodiscard]] std::uint32_t handle() const { return handle_; }
  [[nodiscard]] std::uint32_t sound() const { return sound_; }

  // Adds up to `frames` output frames into `out`; false once the voice has
  // played everything it will ever get.
  bool mixInto(float* out, std::size_t frames, const OutputFormat& format);

private:
  [[nodiscard]] std::uint32_t sourceChannels() const;
  [[nodiscard]] std::uint32_t sourceRate() const;
  [[nodiscard]] bool sourceExhausted() const;
  [[nodiscard]] std::size_t localFrames() const { return local_.size() / sourceChannels(); }
  void fill(std::size_t frames);
  void consume();

  std::uint32_t handle_;
  std::uint32_t sound_;
  std::shared_ptr<const PcmSound> pcm_;
  std::shared_ptr<BufferStream> stream_;
  float volume_;
  std::uint64_t cursor_ = 0;  // next frame of pcm_ to take
  std::vector<float> local_;  // source frames taken, not yet passed
  double position_ = 0;       // in local_ frames
  bool buffering_ = true;     // streams: waiting for enough data
};

class Mixer final {
public:
  using VoiceEndedHandler = std::function<void(std::uint32_t handle, std::uint32_t sound)>;

  explicit Mixer(OutputFormat format) : format_(format) {}

  [[nodiscard]] const OutputFormat& format() const { return format_; }
  void setVoiceEndedHandler(VoiceEndedHandler handler) { onEnded_ = std::move(handler); }

  void add(Voice voice) { voices_.push_back(std::move(voice)); }
  // Removes the voice and gives its sound; none when there is no such voice.
  std::optional<std::uint32_t> remove(std::uint32_t handle);
  // Removes every voice of the sound; returns their handles.
  std::vector<std::uint32_t> removeSound(std::uint32_t sound);
  std::vector<Voice> takeAll();
  [[nodiscard]] bool contains(std::uint32_t handle) const;
  [[nodiscard]] bool playsSound(std::uint32_t sound) const;

  // Fills `out` with `frames` interleaved output frames.
  void render(float* out, std::size_t frames);

private:
  OutputFormat format_;
  std::vector<Voice> voices_;
  VoiceEndedHandler onEnded_;
};

}  // namespace tandrel::audio
