#pragma once

// A decoded sound: interleaved float samples in [-1, 1] with their channel
// count and rate.

#include <cstdint>
#include <vector>

namespace tandrel::audio {

struct PcmSound {
  std::vector<float> samples;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;

  [[nodiscard]] std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

}  // namespace tandrel::audio
