#pragma once

// Where a thread's spoken answers are played: 16-bit mono PCM fed as it
// arrives. The native output feeds the host engine's buffer streams; tests
// put a recording output in its place.

#include "async/clock.h"
#include "async/future.h"
#include "engine/audio_engine_binding.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <optional>

namespace tandrel::chat {

class RealtimeAudioOutput {
public:
  virtual ~RealtimeAudioOutput() = default;
  [[nodiscard]] virtual async::Future<void> start(int sampleRate, int channels) = 0;
  [[nodiscard]] virtual async::Future<void> append(const QByteArray& pcm) = 0;
  [[nodiscard]] virtual async::Future<void> complete() = 0;
  [[nodiscard]] virtual async::Future<void> stop() = 0;
};

// The samples of a WAV file: a view of its "data" chunk, or none when the
// bytes are not a RIFF/WAVE file, a chunk runs past the end or there is no
// data chunk. Offsets are 64-bit so sizes near 2^32 never wrap; a data
// chunk cut short gives the whole samples that are there.
[[nodiscard]] std::optional<QByteArrayView> wavDataChunk(QByteArrayView bytes);

// The PCM to play for an audio chunk: WAV files unwrapped to their samples,
// everything else taken as raw PCM.
[[nodiscard]] QByteArray pcmAudioBytes(const QByteArray& bytes, const QString& mimeType);

class NativeRealtimeAudioOutput final : public RealtimeAudioOutput {
public:
  static constexpr std::uint64_t kBufferBytes = 11'520'000;  // 240 s at 24 000 Hz
  static constexpr double kBufferingSeconds = 0.25;
  static constexpr int kSampleRate = 24000;

  explicit NativeRealtimeAudioOutput(engine::AudioEngineFunctions engine);
  ~NativeRealtimeAudioOutput() override;

  [[nodiscard]] async::Future<void> start(int sampleRate, int channels) override;
  [[nodiscard]] async::Future<void> append(const QByteArray& pcm) override;
  [[nodiscard]] async::Future<void> complete() override;
  [[nodiscard]] async::Future<void> stop() override;

  // The engine sound being fed (or playing out), 0 when none.
  [[nodiscard]] std::uint32_t source() const { return source_; }

private:
  void check(std::int32_t result, const char* what) const;

  engine::AudioEngineFunctions engine_;
  std::uint32_t source_ = 0;
  std::uint32_t handle_ = 0;
  bool engineInitialised_ = false;
  bool open_ = false;
  bool playing_ = false;
  int sampleRate_ = kSampleRate;
  // Releases of completed streams still playing out.
  std::shared_ptr<std::vector<async::Timer>> releases_ = std::make_shared<std::vector<async::Timer>>();
};

// The output of a thread: the native one over the host's engine.
[[nodiscard]] std::unique_ptr<RealtimeAudioOutput> createRealtimeAudioOutput();

}  // namespace tandrel::chat
