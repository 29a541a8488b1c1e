/*
 * Plays streamed 16-bit mono PCM through the native audio engine and unwraps WAV bytes to the bare
 * samples that such a stream needs. A start opens a buffer stream, appends feed it and begin
 * playback with the first data, and then either complete lets the buffered rest play out or stop
 * cuts it off. These calls share the source and handle ids, where 0 means none, and the open and
 * playing flags. Engine errors in start and append come back as failed futures, not as exceptions.
 * The factory at the end falls back to a silent output when the engine binding is incomplete.
 */
#include "conversation/dataset_threads/realtime_audio_output.h"

#include "core/errors.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <string>

namespace tandrel::chat {

namespace {

// The caller must make sure that four bytes exist at `at`. Reading them as unsigned keeps bytes
// from 0x80 up from sign-extending into the higher ones: 24 08 00 00 gives 0x0824, 2084.
std::uint32_t readLe32(QByteArrayView bytes, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

bool isRiffWave(QByteArrayView bytes) {
  // The size test must come first, as the slices need 12 bytes. The RIFF size in bytes 4 to 7 is
  // not checked.
  return bytes.size() >= 12 && bytes.first(4) == "RIFF" && bytes.sliced(8, 4) == "WAVE";
}

// Without the engine (a program that does not carry it) every start fails,
// which leaves the streams silent.
class SilentRealtimeAudioOutput final : public RealtimeAudioOutput {
public:
  async::Future<void> start(int, int) override {
    return async::Future<void>::failed(StateError("The audio engine is not available"));
  }
  async::Future<void> append(const QByteArray&) override { return async::readyFuture(); }
  async::Future<void> complete() override { return async::readyFuture(); }
  async::Future<void> stop() override { return async::readyFuture(); }
};

}  // namespace

// Walks the chunks after the 12-byte RIFF header until it meets "data". With a 16-byte chunk
// first, the offsets run 12, then 36, and the samples begin at 44. The result is a view into
// `bytes`, so it must not outlive them.
std::optional<QByteArrayView> wavDataChunk(QByteArrayView bytes) {
  const std::uint64_t length = std::uint64_t(bytes.size());
  if (length < 44 || !isRiffWave(bytes)) return std::nullopt;
  std::uint64_t offset = 12;
  while (offset + 8 <= length) {
    const QByteArrayView id = bytes.sliced(qsizetype(offset), 4);
    const std::uint64_t size = readLe32(bytes, qsizetype(offset + 4));
    // In 64 bits a declared size near 4 GiB cannot wrap round and pass for a small one.
    const std::uint64_t end = offset + 8 + size;
    if (id == "data") {
      // A download cut short still plays the whole samples that arrived.
      const std::uint64_t available = std::min(size, length - (offset + 8));
      // An even count keeps 16-bit samples whole: 7 bytes left of a declared 100 give 6.
      return bytes.sliced(qsizetype(offset + 8), qsizetype(end > length ? available & ~std::uint64_t(1) : size));
    }
    if (end > length) return std::nullopt;
    // Chunks of odd size carry a pad byte, so one ending at 49 is followed by the next at 50.
    offset = end + (size % 2);
  }
  return std::nullopt;
}

QByteArray pcmAudioBytes(const QByteArray& bytes, const QString& mimeType) {
  // Parameters are cut off first, so "Audio/WAV; rate=1" compares as "audio/wav".
  const QString type = mimeType.section(u';', 0, 0).trimmed().toLower();
  if (type == u"audio/wav" || type == u"audio/wave" || type == u"audio/x-wav") {
    if (const auto data = wavDataChunk(bytes)) return data->toByteArray();
    // A RIFF/WAVE file without reachable samples has nothing to play: its
    // header must never reach the speakers as noise.
    if (isRiffWave(bytes)) return {};
  }
  // Other types, and bytes labelled WAV without a RIFF/WAVE header, pass unchanged as raw samples.
  return bytes;
}

NativeRealtimeAudioOutput::NativeRealtimeAudioOutput(engine::AudioEngineFunctions engine) : engine_(engine) {}

NativeRealtimeAudioOutput::~NativeRealtimeAudioOutput() {
  // A source left behind would keep its buffer until the engine stops.
  if (source_ != 0) {
    if (handle_ != 0) engine_.stop(handle_);
    engine_.disposeSound(source_);
  }
}

void NativeRealtimeAudioOutput::check(std::int32_t result, const char* what) const {
  if (result != TANDREL_AUDIO_OK)
    throw StateError(std::string("Audio engine ") + what + " failed (" + std::to_string(result) + ")");
}

async::Future<void> NativeRealtimeAudioOutput::start(int, int) {
  try {
    if (open_) return async::readyFuture();
    if (source_ != 0) {
      // A source still playing out after complete() is cut off here, so that two streams never
      // share the id fields.
      auto stopped = stop();
      stopped.ignore();
    }
    sampleRate_ = kSampleRate;
    if (!engineInitialised_) {
      if (engine_.isInitialized() == 0) check(engine_.init(0, 0, 1), "start");
      engineInitialised_ = true;
    }
    std::uint32_t sound = 0;
    check(engine_.createBufferStream(std::uint32_t(sampleRate_), 1, TANDREL_AUDIO_PCM_S16, kBufferBytes,
                                     kBufferingSeconds, &sound),
          "stream");
    // Set only once the engine has accepted the stream; a failure above leaves the output closed,
    // and appends then do nothing.
    source_ = sound;
    handle_ = 0;
    open_ = true;
    playing_ = false;
    return async::readyFuture();
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
}

async::Future<void> NativeRealtimeAudioOutput::append(const QByteArray& pcm) {
  try {
    if (!open_ || pcm.isEmpty() || source_ == 0) return async::readyFuture();
    check(engine_.addStreamData(source_, reinterpret_cast<const std::uint8_t*>(pcm.constData()),
                                std::size_t(pcm.size())),
          "data");
    // Playback waits for the first data. If play fails, the flag stays false and the next append
    // tries again.
    if (!playing_) {
      std::uint32_t handle = 0;
      check(engine_.play(source_, 1.0f, &handle), "play");
      handle_ = handle;
      playing_ = true;
    }
    return async::readyFuture();
  } catch (...) {
    return async::Future<void>::failed(std::current_exception());
  }
}

async::Future<void> NativeRealtimeAudioOutput::complete() {
  open_ = false;
  playing_ = false;
  if (source_ == 0) return async::readyFuture();
  // `source_` keeps its value, so a stop() or a new start() can still end the tail early.
  const std::uint32_t source = source_;
  engine_.setDataEnded(source);
  // The engine plays out what it holds; the source goes 30 s later (a later
  // stop may have disposed it already, which the engine reports and we ignore).
  std::weak_ptr<std::vector<async::Timer>> weak = releases_;
  auto* self = this;
  releases_->push_back(async::Timer::singleShot(std::chrono::seconds(30), [weak, self, source] {
    if (weak.expired()) return;
    // A newer stream may have taken the fields since; its ids must stay.
    if (self->source_ == source) {
      self->source_ = 0;
      self->handle_ = 0;
    }
    self->engine_.disposeSound(source);
  }));
  return async::readyFuture();
}

async::Future<void> NativeRealtimeAudioOutput::stop() {
  open_ = false;
  playing_ = false;
  // Clearing the ids first makes a repeated stop, or the destructor after it, find nothing to
  // dispose.
  const std::uint32_t source = std::exchange(source_, 0);
  const std::uint32_t handle = std::exchange(handle_, 0);
  if (source != 0) {
    if (handle != 0) engine_.stop(handle);
    engine_.setDataEnded(source);
    engine_.disposeSound(source);
  }
  return async::readyFuture();
}

std::unique_ptr<RealtimeAudioOutput> createRealtimeAudioOutput() {
  const auto binding = engine::AudioEngineBinding::lookUp();
  engine::AudioEngineFunctions functions;
  if (binding.isComplete()) functions = binding.functions();
  if (!binding.isComplete()) return std::make_unique<SilentRealtimeAudioOutput>();
  return std::make_unique<NativeRealtimeAudioOutput>(functions);
}

}  // namespace tandrel::chat
