// An agent's spoken answer through the realtime player into the playback
// engine this program carries, on the real clock. The engine's output here
// is a listening sink that pulls the mix every 10 ms at the device's pace and
// notes when the first sample sounds and every frame of silence after it
// while the answer still streams (a gap). The answer is a constant level, so
// any silent frame before its end is an underrun.
//   first_sound_ms: from the first chunk handed to the player to the first
//   sample in the mix, for an answer arriving in 100 ms chunks every 100 ms
//   and for one arriving at once. Goal: under 250 ms.
//   A minute of 100 ms chunks every 100 ms: gap_ms must be 0.

#include "conversation/dataset_threads/dataset_thread_realtime_audio_player.h"
#include "host/audio/audio_engine.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

constexpr std::uint32_t kMixRate = 48000;
constexpr qsizetype kChunkBytes = 4800;  // 100 ms of 24 kHz mono 16-bit

// The mix as a device would take it, watched frame by frame.
class ListeningOutput final : public audio::AudioOutput {
public:
  explicit ListeningOutput(audio::Mixer& mixer) : mixer_(mixer) {
    clock_.start();
    timer_ = async::Timer::periodic(10ms, [this] { pull(); });
  }
  [[nodiscard]] audio::OutputFormat format() const override { return mixer_.format(); }
  [[nodiscard]] bool isSilent() const override { return false; }

  // Starts listening afresh for an answer of `frames` frames of the mix:
  // silence after its first sample and before its last is a gap.
  void reset(std::uint64_t frames) {
    firstSoundMs_.reset();
    gapFrames_ = 0;
    soundFrames_ = 0;
    expectedFrames_ = frames;
  }
  [[nodiscard]] bool playedOut() const { return soundFrames_ >= expectedFrames_; }
  [[nodiscard]] std::optional<double> firstSoundMs() const { return firstSoundMs_; }
  [[nodiscard]] double gapMs() const { return gapFrames_ * 1000.0 / kMixRate; }
  [[nodiscard]] double nowMs() const { return clock_.nsecsElapsed() / 1e6; }

private:
  void pull() {
    const double now = nowMs();
    owed_ += (now - lastMs_) * kMixRate / 1000.0;
    lastMs_ = now;
    const auto frames = static_cast<std::size_t>(owed_);
    if (frames == 0) return;
    owed_ -= double(frames);
    scratch_.assign(frames, 0.0f);
    mixer_.render(scratch_.data(), frames);
    for (float sample : scratch_) {
      if (sample != 0.0f) {
        if (!firstSoundMs_) firstSoundMs_ = now;
        ++soundFrames_;
      } else if (firstSoundMs_ && !playedOut()) {
        ++gapFrames_;
      }
    }
  }

  audio::Mixer& mixer_;
  QElapsedTimer clock_;
  async::Timer timer_;
  double lastMs_ = 0;
  double owed_ = 0;
  std::vector<float> scratch_;
  std::optional<double> firstSoundMs_;
  std::uint64_t gapFrames_ = 0;
  std::uint64_t soundFrames_ = 0;
  std::uint64_t expectedFrames_ = 0;
};

ListeningOutput* listening = nullptr;

void pumpUntil(double ms) {
  while (listening->nowMs() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

struct Heard {
  double firstSoundMs = 0;
  double gapMs = 0;
};

// Plays `seconds` of answer in chunks of `chunkBytes` every `periodMs` (0: all
// at once) and returns when it has played out.
std::optional<Heard> playAnswer(benchmark::State& state, double seconds, qsizetype chunkBytes, double periodMs) {
  chat::DatasetThreadRealtimeAudioPlayer player;
  const QByteArray chunk(chunkBytes, '\x10');  // 0x1010: a constant level
  const int chunks = int(seconds * 48000 / double(chunkBytes));
  // Each 24 kHz sample is two frames of the mix.
  listening->reset(std::uint64_t(chunks) * std::uint64_t(chunkBytes / 2) * (kMixRate / 24000));
  const QString stream = QStringLiteral("answer");
  const double start = listening->nowMs();
  for (int i = 0; i < chunks; ++i) {
    pumpUntil(start + i * periodMs);
    player.append(chunk, stream, QStringLiteral("c%1").arg(i)).ignore();
  }
  player.complete(stream).ignore();
  const double deadline = listening->nowMs() + 2000;
  while (!listening->playedOut() && listening->nowMs() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  if (!listening->playedOut()) {
    state.SkipWithError("the answer did not play out");
    return std::nullopt;
  }
  const Heard heard{*listening->firstSoundMs() - start, listening->gapMs()};
  auto disposed = player.dispose();
  while (!disposed.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  return heard;
}

// The worst of the iterations.
void measure(benchmark::State& state, double seconds, qsizetype chunkBytes, double periodMs) {
  Heard worst;
  for (auto _ : state) {
    const auto heard = playAnswer(state, seconds, chunkBytes, periodMs);
    if (!heard) return;
    worst.firstSoundMs = std::max(worst.firstSoundMs, heard->firstSoundMs);
    worst.gapMs = std::max(worst.gapMs, heard->gapMs);
  }
  state.counters["first_sound_ms"] = worst.firstSoundMs;
  state.counters["gap_ms"] = worst.gapMs;
}

void BM_FirstSoundPaced(benchmark::State& state) { measure(state, 1.0, kChunkBytes, 100); }
void BM_FirstSoundAtOnce(benchmark::State& state) { measure(state, 1.0, 48000, 0); }
void BM_MinuteOf100msChunks(benchmark::State& state) { measure(state, 60.0, kChunkBytes, 100); }
BENCHMARK(BM_FirstSoundPaced)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstSoundAtOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MinuteOf100msChunks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto& engine = audio::AudioEngine::instance();
  engine.init({kMixRate, 1}, [](audio::Mixer& mixer) {
    auto output = std::make_unique<ListeningOutput>(mixer);
    listening = output.get();
    return output;
  });
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  engine.deinit();
  return result;
}
