#pragma once

/* The C interface of the audio playback engine that the host executable
 * carries. The executable exports these functions in its dynamic symbol
 * table; App binds them by name in the running process (AudioEngineBinding)
 * and never opens a library file for them.
 *
 * Every function runs on the event loop's thread; events reach the registered
 * callback on that thread, on a later turn of the loop. Ids of sounds and
 * voice handles are never 0. Results are TandrelAudioResult values. Memory
 * the engine returns (decoded samples) is released with tandrel_audio_free.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TandrelAudioResult {
  TANDREL_AUDIO_OK = 0,
  TANDREL_AUDIO_NOT_INITIALIZED = 1,
  TANDREL_AUDIO_INVALID_ARGUMENT = 2,
  TANDREL_AUDIO_FILE_NOT_FOUND = 3,
  TANDREL_AUDIO_UNKNOWN_FORMAT = 4,
  TANDREL_AUDIO_DECODE_FAILED = 5,
  TANDREL_AUDIO_INVALID_SOUND = 6,
  TANDREL_AUDIO_BUFFER_FULL = 7,
  TANDREL_AUDIO_STREAM_ENDED = 8,
  TANDREL_AUDIO_STREAM_BUSY = 9,
  TANDREL_AUDIO_OUT_OF_MEMORY = 10
} TandrelAudioResult;

typedef enum TandrelAudioEvent {
  /* A voice ended: its sound played out (a stream drained after the end of
   * its data), it was stopped, or its sound was disposed. Its handle is no
   * longer valid. */
  TANDREL_AUDIO_EVENT_VOICE_ENDED = 1,
  /* A sound was disposed (its voices were stopped first). */
  TANDREL_AUDIO_EVENT_SOUND_DISPOSED = 2
} TandrelAudioEvent;

/* Sample formats of raw PCM buffer streams, little-endian, interleaved. */
typedef enum TandrelAudioPcmFormat {
  TANDREL_AUDIO_PCM_S16 = 0,
  TANDREL_AUDIO_PCM_F32 = 1,
  TANDREL_AUDIO_PCM_S32 = 2,
  TANDREL_AUDIO_PCM_U8 = 3
} TandrelAudioPcmFormat;

typedef void (*TandrelAudioEventCallback)(int32_t event, uint32_t sound, uint32_t handle, void* user_data);

#if defined(__GNUC__)
#define TANDREL_AUDIO_API __attribute__((visibility("default")))
#else
#define TANDREL_AUDIO_API
#endif

/* Registers the one event callback (NULL removes it). */
TANDREL_AUDIO_API void tandrel_audio_set_event_callback(TandrelAudioEventCallback callback, void* user_data);

/* Starts the engine: output at `sample_rate` Hz with `channels` channels (0
 * for either takes the device's preference), mixing `buffer_frames` frames at
 * a time (0 for the default). With no usable audio device the engine plays
 * into a silent sink instead of failing. Starting a started engine is OK. */
TANDREL_AUDIO_API int32_t tandrel_audio_init(uint32_t sample_rate, uint32_t buffer_frames, uint32_t channels);
/* 1 when started, else 0. */
TANDREL_AUDIO_API int32_t tandrel_audio_is_initialized(void);
/* Stops every voice, disposes every sound and closes the output. */
TANDREL_AUDIO_API void tandrel_audio_deinit(void);

/* Decodes a whole FLAC, Ogg Vorbis, Ogg Opus or WAV file into a new sound. */
TANDREL_AUDIO_API int32_t tandrel_audio_load_file(const char* path, uint32_t* sound);
TANDREL_AUDIO_API int32_t tandrel_audio_load_memory(const uint8_t* data, size_t size, uint32_t* sound);

/* Decodes a whole file (or buffer) without starting the engine: `*samples`
 * receives `*frames` frames of `*channels` interleaved floats at
 * `*sample_rate`, to be freed with tandrel_audio_free. */
TANDREL_AUDIO_API int32_t tandrel_audio_read_samples_from_file(const char* path, float** samples, uint64_t* frames,
                                                               uint32_t* channels, uint32_t* sample_rate);
TANDREL_AUDIO_API int32_t tandrel_audio_read_samples_from_memory(const uint8_t* data, size_t size, float** samples,
                                                                 uint64_t* frames, uint32_t* channels,
                                                                 uint32_t* sample_rate);

/* A sound fed with raw PCM as it arrives. It holds at most `max_bytes` of
 * data not yet played; a voice starts sounding once `buffering_seconds` of
 * audio are buffered (or the data has ended). */
TANDREL_AUDIO_API int32_t tandrel_audio_create_buffer_stream(uint32_t sample_rate, uint32_t channels,
                                                             int32_t pcm_format, uint64_t max_bytes,
                                                             double buffering_seconds, uint32_t* sound);
/* Appends PCM; a partial frame is kept until the rest arrives. */
TANDREL_AUDIO_API int32_t tandrel_audio_add_stream_data(uint32_t sound, const uint8_t* data, size_t size);
/* No more data will come: the voice plays out what is buffered and ends. */
TANDREL_AUDIO_API int32_t tandrel_audio_set_data_ended(uint32_t sound);

/* Starts a voice of the sound at `volume` (1 is unchanged). A buffer stream
 * has at most one voice at a time. */
TANDREL_AUDIO_API int32_t tandrel_audio_play(uint32_t sound, float volume, uint32_t* handle);
/* Stopping a voice that has already ended is OK. */
TANDREL_AUDIO_API int32_t tandrel_audio_stop(uint32_t handle);
/* 1 while the voice exists, else 0. */
TANDREL_AUDIO_API int32_t tandrel_audio_is_valid_voice_handle(uint32_t handle);
TANDREL_AUDIO_API int32_t tandrel_audio_dispose_sound(uint32_t sound);

TANDREL_AUDIO_API void tandrel_audio_free(void* pointer);

#ifdef __cplusplus
}
#endif
