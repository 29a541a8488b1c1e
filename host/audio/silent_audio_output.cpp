/*
 * Stands in for a device by rendering the mix on a timer, at the pace of the clock, and keeping
 * only a frame count and the highest peak.
 */
#include "host/audio/audio_output.h"

#include <algorithm>
#include <cmath>

namespace tandrel::audio {

SilentAudioOutput::SilentAudioOutput(Mixer& mixer, async::Duration period)
    : mixer_(mixer), lastMicros_(async::now().micros()) {
  timer_ = async::Timer::periodic(period, [this] { tick(); });
}

void SilentAudioOutput::tick() {
  const std::int64_t now = async::now().micros();
  const OutputFormat format = mixer_.format();
  // Fractions are carried over, so late or uneven ticks cause no drift: 1 ms at 44100 Hz owes 44.1
  // frames, renders 44 and keeps 0.1.
  owedFrames_ += static_cast<double>(now - lastMicros_) * format.sampleRate / 1e6;
  lastMicros_ = now;
  const auto frames = static_cast<std::size_t>(owedFrames_);
  if (frames == 0) return;
  owedFrames_ -= static_cast<double>(frames);
  scratch_.resize(frames * format.channels);
  mixer_.render(scratch_.data(), frames);
  framesRendered_ += frames;
  for (float v : scratch_) peak_ = std::max(peak_, std::fabs(v));
}

}  // namespace tandrel::audio
