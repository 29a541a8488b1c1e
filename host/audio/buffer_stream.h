#pragma once

// A sound fed with raw PCM while it plays: the bytes not yet played, up to a
// capacity, read out as float frames. A voice waits until the buffering time
// worth of audio is there (or the data has ended) before it sounds.

#include "engine/audio_engine_api.h"

#include <cstdint>
#include <vector>

namespace tandrel::audio {

class BufferStream final {
public:
  BufferStream(std::uint32_t sampleRate, std::uint32_t channels, TandrelAudioPcmFormat format, std::uint64_t maxBytes,
               double bufferingSeconds);

  [[nodiscard]] std::uint32_t sampleRate() const { return sampleRate_; }
  [[nodiscard]] std::uint32_t channels() const { return channels_; }

  // BUFFER_FULL when the bytes would not fit (nothing is added), STREAM_ENDED
  // after the end of data.
  [[nodiscard]] TandrelAudioResult append(const std::uint8_t* data, std::size_t size);
  // The data is complete; a partial frame left over is dropped.
  void markEnded();
  [[nodiscard]] bool ended() const { return ended_; }

  // Whole frames buffered and not yet read.
  [[nodiscard]] std::uint64_t bufferedFrames() const;
  [[nodiscard]] std::uint64_t bufferingFrames() const { return bufferingFrames_; }
  // Ended and fully read.
  [[nodiscard]] bool exhausted() const { return ended_ && bufferedFrames() == 0; }

  // Reads up to `frames` frames as interleaved floats; returns how many.
  std::size_t read(float* out, std::size_t frames);

private:
  [[nodiscard]] std::size_t bufferedBytes() const { return bytes_.size() - readOffset_; }
  [[nodiscard]] float sampleAt(const std::uint8_t* p) const;

  std::uint32_t sampleRate_;
  std::uint32_t channels_;
  TandrelAudioPcmFormat format_;
  std::size_t sampleBytes_;
  std::size_t frameBytes_;
  std::uint64_t maxBytes_;
  std::uint64_t bufferingFrames_;
  std::vector<std::uint8_t> bytes_;
  std::size_t readOffset_ = 0;
  bool ended_ = false;
};

// The size of one sample of `format`, or 0 for an unknown format.
[[nodiscard]] std::size_t pcmSampleBytes(std::int32_t format);

}  // namespace tandrel::audio
