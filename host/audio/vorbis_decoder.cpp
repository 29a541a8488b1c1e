/*
 * Decodes a whole Vorbis stream from memory into interleaved floats, with stb_vorbis first and
 * libvorbis when that fails. The stb path reads the memory directly, while libvorbis goes through
 * read, seek and tell callbacks over a small in-memory file. Both append chunks to a sound and
 * throw the same kind of error on damage, which is what lets the fallback work.
 */
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"

#include <vorbis/vorbisfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <climits>
#include <cstring>
#include <memory>

namespace tandrel::audio {

namespace {

[[noreturn]] void damaged(const char* decoder) {
  throw AudioError(TANDREL_AUDIO_DECODE_FAILED, std::string(decoder) + ": damaged Vorbis stream");
}

struct StbCloser {
  void operator()(stb_vorbis* f) const { stb_vorbis_close(f); }
};

struct MemoryFile {
  Bytes data;
  std::size_t offset = 0;
};

// Follows fread: it counts items, not bytes, and copies whole items only. With 10 bytes left and
// items of 4, it returns 2 and moves on by 8.
size_t readMemory(void* buffer, size_t size, size_t count, void* source) {
  auto& file = *static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, (file.data.size() - file.offset) / size);
  std::memcpy(buffer, file.data.data() + file.offset, n * size);
  file.offset += n * size;
  return n;
}

// Follows fseek, with SEEK_SET as the case where the base stays 0. The exact end is a valid
// target; anything outside fails and leaves the offset unchanged, so the remaining size in the
// read never wraps.
int seekMemory(void* source, ogg_int64_t offset, int whence) {
  auto& file = *static_cast<MemoryFile*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(file.offset);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(file.data.size());
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(file.data.size())) return -1;
  file.offset = static_cast<std::size_t>(target);
  return 0;
}

long tellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->offset); }

}  // namespace

PcmSound decodeVorbisWithStb(Bytes data) {
  // The stb call takes the length as an int, so larger data would be cut by the cast.
  if (data.size() > INT_MAX) damaged("stb_vorbis");
  int error = 0;
  std::unique_ptr<stb_vorbis, StbCloser> file(
      stb_vorbis_open_memory(data.data(), static_cast<int>(data.size()), &error, nullptr));
  if (!file) damaged("stb_vorbis");
  const stb_vorbis_info info = stb_vorbis_get_info(file.get());
  if (info.channels <= 0 || info.sample_rate == 0) damaged("stb_vorbis");
  PcmSound sound;
  sound.channels = static_cast<std::uint32_t>(info.channels);
  sound.sampleRate = info.sample_rate;
  constexpr int kChunkFrames = 4096;
  std::vector<float> chunk(std::size_t(kChunkFrames) * sound.channels);
  while (true) {
    const int frames = stb_vorbis_get_samples_float_interleaved(file.get(), info.channels, chunk.data(),
                                                                 static_cast<int>(chunk.size()));
    // Zero can mean the end or an error, so the decoder's error state is looked at after the loop.
    if (frames <= 0) break;
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(frames) * info.channels);
  }
  const int last = stb_vorbis_get_error(file.get());
  // An unexpected end is accepted: a stream cut short keeps the samples decoded so far.
  if (last != VORBIS__no_error && last != VORBIS_unexpected_eof) damaged("stb_vorbis");
  return sound;
}

PcmSound decodeVorbisWithLibvorbis(Bytes data) {
  MemoryFile source{data};
  OggVorbis_File file;
  // There is no close callback, because the source is a local variable that owns no handle.
  const ov_callbacks callbacks{readMemory, seekMemory, nullptr, tellMemory};
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) damaged("libvorbis");
  struct Clear {
    // Set up only after a successful open; from here on every way out, exceptions included, clears
    // the decoder.
    OggVorbis_File* f;
    ~Clear() { ov_clear(f); }
  } clear{&file};
  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels <= 0 || info->rate <= 0) damaged("libvorbis");
  PcmSound sound;
  sound.channels = static_cast<std::uint32_t>(info->channels);
  sound.sampleRate = static_cast<std::uint32_t>(info->rate);
  int section = 0;
  while (true) {
    float** pcm = nullptr;
    // The samples stay in libvorbis's own buffers, one array per channel, so they are copied out
    // before the next read.
    const long frames = ov_read_float(&file, &pcm, 4096, &section);
    if (frames == 0) break;
    if (frames == OV_HOLE) continue;  // a gap in the data; decoding goes on
    if (frames < 0) damaged("libvorbis");
    const vorbis_info* current = ov_info(&file, section);
    // A chained stream may switch layout between sections, but the sound has a single channel
    // count.
    if (!current || current->channels != info->channels) damaged("libvorbis");
    const std::size_t start = sound.samples.size();
    sound.samples.resize(start + std::size_t(frames) * sound.channels);
    float* out = sound.samples.data() + start;
    for (long i = 0; i < frames; ++i) {
      for (std::uint32_t c = 0; c < sound.channels; ++c) *out++ = pcm[c][i];
    }
  }
  return sound;
}

PcmSound decodeVorbis(Bytes data) {
  try {
    return decodeVorbisWithStb(data);
  } catch (const AudioError&) {
    return decodeVorbisWithLibvorbis(data);
  }
}

}  // namespace tandrel::audio
