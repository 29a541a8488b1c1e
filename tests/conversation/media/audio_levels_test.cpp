// The level of microphone chunks, the level history and the waveform's bars.

#include "conversation/media/audio_levels.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tandrel::chat {
namespace {

// Writes each sample low byte first, so 16384 (0x4000) becomes 00 40. Going through the unsigned
// type keeps the sign bit of a negative sample from spreading in the shift.
QByteArray samples(const std::vector<std::int16_t>& values) {
  QByteArray out;
  for (const std::int16_t v : values) {
    out.append(char(std::uint16_t(v) & 0xff));
    out.append(char(std::uint16_t(v) >> 8));
  }
  return out;
}

TEST(AudioLevelsTest, LevelIsTheRootMeanSquareOfTheSamples) {
  // Samples count as fractions of 32768. One full sample among four gives the root of 1/4, which
  // is 0.5. A single byte is no whole sample and reads as silence.
  const struct {
    const char* name;
    QByteArray bytes;
    double level;
  } cases[] = {
      {"empty", {}, 0},
      {"one byte", QByteArray(1, '\x7f'), 0},
      {"silence", samples({0, 0, 0, 0}), 0},
      {"all lowest", samples({-32768, -32768, -32768}), 1},
      {"alternating half", samples({16384, -16384, 16384, -16384}), 0.5},
      {"odd byte ignored", samples({16384, -16384}) + QByteArray(1, '\x7f'), 0.5},
      {"one loud of four", samples({-32768, 0, 0, 0}), 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(audioLevelFromPcm16(c.bytes), c.level) << c.name;
}

TEST(AudioLevelsTest, HistoryKeepsTheNewestLevelsTheWaveformCanShow) {
  AudioLevelHistory history;
  EXPECT_EQ(history.capacity(), 16);
  for (int i = 0; i < 30; ++i) history.append(i);
  ASSERT_EQ(history.levels().size(), 16u);
  EXPECT_EQ(history.levels().front(), 14);
  EXPECT_EQ(history.levels().back(), 29);
  // A width of 100 has room for 100 / 4 = 25 levels. Levels 14 to 29 are kept, ten more make 26,
  // and so 14 drops out.
  history.syncCapacity(100);
  EXPECT_EQ(history.capacity(), 25);
  for (int i = 30; i < 40; ++i) history.append(i);
  EXPECT_EQ(history.levels().size(), 25u);
  EXPECT_EQ(history.levels().front(), 15);
  history.syncCapacity(0);  // not laid out yet: the smallest capacity
  EXPECT_EQ(history.capacity(), 16);
  // Shrinking drops the oldest levels at once, leaving 24 to 39.
  EXPECT_EQ(history.levels().front(), 24);
  EXPECT_EQ(AudioLevelHistory::capacityFor(-5), 16);
  EXPECT_EQ(AudioLevelHistory::capacityFor(67.9), 16);
  EXPECT_EQ(AudioLevelHistory::capacityFor(103.9), 25);
}

TEST(AudioLevelsTest, WaveformBars) {
  // 100 wide: 25 bars, gap (100 - 50) / 24; a flat history draws 1-pixel bars.
  const auto flat = audioWaveformBars({}, 100, 32);
  ASSERT_EQ(flat.size(), 25u);
  // The position is a bar's centre: one bar of 2, one gap, then half a bar.
  EXPECT_DOUBLE_EQ(flat[1].x, 50.0 / 24 + 2 + 1);
  for (const auto& bar : flat) EXPECT_EQ(bar, (AudioWaveformBar{bar.x, 1, false}));
  // 32 wide: 16 bars touching each other (no gap), newest rightmost.
  const auto bars = audioWaveformBars({0.25, 0.004, 1.5, 0.01}, 32, 32);
  ASSERT_EQ(bars.size(), 16u);
  EXPECT_DOUBLE_EQ(bars[0].x, 1);
  EXPECT_DOUBLE_EQ(bars[15].x, 31);
  EXPECT_FALSE(bars[11].active);
  EXPECT_EQ(bars[12], (AudioWaveformBar{25, 0.5 * 0.9 * 32, true}));
  EXPECT_EQ(bars[13], (AudioWaveformBar{27, 1, false}));           // 0.004 is quiet
  EXPECT_EQ(bars[14], (AudioWaveformBar{29, 0.9 * 32, true}));     // clamped to 1
  EXPECT_EQ(bars[15], (AudioWaveformBar{31, 4, true}));            // never under 4 pixels
  EXPECT_TRUE(audioWaveformBars({0.5}, 0, 32).empty());
  EXPECT_TRUE(audioWaveformBars({0.5}, 32, -1).empty());
}

}  // namespace
}  // namespace tandrel::chat
