/*
 * Turns 16-bit PCM chunks into loudness values, keeps the latest of them and lays them out as
 * bars. History and drawing both take their count from capacityFor, so a history synced to the
 * drawn width fills the bars exactly.
 */
#include "conversation/media/audio_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tandrel::chat {

double audioLevelFromPcm16(QByteArrayView bytes) {
  const qsizetype samples = bytes.size() / 2;
  if (samples == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  double sum = 0;
  for (qsizetype i = 0; i < samples; ++i) {
    // The bytes are joined unsigned, then reinterpreted as signed: 0x00 0x40 is 16384, which
    // scales to 0.5.
    const auto sample = std::int16_t(std::uint16_t(p[2 * i]) | (std::uint16_t(p[2 * i + 1]) << 8));
    const double value = sample / 32768.0;
    sum += value * value;
  }
  return std::clamp(std::sqrt(sum / double(samples)), 0.0, 1.0);
}

int AudioLevelHistory::capacityFor(double width) {
  // The negated test also catches NaN.
  if (!(width > 0)) return kMinimumCapacity;
  return std::max(kMinimumCapacity, int(std::floor(width / 4)));
}

void AudioLevelHistory::syncCapacity(double width) {
  const int capacity = capacityFor(width);
  if (capacity == capacity_) return;
  capacity_ = capacity;
  trim();
}

void AudioLevelHistory::append(double level) {
  levels_.push_back(level);
  trim();
}

void AudioLevelHistory::trim() {
  while (levels_.size() > std::size_t(capacity_)) levels_.pop_front();
}

std::vector<AudioWaveformBar> audioWaveformBars(const std::vector<double>& levels, double width, double height) {
  if (!(width > 0) || !(height > 0)) return {};
  const int n = AudioLevelHistory::capacityFor(width);
  // Spreads the leftover width: 300 pixels give 75 bars and a gap of 150 / 74.
  const double gap = std::max(0.0, (width - 2.0 * n) / (n - 1));
  const auto offset = std::int64_t(levels.size()) - n;
  std::vector<AudioWaveformBar> bars;
  bars.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    // Negative while there are fewer levels than bars, so the missing ones pad the left as
    // silence.
    const std::int64_t at = i + offset;
    const double level = at < 0 ? 0.0 : std::clamp(levels[std::size_t(at)], 0.0, 1.0);
    const bool active = level > 0.005;
    bars.push_back({i * (gap + 2) + 1, active ? std::max(4.0, std::sqrt(level) * 0.9 * height) : 1.0, active});
  }
  return bars;
}

}  // namespace tandrel::chat
