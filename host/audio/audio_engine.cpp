/*
 * Keeps a table of sounds, plays them as voices in one mixer, and reports ended voices and
 * disposed sounds to a callback. A sound is either decoded whole by a load call or fed piece by
 * piece as a buffer stream; play() makes a voice that shares it, and the output pulls the mix. The
 * presence of the mixer is what counts as initialized, and calls that need it return
 * NOT_INITIALIZED without it. Events are queued, so the callback runs from the event loop and not
 * inside the call that caused them.
 */
#include "host/audio/audio_engine.h"

#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <cmath>
#include <new>

namespace tandrel::audio {

namespace {

AudioEngine*& processEngine() {
  static AudioEngine* engine = nullptr;
  return engine;
}

void shutDownProcessEngine() {
  // The output must close while the application object still exists.
  delete std::exchange(processEngine(), nullptr);
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const char* path) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly)) throw AudioError(TANDREL_AUDIO_FILE_NOT_FOUND, "cannot read the file");
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine() {
  // With no callback, post() returns at once, so deinit() queues nothing on an object about to go.
  callback_ = nullptr;
  deinit();
}

AudioEngine& AudioEngine::instance() {
  // Built on first use. Qt runs the post routine when the application object is destroyed; a call
  // after that would build a new engine.
  if (!processEngine()) {
    processEngine() = new AudioEngine();
    qAddPostRoutine(shutDownProcessEngine);
  }
  return *processEngine();
}

void AudioEngine::setEventCallback(TandrelAudioEventCallback callback, void* userData) {
  // Events already queued go to the callback set at the time of delivery, not the one set when
  // they were posted.
  callback_ = callback;
  userData_ = userData;
}

TandrelAudioResult AudioEngine::init(std::uint32_t sampleRate, std::uint32_t bufferFrames, std::uint32_t channels) {
  if (isInitialized()) return TANDREL_AUDIO_OK;
  if (const auto format = deviceFormat(sampleRate, channels)) {
    const auto result = init(*format, [this, bufferFrames](Mixer& mixer) {
      auto device = openDeviceOutput(mixer, bufferFrames, [this] { fallBackToSilence(); });
      return device ? std::move(device) : std::make_unique<SilentAudioOutput>(mixer);
    });
    if (result == TANDREL_AUDIO_OK) return result;
  }
  // Without a usable device format, wishes of 0 become 48000 Hz and 2 channels.
  OutputFormat silent{sampleRate ? sampleRate : 48000, channels ? channels : 2};
  return init(silent, [](Mixer& mixer) { return std::make_unique<SilentAudioOutput>(mixer); });
}

TandrelAudioResult AudioEngine::init(OutputFormat format, const OutputFactory& factory) {
  // A repeated init reports success but keeps the running mixer and its format, whatever was
  // asked.
  if (isInitialized()) return TANDREL_AUDIO_OK;
  if (format.sampleRate == 0 || format.channels == 0) return TANDREL_AUDIO_INVALID_ARGUMENT;
  mixer_ = std::make_unique<Mixer>(format);
  mixer_->setVoiceEndedHandler(
      [this](std::uint32_t handle, std::uint32_t sound) { post(TANDREL_AUDIO_EVENT_VOICE_ENDED, sound, handle); });
  output_ = factory(*mixer_);
  if (!output_) {
    // isInitialized() looks at the mixer, so it must go too, or a failed init would count as done.
    mixer_.reset();
    return TANDREL_AUDIO_INVALID_ARGUMENT;
  }
  return TANDREL_AUDIO_OK;
}

void AudioEngine::fallBackToSilence() {
  if (!mixer_ || !output_ || output_->isSilent()) return;
  // The mixer stays, so its voices keep their handles; only what pulls the mix changes.
  output_ = std::make_unique<SilentAudioOutput>(*mixer_);
}

void AudioEngine::deinit() {
  if (!mixer_) return;
  // The output works on the mixer by reference, so it must go first.
  output_.reset();
  // Voices are reported ended before their sounds are reported disposed, as in disposeSound().
  for (const Voice& voice : mixer_->takeAll()) post(TANDREL_AUDIO_EVENT_VOICE_ENDED, voice.sound(), voice.handle());
  for (const auto& entry : sounds_) post(TANDREL_AUDIO_EVENT_SOUND_DISPOSED, entry.first, 0);
  sounds_.clear();
  mixer_.reset();
}

TandrelAudioResult AudioEngine::store(PcmSound pcm, std::uint32_t* sound) {
  // deinit() does not reset the counter, so an id from before a new init does not name a newly
  // loaded sound until the counter wraps.
  const std::uint32_t id = nextSound_++;
  sounds_[id] = Sound{std::make_shared<const PcmSound>(std::move(pcm)), nullptr};
  *sound = id;
  return TANDREL_AUDIO_OK;
}

TandrelAudioResult AudioEngine::loadFile(const char* path, std::uint32_t* sound) {
  if (!path || !sound) return TANDREL_AUDIO_INVALID_ARGUMENT;
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  try {
    const auto bytes = readWholeFile(path);
    return store(decodeAudio(bytes), sound);
  } catch (const AudioError& e) {
    return e.result();
  } catch (const std::bad_alloc&) {
    return TANDREL_AUDIO_OUT_OF_MEMORY;
  }
}

TandrelAudioResult AudioEngine::loadMemory(std::span<const std::uint8_t> data, std::uint32_t* sound) {
  // Null with size 0 passes here and then fails in decodeAudio() as an unknown format.
  if (!sound || (!data.data() && !data.empty())) return TANDREL_AUDIO_INVALID_ARGUMENT;
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  try {
    return store(decodeAudio(data), sound);
  } catch (const AudioError& e) {
    return e.result();
  } catch (const std::bad_alloc&) {
    return TANDREL_AUDIO_OUT_OF_MEMORY;
  }
}

TandrelAudioResult AudioEngine::createBufferStream(std::uint32_t sampleRate, std::uint32_t channels,
                                                   std::int32_t format, std::uint64_t maxBytes,
                                                   double bufferingSeconds, std::uint32_t* sound) {
  // pcmSampleBytes() gives 0 for an unknown format, so the cast below sees only known ones.
  // Nonzero channels also keep the stream's frame size, which it divides by, from being 0.
  if (!sound || sampleRate == 0 || channels == 0 || pcmSampleBytes(format) == 0 || maxBytes == 0 ||
      !std::isfinite(bufferingSeconds) || bufferingSeconds < 0) {
    return TANDREL_AUDIO_INVALID_ARGUMENT;
  }
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  const std::uint32_t id = nextSound_++;
  sounds_[id] = Sound{nullptr, std::make_shared<BufferStream>(sampleRate, channels,
                                                              static_cast<TandrelAudioPcmFormat>(format), maxBytes,
                                                              bufferingSeconds)};
  *sound = id;
  return TANDREL_AUDIO_OK;
}

// Null both for an unknown id and for a decoded sound, so callers answer INVALID_SOUND in either
// case.
BufferStream* AudioEngine::streamOf(std::uint32_t sound) const {
  auto it = sounds_.find(sound);
  return it == sounds_.end() ? nullptr : it->second.stream.get();
}

TandrelAudioResult AudioEngine::addStreamData(std::uint32_t sound, std::span<const std::uint8_t> data) {
  if (!data.data() && !data.empty()) return TANDREL_AUDIO_INVALID_ARGUMENT;
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  BufferStream* stream = streamOf(sound);
  if (!stream) return TANDREL_AUDIO_INVALID_SOUND;
  // Tested after the sound, so an empty piece for an unknown id still fails, while one for an
  // ended stream is OK.
  if (data.empty()) return TANDREL_AUDIO_OK;
  return stream->append(data.data(), data.size());
}

TandrelAudioResult AudioEngine::setDataEnded(std::uint32_t sound) {
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  BufferStream* stream = streamOf(sound);
  if (!stream) return TANDREL_AUDIO_INVALID_SOUND;
  stream->markEnded();
  return TANDREL_AUDIO_OK;
}

TandrelAudioResult AudioEngine::play(std::uint32_t sound, float volume, std::uint32_t* handle) {
  if (!handle || !std::isfinite(volume) || volume < 0) return TANDREL_AUDIO_INVALID_ARGUMENT;
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  auto it = sounds_.find(sound);
  if (it == sounds_.end()) return TANDREL_AUDIO_INVALID_SOUND;
  const std::uint32_t id = nextHandle_++;
  if (it->second.stream) {
    // Reading a stream consumes its bytes, so two voices would each get only part of the audio.
    if (mixer_->playsSound(sound)) return TANDREL_AUDIO_STREAM_BUSY;
    mixer_->add(Voice(id, sound, it->second.stream, volume));
  } else {
    mixer_->add(Voice(id, sound, it->second.pcm, volume));
  }
  *handle = id;
  return TANDREL_AUDIO_OK;
}

TandrelAudioResult AudioEngine::stop(std::uint32_t handle) {
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  // Stopping a voice that has ended meanwhile is not an error.
  if (const auto sound = mixer_->remove(handle)) post(TANDREL_AUDIO_EVENT_VOICE_ENDED, *sound, handle);
  return TANDREL_AUDIO_OK;
}

bool AudioEngine::isValidVoiceHandle(std::uint32_t handle) const { return mixer_ && mixer_->contains(handle); }

TandrelAudioResult AudioEngine::disposeSound(std::uint32_t sound) {
  if (!isInitialized()) return TANDREL_AUDIO_NOT_INITIALIZED;
  auto it = sounds_.find(sound);
  if (it == sounds_.end()) return TANDREL_AUDIO_INVALID_SOUND;
  for (std::uint32_t handle : mixer_->removeSound(sound)) post(TANDREL_AUDIO_EVENT_VOICE_ENDED, sound, handle);
  sounds_.erase(it);
  post(TANDREL_AUDIO_EVENT_SOUND_DISPOSED, sound, 0);
  return TANDREL_AUDIO_OK;
}

void AudioEngine::post(TandrelAudioEvent event, std::uint32_t sound, std::uint32_t handle) {
  if (!callback_) return;
  // With events_ as the context, deliveries still pending are dropped when the engine is
  // destroyed, so the captured pointer is not used after that.
  QMetaObject::invokeMethod(
      &events_,
      [this, event, sound, handle] {
        if (callback_) callback_(event, sound, handle, userData_);
      },
      Qt::QueuedConnection);
}

}  // namespace tandrel::audio
