/*
 * Reads a WAV file from memory into interleaved float samples. It walks the chunks until it
 * reaches the sample data, remembering the format on the way, then checks that the encoding is
 * supported and converts each sample. The conversion relies on that check and does not repeat it.
 */
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"

#include <cstring>
#include <optional>

namespace tandrel::audio {

namespace {

// Little-endian. The top byte is widened to unsigned first, so its shift cannot run into an int's
// sign bit.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

[[noreturn]] void damaged(const char* why) { throw AudioError(TANDREL_AUDIO_DECODE_FAILED, std::string("WAV: ") + why); }

struct Format {
  std::uint16_t encoding = 0;  // 1 integer PCM, 3 float
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bits = 0;
};

Format readFormat(const std::uint8_t* p, std::uint32_t size) {
  if (size < 16) damaged("fmt chunk too short");
  Format f{u16(p), u16(p + 2), u32(p + 4), u16(p + 14)};
  if (f.encoding == 0xFFFE) {
    if (size < 40) damaged("extensible fmt chunk too short");
    f.encoding = u16(p + 24);  // the sub-format GUID starts with the plain code
  }
  return f;
}

// Expects an encoding and bit depth already accepted by the decoder: a float that is not 32 bits
// is read as 64, and the integer default is 32.
float sampleAt(const std::uint8_t* p, const Format& f) {
  if (f.encoding == 3) {
    if (f.bits == 32) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  switch (f.bits) {
    // 8-bit WAV samples are unsigned around 128, so 0 becomes -1 and 192 becomes 0.5.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(u16(p)) / 32768.0f;
    case 24: {
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Extends the sign from bit 23: 0xFFFFFF is 16777215, less 16777216 gives -1.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v / 8388608.0);
    }
    default: return static_cast<float>(static_cast<std::int32_t>(u32(p)) / 2147483648.0);
  }
}

}  // namespace

PcmSound decodeWav(Bytes data) {
  if (data.size() < 12) damaged("too short");
  std::optional<Format> format;
  const std::uint8_t* samples = nullptr;
  std::size_t sampleBytes = 0;
  // Chunks start after the 12-byte RIFF header.
  std::size_t offset = 12;
  while (offset + 8 <= data.size()) {
    const std::uint8_t* header = data.data() + offset;
    const std::uint32_t size = u32(header + 4);
    const std::size_t available = data.size() - offset - 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size > available) damaged("fmt chunk cut short");
      format = readFormat(header + 8, size);
    } else if (std::memcmp(header, "data", 4) == 0) {
      // A recording cut short (or one whose size was never filled in) keeps
      // the samples that are there.
      samples = header + 8;
      sampleBytes = std::min<std::size_t>(size, available);
      // The walk ends here, so the format chunk has to come before the data.
      break;
    }
    if (size > available) break;
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    offset += 8 + std::size_t(size) + (size & 1);
  }
  if (!format) damaged("no fmt chunk");
  if (!samples) damaged("no data chunk");
  const Format& f = *format;
  const bool integer = f.encoding == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool floating = f.encoding == 3 && (f.bits == 32 || f.bits == 64);
  if (!integer && !floating) throw AudioError(TANDREL_AUDIO_UNKNOWN_FORMAT, "WAV: unsupported sample encoding");
  if (f.channels == 0 || f.sampleRate == 0) damaged("no channels or no sample rate");

  const std::size_t bytesPerSample = f.bits / 8;
  const std::size_t frameBytes = bytesPerSample * f.channels;
  // Rounds down, so an incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
  const std::size_t frames = sampleBytes / frameBytes;
  PcmSound sound;
  sound.channels = f.channels;
  sound.sampleRate = f.sampleRate;
  sound.samples.resize(frames * f.channels);
  for (std::size_t i = 0; i < sound.samples.size(); ++i) {
    sound.samples[i] = sampleAt(samples + i * bytesPerSample, f);
  }
  return sound;
}

}  // namespace tandrel::audio
