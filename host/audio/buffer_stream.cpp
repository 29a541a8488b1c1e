/*
 * Holds raw PCM in one byte vector with a read offset: append() adds at the back, read() converts
 * whole frames to float and moves the offset, and markEnded() closes the stream to more data. Only
 * the unread bytes, from the offset to the end, count against the capacity.
 */
#include "host/audio/buffer_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandrel::audio {

std::size_t pcmSampleBytes(std::int32_t format) {
  switch (format) {
    case TANDREL_AUDIO_PCM_S16: return 2;
    case TANDREL_AUDIO_PCM_F32: return 4;
    case TANDREL_AUDIO_PCM_S32: return 4;
    case TANDREL_AUDIO_PCM_U8: return 1;
    default: return 0;
  }
}

BufferStream::BufferStream(std::uint32_t sampleRate, std::uint32_t channels, TandrelAudioPcmFormat format,
                           std::uint64_t maxBytes, double bufferingSeconds)
    : sampleRate_(sampleRate),
      channels_(channels),
      format_(format),
      sampleBytes_(pcmSampleBytes(format)),
      frameBytes_(sampleBytes_ * channels),
      maxBytes_(maxBytes),
      bufferingFrames_(static_cast<std::uint64_t>(std::max(0.0, bufferingSeconds) * sampleRate)) {}

TandrelAudioResult BufferStream::append(const std::uint8_t* data, std::size_t size) {
  if (ended_) return TANDREL_AUDIO_STREAM_ENDED;
  // Subtracting avoids an overflowing sum: with 100 bytes allowed and 60 unread, 40 more fit and
  // 41 do not.
  if (size > maxBytes_ || bufferedBytes() > maxBytes_ - size) return TANDREL_AUDIO_BUFFER_FULL;
  // Read bytes are dropped only once they fill half the vector, so an erase moves no more bytes
  // than it removes.
  if (readOffset_ > 0 && readOffset_ >= bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(readOffset_));
    readOffset_ = 0;
  }
  bytes_.insert(bytes_.end(), data, data + size);
  return TANDREL_AUDIO_OK;
}

void BufferStream::markEnded() {
  ended_ = true;
  // With 4-byte frames, 10 unread bytes shrink to 8.
  bytes_.resize(bytes_.size() - bufferedBytes() % frameBytes_);
}

std::uint64_t BufferStream::bufferedFrames() const { return bufferedBytes() / frameBytes_; }

float BufferStream::sampleAt(const std::uint8_t* p) const {
  switch (format_) {
    case TANDREL_AUDIO_PCM_S16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v / 32768.0f;
    }
    case TANDREL_AUDIO_PCM_F32: {
      float v;
      std::memcpy(&v, p, 4);
      // NaN and infinity become silence, so they cannot spread through the mix.
      return std::isfinite(v) ? v : 0.0f;
    }
    case TANDREL_AUDIO_PCM_S32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v / 2147483648.0);
    }
    // The zero level is 128: 0 gives -1.0 and 192 gives 0.5.
    case TANDREL_AUDIO_PCM_U8: return (static_cast<int>(*p) - 128) / 128.0f;
  }
  return 0.0f;
}

std::size_t BufferStream::read(float* out, std::size_t frames) {
  const std::size_t n = std::min<std::size_t>(frames, bufferedFrames());
  const std::uint8_t* p = bytes_.data() + readOffset_;
  for (std::size_t i = 0; i < n * channels_; ++i) out[i] = sampleAt(p + i * sampleBytes_);
  readOffset_ += n * frameBytes_;
  return n;
}

}  // namespace tandrel::audio
