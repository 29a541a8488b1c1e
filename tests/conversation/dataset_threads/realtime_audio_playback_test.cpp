// Spoken answers: WAV files unwrapped to their samples, the player's streams
// over a recording output on the fake clock, and the native output feeding
// the engine this test program carries (its silent sink, no device).

#include "async/clock.h"
#include "conversation/dataset_threads/dataset_thread_realtime_audio_player.h"
#include "conversation/dataset_threads/realtime_audio_output.h"
#include "core/errors.h"
#include "host/audio/audio_engine.h"
#include "recording_audio_output.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;

// Covers the path of spoken audio from received bytes to the output. Small builders assemble WAV
// files, intact or damaged, and the unwrapping must return just the sample bytes. The player tests
// then feed chunks to named streams and compare the shared call log, which fills only once the
// queued microtasks have run. The last test skips the player and drives the native output against
// the real engine, following the source handle through open, close, reopen and stop.
QByteArray le32(std::uint32_t v) {
  QByteArray out;
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
  return out;
}

// Builds id, little-endian size, data. Passing `size` makes the header lie about the length, and
// then no pad byte is added. Without it, odd data gets one pad byte that the size doesn't count:
// "abc" is stored with size 3 but takes 8 + 4 = 12 bytes.
QByteArray chunk(const char* id, const QByteArray& data, std::optional<std::uint32_t> size = std::nullopt) {
  QByteArray out = QByteArray(id, 4) + le32(size.value_or(std::uint32_t(data.size()))) + data;
  if (data.size() % 2 != 0 && !size) out.append('\0');
  return out;
}

// The RIFF size counts the "WAVE" tag as well as the chunks, hence the 4 extra.
QByteArray riff(const QByteArray& chunks) { return "RIFF" + le32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

const QByteArray kFmt = chunk("fmt ", QByteArray::fromHex("01000100c05d000080bb000002001000"));
// One 16-bit sample.
QByteArray sample(char value) { return QByteArray(1, value) + QByteArray(1, '\0'); }

// Eight bytes, four samples: the first 5 bytes hold two whole samples and a stray byte.
const QByteArray kPcm = QByteArray::fromHex("0100ff7f0080fe7f");

// A WAV label alone doesn't decide the result. The 48 raw bytes labelled WAV have no RIFF header
// and come back unchanged, while a real header without usable data gives nothing. A data size
// beyond the end is cut to what arrived, even at 0xfffffffe, where 32-bit offset sums would wrap.
// An oversized chunk before the data ends the search, so the data behind it isn't found. Without a
// MIME type the file is returned whole, header included.
TEST(RealtimeAudioPlaybackTest, WavFilesGiveTheirSamples) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString mime;
    QByteArray pcm;
  } cases[] = {
      {"plain", riff(kFmt + chunk("data", kPcm)), "audio/wav", kPcm},
      {"mime with parameters", riff(kFmt + chunk("data", kPcm)), " Audio/X-WAV; codecs=1", kPcm},
      {"extra LIST chunk", riff(kFmt + chunk("LIST", "INFOISFT\x05\0\0\0sox\0\0") + chunk("data", kPcm)), "audio/wave",
       kPcm},
      {"odd chunk padded", riff(kFmt + chunk("junk", "abc") + chunk("data", kPcm)), "audio/wav", kPcm},
      // Cut short: the whole samples that arrived, never the header.
      {"data cut short", riff(kFmt + chunk("data", kPcm.first(5), 8)), "audio/wav", kPcm.first(4)},
      {"size near 2^32", riff(kFmt + chunk("data", kPcm, 0xfffffffeu)), "audio/wav", kPcm},
      {"chunk runs past the end", riff(kFmt + chunk("LIST", "abcd", 0xfffffff0u) + chunk("data", kPcm)), "audio/wav",
       {}},
      {"no data chunk", riff(kFmt + chunk("LIST", QByteArray(40, 'x'))), "audio/wav", {}},
      {"truncated header", riff(kFmt).first(30), "audio/wav", {}},
      {"labelled WAV but raw", kPcm + kPcm + kPcm + kPcm + kPcm + kPcm, "audio/wav", kPcm + kPcm + kPcm + kPcm + kPcm + kPcm},
      {"raw PCM", kPcm, "audio/pcm", kPcm},
      {"no MIME type", riff(kFmt + chunk("data", kPcm)), "", riff(kFmt + chunk("data", kPcm))},
  };
  // Comparing as hex keeps a failure message readable.
  for (const auto& c : cases) EXPECT_EQ(pcmAudioBytes(c.bytes, c.mime).toHex(), c.pcm.toHex()) << c.name;
  // 43 bytes is one less than the RIFF header, this fmt chunk and a data chunk header need: 12 +
  // 24 + 8 = 44.
  EXPECT_FALSE(wavDataChunk(QByteArray(43, '\0')));
}

TEST(RealtimeAudioPlaybackTest, WavWrittenBySoxGivesItsSamples) {
  const QString sox = QStandardPaths::findExecutable("sox");
  // A machine without sox fails this test; it is not skipped.
  ASSERT_FALSE(sox.isEmpty());
  QTemporaryDir dir;
  QByteArray pcm;
  // Writes low byte, then high byte, so that neighbouring samples differ and a shifted or missing
  // byte shows up. For i = 300 the bytes are 0x2c and 0x34.
  for (int i = 0; i < 2400; ++i) pcm.append(char(i & 0xff)).append(char((i * 7) & 0x7f));
  QFile raw(dir.filePath("in.raw"));
  ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
  raw.write(pcm);
  // Closing flushes the buffered samples to disk before sox reads the file.
  raw.close();
  // A comment makes sox add a LIST chunk before the samples.
  ASSERT_EQ(QProcess::execute(sox, {"-t", "raw", "-r", "24000", "-e", "signed", "-b", "16", "-c", "1", raw.fileName(),
                                    "--comment", "odd!", dir.filePath("out.wav")}),
            0);
  QFile wav(dir.filePath("out.wav"));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  EXPECT_EQ(pcmAudioBytes(wav.readAll(), "audio/wav"), pcm);
}

using RecordingOutput = testing::RecordingAudioOutput;

// Members are destroyed in reverse order, so the player and the output it owns go before the log
// they write to and before the fake clock.
class RealtimeAudioPlayerTest : public ::testing::Test {
protected:
  RealtimeAudioPlayerTest() {
    auto recording = std::make_unique<RecordingOutput>(log);
    // Taken before the move below, since the player then owns the output. The pointer dangles once
    // the player is reset.
    output = recording.get();
    player = std::make_unique<DatasetThreadRealtimeAudioPlayer>(std::move(recording));
  }
  // The player's calls reach the output through microtasks, so the log is complete only after
  // this.
  void settle() { async::drainMicrotasks(); }

  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  std::vector<std::string> log;
  RecordingOutput* output = nullptr;
  std::unique_ptr<DatasetThreadRealtimeAudioPlayer> player;
};

TEST_F(RealtimeAudioPlayerTest, StreamsPlayInOrderOneAtATime) {
  // The padded id must name the same stream as "turn:1" below.
  player->start(" turn:1 ").ignore();
  player->append(sample(1), "turn:1", "m1").ignore();
  player->append(sample(2), "turn:1", " m1 ").ignore();  // repeated chunk id
  // The player unwraps the WAV itself: only the two sample bytes are logged, as "append 0300".
  player->append(riff(kFmt + chunk("data", sample(3))), "turn:1", "m2", "audio/wav").ignore();
  player->append("\x04", "turn:1", "m3").ignore();  // odd length: not played
  player->append({}, "turn:1", "m4").ignore();
  player->append(sample(5), "  ", "m5").ignore();  // blank stream
  player->complete("turn:1").ignore();
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"start 24000/1", "append 0100", "append 0300", "complete"}));
  EXPECT_FALSE(player->activeStreamId());

  // Another stream takes over: the active one is stopped and tombstoned.
  log.clear();
  // No start call came first; the append opens the stream itself, as the logged start shows.
  player->append(sample(6), "turn:2").ignore();
  settle();
  player->append(sample(7), "turn:3").ignore();
  settle();
  player->append(sample(8), "turn:2").ignore();
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"start 24000/1", "append 0600", "stop", "start 24000/1", "append 0700"}));
  EXPECT_TRUE(player->isStopped("turn:2"));
  EXPECT_EQ(player->activeStreamId(), QString("turn:3"));
}

TEST_F(RealtimeAudioPlayerTest, StoppedStreamsAreIgnoredForThirtySeconds) {
  player->append(sample(1), "a", "c1").ignore();
  settle();
  player->stop("a").ignore();
  settle();
  // One second short of the limit, both an append and an explicit start are still ignored.
  clock.advance(29s);
  player->append(sample(2), "a", "c2").ignore();
  player->start("a").ignore();
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"start 24000/1", "append 0100", "stop"}));
  // Exactly 30 seconds after the stop the stream is free again, so the limit itself is already
  // outside the ignored span.
  clock.advance(1s);
  EXPECT_FALSE(player->isStopped("a"));
  player->append(sample(3), "a", "c3").ignore();
  settle();
  EXPECT_EQ(log.back(), "append 0300");

  // stopAll forgets chunk ids, so a replayed chunk plays again.
  log.clear();
  player->stopAll().ignore();
  settle();
  player->stopAll().ignore();  // nothing active: the output itself is stopped
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"stop", "stop"}));
}

TEST_F(RealtimeAudioPlayerTest, FailedStartLeavesTheStreamSilentAndTheChainGoing) {
  output->failStarts = true;
  auto first = player->append(sample(1), "s");
  settle();
  // The failed start isn't passed on to the caller: the append's future still completes with a
  // value.
  EXPECT_TRUE(first.hasValue());
  output->failStarts = false;
  player->append(sample(2), "s").ignore();
  settle();
  // The first sample is lost, as no "append 0100" appears. The next append to the same stream
  // tries the start again and plays.
  EXPECT_EQ(log, (std::vector<std::string>{"start 24000/1", "start 24000/1", "append 0200"}));
  player.reset();  // late work after the player went does nothing
  settle();
}

TEST(NativeRealtimeAudioOutputTest, FeedsTheEnginesBufferStream) {
  const auto binding = engine::AudioEngineBinding::lookUp();
  ASSERT_TRUE(binding.isComplete());
  const auto& engine = binding.functions();
  auto output = createRealtimeAudioOutput();
  // The cast gives access to source(), the engine handle whose changes the rest of the test
  // follows.
  auto* native = dynamic_cast<NativeRealtimeAudioOutput*>(output.get());
  ASSERT_NE(native, nullptr);
  testing::waitFor(output->start(24000, 1));
  EXPECT_EQ(engine.isInitialized(), 1);
  const std::uint32_t source = native->source();
  ASSERT_NE(source, 0u);
  testing::waitFor(output->start(24000, 1));  // already open: the same stream
  EXPECT_EQ(native->source(), source);
  // 4800 bytes are 2400 samples, a tenth of a second at 24000 Hz mono.
  testing::waitFor(output->append(QByteArray(4800, '\x10')));
  testing::waitFor(output->complete());
  // Without an audio device the samples reach the silent sink (0x1010 is
  // 4112 / 32768); a machine with one plays them instead.
  if (auto* sink = dynamic_cast<audio::SilentAudioOutput*>(audio::AudioEngine::instance().output())) {
    ASSERT_TRUE(testing::pumpUntil([&] { return sink->peak() > 0; }));
    EXPECT_NEAR(sink->peak(), 4112.0 / 32768, 1e-3);
  }
  testing::waitFor(output->append(QByteArray(4800, '\x10')));  // closed: ignored
  testing::waitFor(output->start(24000, 1));                    // cuts the old one off
  EXPECT_NE(native->source(), source);
  // The engine no longer knows the old handle, which proves that the restart had already disposed
  // of it.
  EXPECT_EQ(engine.disposeSound(source), TANDREL_AUDIO_INVALID_SOUND);
  testing::waitFor(output->stop());
  EXPECT_EQ(native->source(), 0u);
  // The output goes first, so it never outlives the engine it calls.
  output.reset();
  engine.deinit();
}

}  // namespace
}  // namespace tandrel::chat
