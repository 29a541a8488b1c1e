/*
 * Picks a decoder from the signature at the start of the data. An Ogg container needs a second
 * look inside its first page, since it may hold Vorbis, Opus or FLAC.
 */
#include "host/audio/audio_decoders.h"

#include "host/audio/audio_error.h"

#include <cstring>

namespace tandrel::audio {

namespace {

bool startsWith(Bytes data, std::size_t offset, const char* mark) {
  const std::size_t n = std::strlen(mark);
  // The size test comes first, so short data gives false and is not read past its end.
  return data.size() >= offset + n && std::memcmp(data.data() + offset, mark, n) == 0;
}

enum class OggCodec { unknown, vorbis, opus, flac };

// The codec of an Ogg stream, from the first packet of its first page.
OggCodec oggCodec(Bytes data) {
  if (data.size() < 27) return OggCodec::unknown;
  const std::size_t segments = data[26];
  // The page header is 27 bytes plus one length byte per segment: with one segment, the packet
  // starts at byte 28.
  const std::size_t packet = 27 + segments;
  if (startsWith(data, packet, "\x01vorbis")) return OggCodec::vorbis;
  if (startsWith(data, packet, "OpusHead")) return OggCodec::opus;
  if (startsWith(data, packet, "\x7F" "FLAC")) return OggCodec::flac;
  return OggCodec::unknown;
}

}  // namespace

PcmSound decodeAudio(Bytes data) {
  if (startsWith(data, 0, "fLaC")) return decodeFlac(data);
  if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "WAVE")) return decodeWav(data);
  if (startsWith(data, 0, "OggS")) {
    switch (oggCodec(data)) {
      case OggCodec::vorbis: return decodeVorbis(data);
      case OggCodec::opus: return decodeOpus(data);
      case OggCodec::flac: return decodeFlac(data, /*inOgg=*/true);
      // Leaves the switch and ends at the throw below.
      case OggCodec::unknown: break;
    }
  }
  throw AudioError(TANDREL_AUDIO_UNKNOWN_FORMAT, "unknown audio format");
}

}  // namespace tandrel::audio
