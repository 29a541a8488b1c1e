// Decoding fixtures made with Debian's encoders gives their exact lengths.

#include "audio_fixtures.h"
#include "engine/audio_engine_api.h"
#include "host/audio/audio_decoders.h"
#include "host/audio/audio_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tandrel::audio {
namespace {

using testing::runTool;
using testing::TempDir;

// The fixture files are made once for the whole suite and only read by the tests; a test that
// damages one works on its own copy of the bytes.
class AudioDecodingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // ASSERT_TRUE returns from this lambda only, so after a tool has failed the remaining ones
    // still run and report their own errors.
    const auto make = [](const QString& program, QStringList arguments) {
      std::string errors;
      ASSERT_TRUE(runTool(program, arguments, &errors)) << program.toStdString() << ": " << errors;
    };
    // 0.5 s mono at 24 kHz, and 0.25 s stereo at 44.1 kHz in 24 bits.
    make("sox", {"-n", "-r", "24000", "-c", "1", "-b", "16", file("mono.wav"), "synth", "0.5", "sine", "440", "vol",
                 "0.5"});
    make("sox", {"-n", "-r", "44100", "-c", "2", "-b", "24", file("stereo24.wav"), "synth", "0.25", "sine", "440",
                 "vol", "0.5"});
    make("sox", {"-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", file("float.wav"), "synth",
                 "0.1", "sine", "440", "vol", "0.5"});
    make("sox", {"-n", "-r", "8000", "-c", "1", "-e", "unsigned-integer", "-b", "8", file("u8.wav"), "synth",
                 "0.5", "sine", "440", "vol", "0.5"});
    // The compressed files are made from the WAVs above, so those have to be written first.
    make("flac", {"--silent", "-o", file("mono.flac"), file("mono.wav")});
    make("flac", {"--silent", "-o", file("stereo.flac"), file("stereo24.wav")});
    make("flac", {"--silent", "--ogg", "-o", file("mono.oga"), file("mono.wav")});
    make("oggenc", {"--quiet", "-o", file("mono.ogg"), file("mono.wav")});
    make("oggenc", {"--quiet", "-o", file("stereo.ogg"), file("stereo24.wav")});
    make("opusenc", {"--quiet", file("mono.wav"), file("mono.opus")});
    make("opusenc", {"--quiet", file("stereo24.wav"), file("stereo.opus")});
  }
  // Deleting the folder object here rather than at program exit; the pointer is null again before
  // the delete runs.
  static void TearDownTestSuite() { delete std::exchange(dir_, nullptr); }

  static QString file(const char* name) { return QString::fromStdString(dir_->file(name)); }
  static std::vector<std::uint8_t> bytes(const char* name) { return testing::readFile(dir_->file(name)); }

  static TempDir* dir_;
};

TempDir* AudioDecodingTest::dir_ = nullptr;

struct Expected {
  const char* file;
  std::uint64_t frames;
  std::uint32_t channels;
  std::uint32_t sampleRate;
};

// Naming the file in each message tells which entry of a table failed, since the callers loop over
// many.
void expectSound(const PcmSound& sound, const Expected& e) {
  EXPECT_EQ(sound.frames(), e.frames) << e.file;
  EXPECT_EQ(sound.channels, e.channels) << e.file;
  EXPECT_EQ(sound.sampleRate, e.sampleRate) << e.file;
  // Starts at zero and takes absolute values over all channels, so an empty or silent result fails
  // the lower bound.
  float peak = 0;
  for (float v : sound.samples) peak = std::max(peak, std::fabs(v));
  // Half scale went in: a wrong sample scaling would show here.
  EXPECT_GT(peak, 0.4f) << e.file;
  EXPECT_LT(peak, 0.6f) << e.file;
}

TEST_F(AudioDecodingTest, DecodesEveryFormatToItsExactLength) {
  for (const Expected& e : {Expected{"mono.wav", 12000, 1, 24000}, Expected{"stereo24.wav", 11025, 2, 44100},
                            Expected{"float.wav", 4800, 1, 48000}, Expected{"u8.wav", 4000, 1, 8000},
                            Expected{"mono.flac", 12000, 1, 24000}, Expected{"stereo.flac", 11025, 2, 44100},
                            Expected{"mono.oga", 12000, 1, 24000}, Expected{"mono.ogg", 12000, 1, 24000},
                            Expected{"stereo.ogg", 11025, 2, 44100}, Expected{"mono.opus", 24000, 1, 48000},
                            Expected{"stereo.opus", 12000, 2, 48000}}) {
    expectSound(decodeAudio(bytes(e.file)), e);
  }
}

// Each decoder is called directly, so neither can hide a failure of the other. Both must give the
// same length, channels and rate and a peak within the same bounds; the samples are not compared
// one by one.
TEST_F(AudioDecodingTest, BothVorbisDecodersAgree) {
  for (const Expected& e : {Expected{"mono.ogg", 12000, 1, 24000}, Expected{"stereo.ogg", 11025, 2, 44100}}) {
    expectSound(decodeVorbisWithStb(bytes(e.file)), e);
    expectSound(decodeVorbisWithLibvorbis(bytes(e.file)), e);
  }
}

TEST_F(AudioDecodingTest, ReadsSamplesThroughTheExportedFunctions) {
  // On success the function hands over a buffer that the caller owns and must give back with
  // tandrel_audio_free. The same variable is used for the second read, so the first buffer has to
  // be freed before it.
  float* samples = nullptr;
  std::uint64_t frames = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  ASSERT_EQ(tandrel_audio_read_samples_from_file(dir_->file("stereo.opus").c_str(), &samples, &frames, &channels,
                                                 &rate),
            TANDREL_AUDIO_OK);
  EXPECT_EQ(frames, 12000u);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(rate, 48000u);
  tandrel_audio_free(samples);

  const auto flac = bytes("mono.flac");
  ASSERT_EQ(tandrel_audio_read_samples_from_memory(flac.data(), flac.size(), &samples, &frames, &channels, &rate),
            TANDREL_AUDIO_OK);
  EXPECT_EQ(frames, 12000u);
  tandrel_audio_free(samples);

  EXPECT_EQ(tandrel_audio_read_samples_from_file(dir_->file("absent.wav").c_str(), &samples, &frames, &channels,
                                                 &rate),
            TANDREL_AUDIO_FILE_NOT_FOUND);
}

TEST_F(AudioDecodingTest, TellsUnknownFromDamagedData) {
  // Turns the decoder's exception into its result code, so that each kind of input can be compared
  // in one line.
  const auto result = [](std::vector<std::uint8_t> data) {
    try {
      (void)decodeAudio(data);
      return TANDREL_AUDIO_OK;
    } catch (const AudioError& e) {
      return e.result();
    }
  };
  const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(result(text("plain text, not audio")), TANDREL_AUDIO_UNKNOWN_FORMAT);
  // No bytes at all count as unknown, not as damaged.
  EXPECT_EQ(result({}), TANDREL_AUDIO_UNKNOWN_FORMAT);

  auto flac = bytes("mono.flac");
  // Only the first four bytes, the "fLaC" mark, survive: the data is still recognized as FLAC and
  // then fails to decode, which must not be reported as an unknown format.
  std::fill(flac.begin() + 4, flac.end(), 0x5a);
  EXPECT_EQ(result(flac), TANDREL_AUDIO_DECODE_FAILED);

  auto opus = bytes("mono.opus");
  // An Ogg page header with a single segment takes 28 bytes and the mono OpusHead packet 19, so
  // the zeros start at byte 47, right after the first page.
  std::fill(opus.begin() + 28 + 19, opus.end(), 0x00);  // keep the page header and the "OpusHead" mark
  EXPECT_EQ(result(opus), TANDREL_AUDIO_DECODE_FAILED);

  auto ogg = bytes("mono.ogg");
  // The 28 bytes of page header and the first 12 of the identification packet stay: its type byte,
  // "vorbis", the version and the channel count. The damage starts at the sample rate, so the
  // stream is still known as Vorbis.
  std::fill(ogg.begin() + 40, ogg.end(), 0xa5);
  EXPECT_EQ(result(ogg), TANDREL_AUDIO_DECODE_FAILED) << "both Vorbis decoders refuse it";
}

TEST_F(AudioDecodingTest, KeepsTheWholeFramesOfAWavCutShort) {
  auto wav = bytes("stereo24.wav");
  const char mark[] = "data";
  // The search takes four characters, without the terminating zero. If the mark is absent the
  // offset equals the file's size, and the assertion below stops the test.
  const auto data = std::search(wav.begin(), wav.end(), mark, mark + 4) - wav.begin();
  ASSERT_LT(static_cast<std::size_t>(data), wav.size());
  // The 8 bytes are the chunk's name and its size. A frame is 2 channels of 3 bytes, so 604 bytes
  // of samples hold 100 frames and 4 bytes over. The size in the header still speaks of all 11025
  // frames, so the decoder has to go by the bytes that are there.
  wav.resize(static_cast<std::size_t>(data) + 8 + 6 * 100 + 4);  // 100 frames of 6 bytes and part of the next
  const PcmSound sound = decodeAudio(wav);
  EXPECT_EQ(sound.frames(), 100u);
  EXPECT_EQ(sound.channels, 2u);
}

}  // namespace
}  // namespace tandrel::audio
