// The composer's voice input against a scripted recorder plugin on the
// engine's in-process messenger, on the fake clock: the three ways, flushes,
// commit thresholds, speech detection, slow deliveries, failures, teardown.

#include "conversation/media/chat_audio_recorder.h"
#include "async/clock.h"
#include "conversation/media/scripted_recorder_plugin.h"
#include "core/errors.h"
#include "engine/engine_messenger.h"
#include "engine/platform_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;

using testing::pcmTone;

// Keeps only the size and the final flag of a chunk; the defaulted comparison lets whole lists of
// deliveries be compared at once.
struct Delivery {
  qsizetype size;
  bool finalChunk;
  bool operator==(const Delivery&) const = default;
};

class ChatAudioRecorderTest : public ::testing::Test {
protected:
  // The recorder goes first, and the work its end sets off is run here, while the messenger, the
  // plugin and the lists its callbacks write to still exist.
  ~ChatAudioRecorderTest() override {
    recorder.reset();
    async::drainMicrotasks();
  }

  // Collects deliveries only when the test brings no callback of its own, and reports each as
  // finished at once. Calling it again replaces the recorder, which destroys the former one.
  ChatAudioRecorder& make(ChatAudioRecorder::Options options) {
    if (!options.onAudioChunk) {
      options.onAudioChunk = [this](const QByteArray& bytes, bool finalChunk) {
        deliveries.push_back({bytes.size(), finalChunk});
        return async::readyFuture();
      };
    }
    recorder = std::make_unique<ChatAudioRecorder>(
        std::move(options),
        [this](const QString& title, const QString& text) { toasts.push_back((title + ": " + text).toStdString()); },
        &messenger.appEnd());
    return *recorder;
  }

  // The plugin's end sends a chunk of the recording.
  void send(const QByteArray& bytes, const char* method = "onStreamData") {
    plugin.send(bytes, method);
    settle();
  }
  // Several short rounds are pumped because starting is a chain of plugin calls, where each reply
  // leads to the next call.
  void settle() {
    for (int i = 0; i < 5; ++i) testing::pumpFor(1ms);
  }
  void startRecording() {
    recorder->startAudioRecording().ignore();
    settle();
    // A fatal check in a helper leaves only the helper, so the test itself runs on after a failed
    // start.
    ASSERT_TRUE(recorder->isRecording());
  }

  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  engine::EngineMessenger messenger;
  testing::ScriptedRecorderPlugin plugin{messenger};
  // These are references into the plugin, so they have to be declared after it. Changing one here
  // changes how the plugin answers.
  std::vector<std::string>& calls = plugin.calls;
  Json& config = plugin.config;
  bool& permitted = plugin.permitted;
  bool& refuseStart = plugin.refuseStart;
  std::vector<std::string> toasts;
  std::vector<Delivery> deliveries;
  std::unique_ptr<ChatAudioRecorder> recorder;
};

TEST_F(ChatAudioRecorderTest, ManualRecordingFlushesEveryQuarterSecondOrAtTwelveThousandBytes) {
  make({.audioInputEnabled = true});
  startRecording();
  EXPECT_EQ(calls, (std::vector<std::string>{"create", "hasPermission", "startStream"}));
  EXPECT_EQ(config, (Json{{"encoder", "pcm16bits"}, {"sampleRate", 24000}, {"numChannels", 1}, {"bitRate", 128000},
                          {"autoGain", true}, {"echoCancel", true}, {"noiseSuppress", true}}));
  send(pcmTone(2400));
  clock.advance(250ms);
  settle();
  // 7200 bytes alone stay under the 12000 limit and wait in the buffer. The next 6000 take it
  // over, so the delivery comes without the clock moving.
  send(pcmTone(7200));
  send(pcmTone(6000));  // 13 200 buffered: flushed at once
  clock.advance(250ms);  // an empty buffer delivers nothing
  settle();
  send(pcmTone(1000));
  send({});  // empty chunks are ignored
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{2400, false}, {13200, false}}));
  // One level for each non-empty chunk: 2400, 7200, 6000 and 1000 bytes.
  EXPECT_EQ(recorder->levels().size(), 4u);
  // Stopping with a commit first delivers the 1000 bytes still buffered and then an empty final
  // chunk.
  recorder->stopAudioRecording(true).ignore();
  settle();
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{2400, false}, {13200, false}, {1000, false}, {0, true}}));
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->bytesSent(), 0);
  EXPECT_EQ(calls.back(), "dispose");
}

TEST_F(ChatAudioRecorderTest, CommitNeedsOneHundredMillisecondsOfAudio) {
  // At 24000 samples of two bytes a second, 100 ms are 4800 bytes. 3840 bytes (80 ms) are still
  // delivered but get no final chunk, while exactly 4800 is enough.
  for (const auto& [bytes, expected] : std::vector<std::pair<qsizetype, std::vector<Delivery>>>{
           {3840, {{3840, false}}}, {4800, {{4800, false}, {0, true}}}, {5760, {{5760, false}, {0, true}}}}) {
    deliveries.clear();
    make({.audioInputEnabled = true});
    startRecording();
    send(pcmTone(bytes));
    recorder->stopAudioRecording(true).ignore();
    settle();
    EXPECT_EQ(deliveries, expected) << bytes;
    EXPECT_EQ(recorder->bufferedBytes(), 0);
  }
}

TEST_F(ChatAudioRecorderTest, CancelKeepsWhatWasDeliveredAndDropsTheRest) {
  make({.audioInputEnabled = true});
  startRecording();
  // Chunks arrive at 0, 100, 200, 300, 400 and 500 ms, and flushes come at 250 and 500 ms. The
  // first takes three chunks (7200), the second two (4800), and the last chunk is still buffered
  // when the recording is cancelled.
  for (int i = 0; i < 6; ++i) {
    send(pcmTone(2400));
    clock.advance(100ms);
    settle();
  }
  recorder->cancelAudioRecording().ignore();
  settle();
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{7200, false}, {4800, false}}));
  EXPECT_EQ(recorder->bufferedBytes(), 0);
  EXPECT_TRUE(recorder->levels().empty());
}

TEST_F(ChatAudioRecorderTest, RealtimeDeliversFromTheFirstSpeechOn) {
  bool started = false;
  // The callback fails on purpose: the user gets a message, but the recording goes on.
  make({.audioInputEnabled = true, .realtimeAudio = true, .onRealtimeAudioStarted = [&] {
          started = true;
          return async::Future<void>::failed(StateError("agent busy"));
        }});
  startRecording();
  EXPECT_TRUE(started);
  EXPECT_EQ(toasts, (std::vector<std::string>{"Unable to start audio thread: agent busy"}));
  // Nothing is delivered before the first chunk that is loud enough. From then on quiet chunks go
  // out too, each on its own, so advancing the clock adds nothing.
  send(QByteArray(480, '\0'));  // silence
  send(pcmTone(480, 0));           // level under 0.004
  send(pcmTone(960));              // speech
  send(QByteArray(480, '\0'));  // quiet again, still delivered
  clock.advance(1s);
  settle();
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{960, false}, {480, false}}));
  // Only 1440 bytes were delivered, well under the 4800 a manual recording needs, yet the final
  // chunk is sent: realtime audio is not held to that threshold.
  recorder->interruptAndStop().ignore();
  settle();
  EXPECT_EQ(deliveries.back(), (Delivery{0, true}));
  EXPECT_TRUE(recorder->levels().empty());
}

TEST_F(ChatAudioRecorderTest, SlowDeliveriesKeepTheirOrderAndFailuresAreSwallowed) {
  // Appending to a deque leaves its elements in place, so a completer does not move even if
  // completing it leads to the next delivery being added.
  std::deque<async::Completer<void>> inFlight;
  std::vector<Delivery> begun;
  make({.audioInputEnabled = true, .realtimeAudio = true, .onAudioChunk = [&](const QByteArray& bytes, bool last) {
          begun.push_back({bytes.size(), last});
          inFlight.emplace_back();
          return inFlight.back().future();
        }});
  startRecording();
  send(pcmTone(100));
  send(pcmTone(200));
  send(pcmTone(300));
  // One delivery is in flight at a time; the other two chunks wait, which keeps their order.
  EXPECT_EQ(begun, (std::vector<Delivery>{{100, false}}));
  // A failed delivery counts as finished, so the next one begins.
  inFlight.front().completeError(StateError("lost"));
  settle();
  EXPECT_EQ(begun.size(), 2u);
  inFlight[1].complete();
  settle();
  EXPECT_EQ(begun, (std::vector<Delivery>{{100, false}, {200, false}, {300, false}}));
  auto stopping = recorder->stopAudioRecording(true);
  settle();
  EXPECT_EQ(begun.size(), 3u);  // the final chunk waits for the one in flight
  inFlight[2].complete();
  settle();
  ASSERT_EQ(begun.size(), 4u);
  EXPECT_EQ(begun.back(), (Delivery{0, true}));
  inFlight[3].complete();
  settle();
  EXPECT_TRUE(stopping.hasValue());
}

TEST_F(ChatAudioRecorderTest, WebrtcOnlyStartsAndStopsTheConnection) {
  std::vector<std::string> log;
  bool failStart = false;
  // With the WebRTC callbacks set, the recorder plugin is never called and no chunks are
  // delivered; the connection carries the sound.
  make({.audioInputEnabled = true,
        .realtimeAudio = true,
        .onStartWebrtcAudio = [&] {
          // The flag is captured by reference, so the same recorder can be made to fail on a later
          // attempt.
          log.push_back("start");
          return failStart ? async::Future<void>::failed(StateError("no offer")) : async::readyFuture();
        },
        .onStopWebrtcAudio = [&] {
          log.push_back("stop");
          return async::readyFuture();
        }});
  startRecording();
  recorder->stopAudioRecording(true).ignore();
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(deliveries.empty());
  failStart = true;
  recorder->startAudioRecording().ignore();
  settle();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(toasts, (std::vector<std::string>{"Unable to start audio thread: no offer"}));
  // Teardown while a WebRTC recording runs stops the connection.
  failStart = false;
  startRecording();
  recorder.reset();
  // The last entry was "start" before the reset, and nothing is pumped in between, so the stop has
  // to be called from the destructor itself.
  EXPECT_EQ(log.back(), "stop");
}

TEST_F(ChatAudioRecorderTest, RefusalsAndStreamErrors) {
  make({.audioInputEnabled = true});
  permitted = false;
  recorder->startAudioRecording().ignore();
  settle();
  EXPECT_FALSE(recorder->isRecording());
  permitted = true;
  refuseStart = true;
  recorder->startAudioRecording().ignore();
  settle();
  EXPECT_FALSE(recorder->isRecording());
  // The permission message has no text of its own, which is why the joined form ends in a colon
  // and a blank.
  EXPECT_EQ(toasts, (std::vector<std::string>{"Microphone access is required: ",
                                              "Unable to record audio: No microphone is available"}));
  // Both refused starts had already created a recorder in the plugin, and each has to dispose of
  // its own.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "dispose"), 2);

  // A stream error (the microphone unplugged) ends everything at once:
  // nothing buffered is delivered afterwards.
  refuseStart = false;
  calls.clear();
  startRecording();
  send(pcmTone(2400));
  send({}, "onStreamError");
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(toasts.back(), "Unable to record audio: unplugged");
  EXPECT_EQ(calls, (std::vector<std::string>{"create", "hasPermission", "startStream", "stop", "dispose"}));
  // A late chunk is ignored, and the second that follows covers four flush periods, so a timer
  // left running would show up here.
  send(pcmTone(2400));
  clock.advance(1s);
  settle();
  EXPECT_TRUE(deliveries.empty());
}

TEST_F(ChatAudioRecorderTest, TurningVoiceOffOrTearingDownEndsTheRecordingWithoutAFinalChunk) {
  make({.audioInputEnabled = true});
  startRecording();
  // Exactly 12000 bytes already reach the limit and go out at once. They would be enough for a
  // commit, so the missing final chunk comes from turning voice off.
  send(pcmTone(12000));
  recorder->setOptions({.audioInputEnabled = false});
  settle();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{12000, false}}));
  // These options do not pass through make(), so the collecting callback has to be given again.
  recorder->setOptions({.audioInputEnabled = true, .onAudioChunk = [this](const QByteArray& b, bool f) {
                          deliveries.push_back({b.size(), f});
                          return async::readyFuture();
                        }});
  startRecording();
  // Enough for a commit but too little to flush, so these bytes are still buffered at teardown and
  // have to be dropped with the recorder.
  send(pcmTone(6000));
  calls.clear();
  recorder.reset();
  settle();
  clock.advance(1s);
  settle();
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{12000, false}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "dispose"}));

  // Torn down while its stop is on the way: released once, nothing after it.
  make({.audioInputEnabled = true});
  startRecording();
  plugin.holdStop = true;
  recorder->stopAudioRecording(true).ignore();
  settle();
  // Cleared after the plugin has logged the stop, so that only what the teardown adds remains. The
  // interrupted stop must not dispose a second time once its answer arrives.
  calls.clear();
  recorder.reset();
  plugin.releaseStop();
  settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"dispose"}));
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{12000, false}}));
}

}  // namespace
}  // namespace tandrel::chat
