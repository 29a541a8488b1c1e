#pragma once

// Where the mix goes. The device output pulls it through Qt Multimedia's
// audio sink on the event loop's thread; the silent output pulls it at the
// same pace on a timer and discards it, for machines without an audio device
// (headless, CI) and for a device that fails while playing.

#include "async/clock.h"
#include "host/audio/mixer.h"

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::audio {

class AudioOutput {
public:
  virtual ~AudioOutput() = default;
  [[nodiscard]] virtual OutputFormat format() const = 0;
  [[nodiscard]] virtual bool isSilent() const = 0;
};

class SilentAudioOutput final : public AudioOutput {
public:
  // Renders every `period` (on the current clock) the frames due since the
  // last time.
  SilentAudioOutput(Mixer& mixer, async::Duration period = std::chrono::milliseconds(20));

  [[nodiscard]] OutputFormat format() const override { return mixer_.format(); }
  [[nodiscard]] bool isSilent() const override { return true; }

  // What the sink has taken so far: frames, and the loudest sample.
  [[nodiscard]] std::uint64_t framesRendered() const { return framesRendered_; }
  [[nodiscard]] float peak() const { return peak_; }

private:
  void tick();

  Mixer& mixer_;
  async::Timer timer_;
  std::int64_t lastMicros_;
  double owedFrames_ = 0;
  std::vector<float> scratch_;
  std::uint64_t framesRendered_ = 0;
  float peak_ = 0;
};

// Opens the default audio device for `mixer` (which must already have the
// format chosen by `deviceFormat`); null when that fails. `onFailure` runs
// (on a later turn) when the device stops with an error while playing.
[[nodiscard]] std::unique_ptr<AudioOutput> openDeviceOutput(Mixer& mixer, std::uint32_t bufferFrames,
                                                            std::function<void()> onFailure);

// The format the default device would play the mix in, given the wishes (0
// for the device's choice); none when there is no output device.
[[nodiscard]] std::optional<OutputFormat> deviceFormat(std::uint32_t sampleRate, std::uint32_t channels);

}  // namespace tandrel::audio
