// The recorder plugin over GStreamer with a test source in place of the
// microphone: the asked format (rate checked by a tone's zero crossings), the
// gain control and noise suppression in the capture, the end of a stop, and
// a capture that fails while recording or cannot start.

#include "plugins/audio_recorder_plugin.h"

#include "plugin_channel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel::plugins {
namespace {

using testing::pumpUntil;

struct Heard {
  QByteArray pcm;
  int chunks = 0;
  int oddChunks = 0;
  std::vector<std::string> ends;  // "done" or the error's message
};

class AudioRecorderPluginTest : public ::testing::Test {
protected:
  void make(std::string source) {
    plugin.reset();  // its channel handler goes before the next one is set
    plugin = std::make_unique<AudioRecorderPlugin>(channel.platform(), AudioRecorderPlugin::Options{std::move(source)});
    channel.app().setMethodCallHandler([this](const engine::MethodCall& call) {
      if (call.method == "onStreamData") {
        const auto& bytes = call.arguments["bytes"].get_binary();
        heard.pcm.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        ++heard.chunks;
        if (bytes.size() % 2) ++heard.oddChunks;
      } else if (call.method == "onStreamDone") {
        heard.ends.push_back("done");
      } else if (call.method == "onStreamError") {
        heard.ends.push_back(call.arguments["message"].get<std::string>());
      }
      return async::Future<Json>::value(nullptr);
    });
  }
  static Json config(bool gain, bool noise = false) {
    return {{"encoder", "pcm16bits"}, {"sampleRate", 24000}, {"numChannels", 1}, {"bitRate", 128000},
            {"autoGain", gain},       {"echoCancel", gain},  {"noiseSuppress", noise}};
  }
  // Loudness of the second half of what was heard (after the gain settled).
  [[nodiscard]] double lateLevel() const {
    const auto* samples = reinterpret_cast<const qint16*>(heard.pcm.constData());
    const qsizetype count = heard.pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = count / 2; i < count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count - count / 2)) / 32768;
  }
  // Sign changes per second of the 16-bit samples heard.
  [[nodiscard]] double crossingsPerSecond() const {
    const auto* samples = reinterpret_cast<const qint16*>(heard.pcm.constData());
    const qsizetype count = heard.pcm.size() / 2;
    int crossings = 0;
    for (qsizetype i = 1; i < count; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return crossings * 24000.0 / double(count);
  }

  testing::PluginChannel channel{AudioRecorderPlugin::kChannel};
  std::unique_ptr<AudioRecorderPlugin> plugin;
  Heard heard;
};

TEST_F(AudioRecorderPluginTest, RecordsTheAskedFormatWithAndWithoutProcessing) {
  make("audiotestsrc is-live=true wave=sine freq=440 volume=0.05");
  struct Case {
    const char* name;
    bool gain;
    bool noise;
    const char* dsp;  // what the capture runs, or null for no processing
  };
  double plainLevel = 0;
  for (const Case& c : {Case{"plain", false, false, nullptr},
                        Case{"gain control", true, false, "echo-cancel=false gain-control=true noise-suppression=false"},
                        Case{"all", true, true, "echo-cancel=false gain-control=true noise-suppression=true"}}) {
    SCOPED_TRACE(c.name);
    heard = {};
    const std::string description = plugin->pipelineDescription(config(c.gain, c.noise));
    EXPECT_EQ(description.find("webrtcdsp") != std::string::npos, c.dsp != nullptr) << description;
    if (c.dsp) {
      EXPECT_NE(description.find(c.dsp), std::string::npos) << description;
    }
    const Json id = channel.call("create");
    EXPECT_EQ(channel.call("hasPermission", {{"recorderId", id}}), Json(true));
    channel.call("startStream", {{"recorderId", id}, {"config", config(c.gain, c.noise)}});
    EXPECT_EQ(channel.call("isRecording", {{"recorderId", id}}), Json(true));
    ASSERT_TRUE(pumpUntil([&] { return heard.pcm.size() >= 24000; }));  // half a second
    channel.call("stop", {{"recorderId", id}});
    ASSERT_TRUE(pumpUntil([&] { return !heard.ends.empty(); }));
    EXPECT_EQ(heard.ends, std::vector<std::string>{"done"});
    EXPECT_EQ(channel.call("isRecording", {{"recorderId", id}}), Json(false));
    EXPECT_EQ(heard.oddChunks, 0);
    // A 440 Hz tone crosses zero 880 times a second at the asked rate.
    EXPECT_NEAR(crossingsPerSecond(), 880, 60);
    if (!c.dsp) plainLevel = lateLevel();
    // The gain control lifts a quiet voice (0.035 plain, about 0.08 with it).
    if (c.gain && !c.noise) {
      EXPECT_GT(lateLevel(), 1.5 * plainLevel);
    }
    channel.call("dispose", {{"recorderId", id}});
  }
}

TEST_F(AudioRecorderPluginTest, ACaptureThatFailsEndsWithAStreamError) {
  make("audiotestsrc is-live=true ! identity error-after=4");
  const Json id = channel.call("create");
  channel.call("startStream", {{"recorderId", id}, {"config", config(true, true)}});
  ASSERT_TRUE(pumpUntil([&] { return !heard.ends.empty(); }));
  ASSERT_EQ(heard.ends.size(), 1u);
  EXPECT_NE(heard.ends[0], "done");
  EXPECT_FALSE(heard.ends[0].empty());
  EXPECT_EQ(channel.call("isRecording", {{"recorderId", id}}), Json(false));
  // The recorder can record again after it.
  channel.call("startStream", {{"recorderId", id}, {"config", config(false)}});
  channel.call("dispose", {{"recorderId", id}});

  make("nosuchsource");
  const Json other = channel.call("create");
  EXPECT_EQ(channel.errorCode("startStream", {{"recorderId", other}, {"config", config(false)}}), "record_failed");
  EXPECT_EQ(channel.call("isRecording", {{"recorderId", other}}), Json(false));
}

}  // namespace
}  // namespace tandrel::plugins
