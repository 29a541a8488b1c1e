/*
 * Decodes a whole FLAC stream, native or in Ogg, from memory into interleaved float samples.
 * libFLAC drives the work through callbacks that share one Input: it pulls bytes from it, reports
 * the stream's properties and delivers decoded blocks, which are appended to the sound. Failures
 * noted in the callbacks are judged once decoding has finished, so a damaged stream gives an
 * exception and no partial sound.
 */
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <memory>

namespace tandrel::audio {

namespace {

struct Input {
  Bytes data;
  std::size_t offset = 0;
  PcmSound sound;
  bool failed = false;
};

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* context) {
  auto& in = *static_cast<Input*>(context);
  const std::size_t left = in.data.size() - in.offset;
  if (left == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  *bytes = std::min(*bytes, left);
  std::memcpy(buffer, in.data.data() + in.offset, *bytes);
  in.offset += *bytes;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* context) {
  auto& in = *static_cast<Input*>(context);
  const unsigned count = frame->header.channels;
  // Without a STREAMINFO block nothing has set the layout yet, so the first frame supplies it.
  if (in.sound.channels == 0) {
    in.sound.channels = count;
    in.sound.sampleRate = frame->header.sample_rate;
  }
  // Interleaved samples can have only one channel count, so a change midway ends the decoding.
  if (count != in.sound.channels) {
    in.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Full scale depends on the bit depth: 16 bits divide by 32768, so -32768 becomes -1 and 16384
  // becomes 0.5.
  const double scale = 1.0 / double(1u << (frame->header.bits_per_sample - 1));
  const std::size_t start = in.sound.samples.size();
  in.sound.samples.resize(start + std::size_t(frame->header.blocksize) * count);
  // Taken after the resize, which may move the samples. libFLAC delivers one array per channel,
  // and the loop weaves them together.
  float* out = in.sound.samples.data() + start;
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < count; ++c) *out++ = static_cast<float>(channels[c][i] * scale);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
  auto& in = *static_cast<Input*>(context);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const auto& info = metadata->data.stream_info;
  in.sound.channels = info.channels;
  in.sound.sampleRate = info.sample_rate;
  // Reserve only what the data could plausibly hold: the header's sample
  // count is not trusted for an allocation.
  const std::uint64_t claimed = info.total_samples * info.channels;
  // Sixteen samples per input byte is the limit: 1000 bytes allow a reserve of up to 16000
  // samples. Beyond that, or when the count is 0 for unknown, the vector simply grows as blocks
  // arrive.
  const std::uint64_t plausible = std::uint64_t(in.data.size()) * 16;
  if (claimed > 0 && claimed <= plausible) in.sound.samples.reserve(claimed);
}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
  // libFLAC can resynchronise and carry on after an error, so this flag is what makes the decode
  // fail in the end.
  static_cast<Input*>(context)->failed = true;
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

PcmSound decodeFlac(Bytes data, bool inOgg) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) throw AudioError(TANDREL_AUDIO_OUT_OF_MEMORY, "FLAC: no decoder");
  Input in{data};
  const auto init = inOgg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
  if (init(decoder.get(), readBytes, nullptr, nullptr, nullptr, nullptr, writeFrame, onMetadata, onError, &in) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    throw AudioError(TANDREL_AUDIO_DECODE_FAILED, "FLAC: decoder refused the stream");
  }
  const bool done = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  FLAC__stream_decoder_finish(decoder.get());
  if (!done || in.failed || in.sound.channels == 0 || in.sound.sampleRate == 0) {
    throw AudioError(TANDREL_AUDIO_DECODE_FAILED, "FLAC: damaged stream");
  }
  return std::move(in.sound);
}

}  // namespace tandrel::audio
