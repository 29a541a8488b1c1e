/*
 * Decodes a whole Ogg Opus stream from memory with opusfile, chunk by chunk, into one interleaved
 * float sound at 48 kHz.
 */
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"

#include <opusfile.h>

#include <memory>

namespace tandrel::audio {

namespace {

struct OpusCloser {
  void operator()(OggOpusFile* f) const { op_free(f); }
};

[[noreturn]] void damaged() { throw AudioError(TANDREL_AUDIO_DECODE_FAILED, "opusfile: damaged Opus stream"); }

}  // namespace

PcmSound decodeOpus(Bytes data) {
  int error = 0;
  std::unique_ptr<OggOpusFile, OpusCloser> file(op_open_memory(data.data(), data.size(), &error));
  if (!file) damaged();
  // Chained streams may change their channel count; they are read as stereo.
  const bool chained = op_link_count(file.get()) > 1;
  const int channels = chained ? 2 : op_channel_count(file.get(), -1);
  if (channels <= 0) damaged();
  PcmSound sound;
  sound.channels = static_cast<std::uint32_t>(channels);
  sound.sampleRate = 48000;  // Opus always decodes at 48 kHz
  constexpr int kChunkFrames = 5760;  // 120 ms, the longest Opus packet
  // The read calls take the size in floats over all channels but return frames per channel: a
  // stereo chunk holds 11520 floats for 5760 frames.
  std::vector<float> chunk(std::size_t(kChunkFrames) * sound.channels);
  while (true) {
    const int size = static_cast<int>(chunk.size());
    const int frames = chained ? op_read_float_stereo(file.get(), chunk.data(), size)
                               : op_read_float(file.get(), chunk.data(), size, nullptr);
    if (frames == 0) break;
    // A hole marks missing data and decoding can go on after it. Other negative results discard
    // the whole sound, while zero is the normal end.
    if (frames == OP_HOLE) continue;
    if (frames < 0) damaged();
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(frames) * channels);
  }
  return sound;
}

}  // namespace tandrel::audio
