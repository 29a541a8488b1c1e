// The engine playing into the silent sink on the fake clock: PCM buffer
// streams, whole sounds, voices and their events.

#include "async/clock.h"
#include "audio_fixtures.h"
#include "host/audio/audio_engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::audio {
namespace {

using namespace std::chrono_literals;

// One engine event as the callback received it; comparable, so a test can check the whole sequence
// with its order.
struct Event {
  std::int32_t kind;
  std::uint32_t sound;
  std::uint32_t handle;
  bool operator==(const Event&) const = default;
};

class AudioStreamTest : public ::testing::Test {
protected:
  // Has to run first in each test: it starts the engine on a silent sink and begins recording
  // events.
  void start(OutputFormat format) {
    ASSERT_EQ(engine_.init(format,
                           [this](Mixer& mixer) {
                             auto sink = std::make_unique<SilentAudioOutput>(mixer);
                             // The engine takes ownership of the sink; the plain pointer is kept
                             // only to read its peak and frame count while the engine still has
                             // it.
                             sink_ = sink.get();
                             return sink;
                           }),
              TANDREL_AUDIO_OK);
    // The callback takes a plain function pointer, so the lambda can't capture; the fixture
    // travels as the user pointer instead.
    engine_.setEventCallback(
        [](std::int32_t kind, std::uint32_t sound, std::uint32_t handle, void* self) {
          static_cast<AudioStreamTest*>(self)->events_.push_back({kind, sound, handle});
        },
        this);
  }

  // Plays `duration` of audio on the fake clock and delivers the events
  // (posted to the event loop as they happen).
  void play(async::Duration duration) {
    // Advancing the clock renders the audio, but the events wait in the loop until the queue is
    // run, so both steps are needed before looking at events_.
    clock_.advance(duration);
    testing::runQueued();
  }

  // At 24000 Hz, mono, 16 bits, a second takes 48000 bytes: the default room holds 240 s, and 0.25
  // s of buffering is 6000 frames.
  std::uint32_t stream(std::uint64_t maxBytes = 11'520'000, double buffering = 0.25) {
    std::uint32_t id = 0;
    EXPECT_EQ(engine_.createBufferStream(24000, 1, TANDREL_AUDIO_PCM_S16, maxBytes, buffering, &id),
              TANDREL_AUDIO_OK);
    return id;
  }

  TandrelAudioResult add(std::uint32_t sound, const QByteArray& pcm) {
    return engine_.addStreamData(
        sound, {reinterpret_cast<const std::uint8_t*>(pcm.constData()), static_cast<std::size_t>(pcm.size())});
  }

  // The clock and its scope are declared before the engine, so the engine is created after them
  // and destroyed while they still exist.
  async::FakeClock clock_;
  async::ScopedClock scoped_{clock_};
  AudioEngine engine_;
  SilentAudioOutput* sink_ = nullptr;
  std::vector<Event> events_;
};

TEST_F(AudioStreamTest, PlaysAPcmStreamIntoTheSilentSink) {
  start({24000, 1});
  const std::uint32_t sound = stream();
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);

  // 2400 frames, under the 6000 the stream waits for, so the voice is valid but silent.
  ASSERT_EQ(add(sound, testing::sinePcm16(24000, 1, 0.1)), TANDREL_AUDIO_OK);
  play(100ms);
  EXPECT_EQ(sink_->peak(), 0.0f) << "silent until 0.25 s are buffered";
  EXPECT_TRUE(engine_.isValidVoiceHandle(voice));

  // Now 0.4 s are buffered, over the threshold, and the sine is heard at its half scale.
  ASSERT_EQ(add(sound, testing::sinePcm16(24000, 1, 0.3)), TANDREL_AUDIO_OK);
  play(100ms);
  EXPECT_NEAR(sink_->peak(), 0.5f, 0.01f);

  // The 0.3 s left are played early in this second and the stream then runs dry. That alone must
  // neither end the voice nor raise an event.
  play(1s);
  EXPECT_TRUE(engine_.isValidVoiceHandle(voice)) << "waits for more data until its end is marked";
  EXPECT_TRUE(events_.empty());

  ASSERT_EQ(engine_.setDataEnded(sound), TANDREL_AUDIO_OK);
  play(100ms);
  EXPECT_FALSE(engine_.isValidVoiceHandle(voice));
  EXPECT_EQ(events_, std::vector<Event>({{TANDREL_AUDIO_EVENT_VOICE_ENDED, sound, voice}}));
  // The four steps add up to 1.3 s, or 31200 frames: the sink goes on rendering while the voice
  // has nothing to play.
  EXPECT_GE(sink_->framesRendered(), 24000u * 13 / 10);
}

TEST_F(AudioStreamTest, AStreamThatRunsDryBuffersAgain) {
  start({24000, 1});
  const std::uint32_t sound = stream(11'520'000, 0.25);
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);
  // 0.3 s is over the buffering time, so playback starts without waiting for more.
  ASSERT_EQ(add(sound, testing::sinePcm16(24000, 1, 0.3)), TANDREL_AUDIO_OK);
  play(500ms);  // plays the 0.3 s and runs dry
  ASSERT_EQ(add(sound, QByteArray(4800 * 2, '\0')), TANDREL_AUDIO_OK);  // 0.2 s: under the buffering time
  play(300ms);
  EXPECT_TRUE(engine_.isValidVoiceHandle(voice));
  // Marking the end lifts the buffering wait: the 0.2 s held back are played within the next 300
  // ms, and then the voice ends.
  ASSERT_EQ(engine_.setDataEnded(sound), TANDREL_AUDIO_OK);  // the end plays out what is there
  play(300ms);
  EXPECT_FALSE(engine_.isValidVoiceHandle(voice));
}

TEST_F(AudioStreamTest, RefusesDataBeyondItsRoomOrAfterItsEnd) {
  start({24000, 1});
  // Room for 4800 bytes, which is 2400 frames or 0.1 s, and no buffering time, so a voice starts
  // with whatever is there.
  const std::uint32_t sound = stream(4800, 0.0);
  EXPECT_EQ(add(sound, QByteArray(4800, '\0')), TANDREL_AUDIO_OK);
  EXPECT_EQ(add(sound, QByteArray(2, '\0')), TANDREL_AUDIO_BUFFER_FULL);
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);
  std::uint32_t second = 0;
  // A stream is consumed as it plays, so it takes one voice at a time.
  EXPECT_EQ(engine_.play(sound, 1.0f, &second), TANDREL_AUDIO_STREAM_BUSY);
  play(100ms);  // 2400 frames: all of it played
  EXPECT_EQ(add(sound, QByteArray(4800, '\0')), TANDREL_AUDIO_OK) << "played data makes room";
  ASSERT_EQ(engine_.setDataEnded(sound), TANDREL_AUDIO_OK);
  // The stream is also full again at this point; that the end is reported, and not the lack of
  // room, shows which refusal comes first.
  EXPECT_EQ(add(sound, QByteArray(2, '\0')), TANDREL_AUDIO_STREAM_ENDED);
  EXPECT_EQ(engine_.addStreamData(999, {}), TANDREL_AUDIO_INVALID_SOUND);
}

TEST_F(AudioStreamTest, KeepsAPartialFrameUntilTheRestArrives) {
  start({24000, 1});
  const std::uint32_t sound = stream(11'520'000, 0.0);
  const QByteArray pcm = testing::sinePcm16(24000, 1, 0.1);  // 4800 bytes
  // The odd byte has to be held and joined with the first byte of the next piece. Were it dropped,
  // every later sample would be put together from the wrong two bytes.
  ASSERT_EQ(add(sound, pcm.left(2401)), TANDREL_AUDIO_OK);  // 1200 frames and half a sample
  ASSERT_EQ(add(sound, pcm.mid(2401)), TANDREL_AUDIO_OK);
  ASSERT_EQ(engine_.setDataEnded(sound), TANDREL_AUDIO_OK);
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);
  // The time is checked from both sides: still playing at 90 ms, gone at 130 ms, around the 100 ms
  // the 2400 frames last.
  play(90ms);
  EXPECT_TRUE(engine_.isValidVoiceHandle(voice));
  play(40ms);
  EXPECT_FALSE(engine_.isValidVoiceHandle(voice)) << "2400 frames: 0.1 s";
  EXPECT_NEAR(sink_->peak(), 0.5f, 0.01f);
}

TEST_F(AudioStreamTest, PlaysASoundAtTheOutputsRateAndChannels) {
  // The output has twice the sound's rate and two channels, so the 12000 mono frames must become
  // 24000 stereo ones. Without the rate conversion the voice would end after 0.25 s.
  start({48000, 2});
  const QByteArray wav = testing::wavFile(testing::sinePcm16(24000, 1, 0.5), 24000, 1);
  std::uint32_t sound = 0;
  ASSERT_EQ(engine_.loadMemory({reinterpret_cast<const std::uint8_t*>(wav.constData()),
                                static_cast<std::size_t>(wav.size())},
                               &sound),
            TANDREL_AUDIO_OK);
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 0.5f, &voice), TANDREL_AUDIO_OK);
  play(460ms);
  EXPECT_TRUE(engine_.isValidVoiceHandle(voice));
  play(80ms);
  EXPECT_FALSE(engine_.isValidVoiceHandle(voice)) << "0.5 s, whatever the rates";
  // Half scale in the file times the volume of 0.5 gives 0.25.
  EXPECT_NEAR(sink_->peak(), 0.25f, 0.01f) << "at half volume";
}

TEST_F(AudioStreamTest, StopsVoicesAndDisposesSounds) {
  start({24000, 1});
  const std::uint32_t sound = stream();
  std::uint32_t voice = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);
  EXPECT_EQ(engine_.stop(voice), TANDREL_AUDIO_OK);
  EXPECT_FALSE(engine_.isValidVoiceHandle(voice));
  EXPECT_EQ(engine_.stop(voice), TANDREL_AUDIO_OK) << "a voice that ended can be stopped again";

  std::uint32_t again = 0;
  ASSERT_EQ(engine_.play(sound, 1.0f, &again), TANDREL_AUDIO_OK);
  // Disposing a sound also ends the voice still playing it.
  EXPECT_EQ(engine_.disposeSound(sound), TANDREL_AUDIO_OK);
  EXPECT_FALSE(engine_.isValidVoiceHandle(again));
  // The refused call must leave `again` as it was, because the events expected below still name
  // that voice.
  EXPECT_EQ(engine_.play(sound, 1.0f, &again), TANDREL_AUDIO_INVALID_SOUND);
  // The events are only posted so far; this runs the queue. A voice's end comes before its sound's
  // disposal, which carries no voice and so has handle 0.
  play(10ms);
  EXPECT_EQ(events_, std::vector<Event>({{TANDREL_AUDIO_EVENT_VOICE_ENDED, sound, voice},
                                         {TANDREL_AUDIO_EVENT_VOICE_ENDED, sound, again},
                                         {TANDREL_AUDIO_EVENT_SOUND_DISPOSED, sound, 0}}));
}

// Uses an engine of its own without the fixture: the first calls need one that has not been
// started, and nothing here is played.
TEST(AudioEngineTest, NeedsToBeStartedAndChecksItsArguments) {
  AudioEngine engine;
  std::uint32_t id = 0;
  EXPECT_EQ(engine.createBufferStream(24000, 1, TANDREL_AUDIO_PCM_S16, 100, 0.25, &id), TANDREL_AUDIO_NOT_INITIALIZED);
  EXPECT_EQ(engine.play(1, 1.0f, &id), TANDREL_AUDIO_NOT_INITIALIZED);
  ASSERT_EQ(engine.init({24000, 1}, [](Mixer& m) { return std::make_unique<SilentAudioOutput>(m); }),
            TANDREL_AUDIO_OK);
  // Each of these three calls has one wrong argument, in turn an unknown sample format, a rate of
  // zero and a negative buffering time, so each check is tested by itself.
  EXPECT_EQ(engine.createBufferStream(24000, 1, 77, 100, 0.25, &id), TANDREL_AUDIO_INVALID_ARGUMENT);
  EXPECT_EQ(engine.createBufferStream(0, 1, TANDREL_AUDIO_PCM_S16, 100, 0.25, &id), TANDREL_AUDIO_INVALID_ARGUMENT);
  EXPECT_EQ(engine.createBufferStream(24000, 1, TANDREL_AUDIO_PCM_S16, 100, -1, &id), TANDREL_AUDIO_INVALID_ARGUMENT);
  EXPECT_EQ(engine.loadFile("/nonexistent.wav", &id), TANDREL_AUDIO_FILE_NOT_FOUND);
  engine.deinit();
  EXPECT_FALSE(engine.isInitialized());
}

}  // namespace
}  // namespace tandrel::audio
