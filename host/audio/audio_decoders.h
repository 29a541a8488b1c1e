#pragma once

// Whole-sound decoders. Each takes the encoded bytes and gives the decoded
// sound or throws AudioError (DECODE_FAILED for damaged data). `decodeAudio`
// recognises the format by its signature (UNKNOWN_FORMAT otherwise).

#include "host/audio/pcm_sound.h"

#include <cstdint>
#include <span>

namespace tandrel::audio {

using Bytes = std::span<const std::uint8_t>;

[[nodiscard]] PcmSound decodeAudio(Bytes data);

// FLAC, native or in Ogg.
[[nodiscard]] PcmSound decodeFlac(Bytes data, bool inOgg = false);
// Ogg Vorbis with stb_vorbis, falling back to libvorbis for streams that
// stb_vorbis does not support (floor 0, chained streams).
[[nodiscard]] PcmSound decodeVorbis(Bytes data);
[[nodiscard]] PcmSound decodeVorbisWithStb(Bytes data);
[[nodiscard]] PcmSound decodeVorbisWithLibvorbis(Bytes data);
// Ogg Opus, at 48 000 Hz.
[[nodiscard]] PcmSound decodeOpus(Bytes data);
// RIFF WAVE: integer PCM of 8, 16, 24 or 32 bits, float of 32 or 64 bits,
// plain or extensible.
[[nodiscard]] PcmSound decodeWav(Bytes data);

}  // namespace tandrel::audio
