// The engine's C functions, exported by the executable (audio_exports.list)
// for App to bind by name.

#include "engine/audio_engine_api.h"
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_engine.h"
#include "host/audio/audio_error.h"

#include <cstdlib>
#include <cstring>
#include <new>

using tandrel::audio::AudioEngine;

namespace {

// Copies the samples into a malloc block that the caller owns and gives back through
// tandrel_audio_free(). The four outputs are written only once the block exists, so a failure
// leaves them untouched.
int32_t handOver(const tandrel::audio::PcmSound& sound, float** samples, uint64_t* frames, uint32_t* channels,
                 uint32_t* sampleRate) {
  // Asks for at least one float: malloc(0) may return null, which would pass for lack of memory
  // when the sound is empty.
  const std::size_t bytes = std::max<std::size_t>(sound.samples.size(), 1) * sizeof(float);
  auto* out = static_cast<float*>(std::malloc(bytes));
  if (!out) return TANDREL_AUDIO_OUT_OF_MEMORY;
  if (!sound.samples.empty()) std::memcpy(out, sound.samples.data(), sound.samples.size() * sizeof(float));
  *samples = out;
  *frames = sound.frames();
  *channels = sound.channels;
  *sampleRate = sound.sampleRate;
  return TANDREL_AUDIO_OK;
}

// Turns AudioError and bad_alloc into result codes, so neither leaves through the C interface.
// Decoding comes in as a callable so that it runs inside the try block.
template <class Decode>
int32_t readSamples(Decode&& decode, float** samples, uint64_t* frames, uint32_t* channels, uint32_t* sampleRate) {
  // Checked before decoding, so a bad call costs no work and handOver() can write without further
  // tests.
  if (!samples || !frames || !channels || !sampleRate) return TANDREL_AUDIO_INVALID_ARGUMENT;
  try {
    return handOver(decode(), samples, frames, channels, sampleRate);
  } catch (const tandrel::audio::AudioError& e) {
    return e.result();
  } catch (const std::bad_alloc&) {
    return TANDREL_AUDIO_OUT_OF_MEMORY;
  }
}

}  // namespace

extern "C" {

void tandrel_audio_set_event_callback(TandrelAudioEventCallback callback, void* user_data) {
  // instance() builds the engine on first use, so the callback can be set before init.
  AudioEngine::instance().setEventCallback(callback, user_data);
}

int32_t tandrel_audio_init(uint32_t sample_rate, uint32_t buffer_frames, uint32_t channels) {
  return AudioEngine::instance().init(sample_rate, buffer_frames, channels);
}

int32_t tandrel_audio_is_initialized(void) { return AudioEngine::instance().isInitialized() ? 1 : 0; }

void tandrel_audio_deinit(void) { AudioEngine::instance().deinit(); }

int32_t tandrel_audio_load_file(const char* path, uint32_t* sound) {
  return AudioEngine::instance().loadFile(path, sound);
}

int32_t tandrel_audio_load_memory(const uint8_t* data, size_t size, uint32_t* sound) {
  return AudioEngine::instance().loadMemory({data, size}, sound);
}

int32_t tandrel_audio_read_samples_from_file(const char* path, float** samples, uint64_t* frames, uint32_t* channels,
                                             uint32_t* sample_rate) {
  if (!path) return TANDREL_AUDIO_INVALID_ARGUMENT;
  // Needs no init: the engine is not involved and no sound is stored.
  return readSamples(
      [&] {
        // The bytes must outlive the decoding, since decodeAudio() takes only a view of them.
        const auto bytes = tandrel::audio::readWholeFile(path);
        return tandrel::audio::decodeAudio(bytes);
      },
      samples, frames, channels, sample_rate);
}

int32_t tandrel_audio_read_samples_from_memory(const uint8_t* data, size_t size, float** samples, uint64_t* frames,
                                               uint32_t* channels, uint32_t* sample_rate) {
  // Null is refused only with a nonzero size; null with 0 ends as UNKNOWN_FORMAT, since no
  // signature matches.
  if (!data && size) return TANDREL_AUDIO_INVALID_ARGUMENT;
  return readSamples([&] { return tandrel::audio::decodeAudio({data, size}); }, samples, frames, channels,
                     sample_rate);
}

int32_t tandrel_audio_create_buffer_stream(uint32_t sample_rate, uint32_t channels, int32_t pcm_format,
                                           uint64_t max_bytes, double buffering_seconds, uint32_t* sound) {
  return AudioEngine::instance().createBufferStream(sample_rate, channels, pcm_format, max_bytes, buffering_seconds,
                                                    sound);
}

int32_t tandrel_audio_add_stream_data(uint32_t sound, const uint8_t* data, size_t size) {
  // The size counts bytes, and a piece may end in the middle of a frame; the next piece completes
  // it.
  return AudioEngine::instance().addStreamData(sound, {data, size});
}

int32_t tandrel_audio_set_data_ended(uint32_t sound) { return AudioEngine::instance().setDataEnded(sound); }

int32_t tandrel_audio_play(uint32_t sound, float volume, uint32_t* handle) {
  // The handle is written only on success and keeps its old value otherwise.
  return AudioEngine::instance().play(sound, volume, handle);
}

int32_t tandrel_audio_stop(uint32_t handle) { return AudioEngine::instance().stop(handle); }

int32_t tandrel_audio_is_valid_voice_handle(uint32_t handle) {
  return AudioEngine::instance().isValidVoiceHandle(handle) ? 1 : 0;
}

int32_t tandrel_audio_dispose_sound(uint32_t sound) { return AudioEngine::instance().disposeSound(sound); }

// Must be free(), to match the malloc() in handOver().
void tandrel_audio_free(void* pointer) { std::free(pointer); }

}  // extern "C"
