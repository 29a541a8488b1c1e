#pragma once

// What the recorder box draws from the microphone: the loudness of a PCM
// chunk, the recent levels sized to the waveform, and the waveform's bars.

#include <QByteArrayView>

#include <deque>
#include <vector>

namespace tandrel::chat {

// Root mean square of little-endian signed 16-bit samples, 0 to 1; fewer than
// 2 bytes give 0 and a trailing odd byte is ignored.
[[nodiscard]] double audioLevelFromPcm16(QByteArrayView bytes);

// The most recent levels, newest last, never more than the waveform has bars.
class AudioLevelHistory final {
public:
  static constexpr int kMinimumCapacity = 16;

  // The capacity for a waveform `width` pixels wide (one bar per 4 pixels).
  [[nodiscard]] static int capacityFor(double width);

  void syncCapacity(double width);
  void append(double level);
  void clear() { levels_.clear(); }
  [[nodiscard]] int capacity() const { return capacity_; }
  [[nodiscard]] std::vector<double> levels() const { return {levels_.begin(), levels_.end()}; }

private:
  void trim();

  std::deque<double> levels_;
  int capacity_ = kMinimumCapacity;
};

struct AudioWaveformBar {
  double x = 0;       // centre of the 2-pixel line
  double height = 0;  // length of the line, centred vertically
  bool active = false;
  bool operator==(const AudioWaveformBar&) const = default;
};

// The bars of a waveform `width` × `height` over `levels` (newest rightmost);
// none when either side is not positive.
[[nodiscard]] std::vector<AudioWaveformBar> audioWaveformBars(const std::vector<double>& levels, double width,
                                                              double height);

}  // namespace tandrel::chat
