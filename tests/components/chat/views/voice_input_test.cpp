// The composer with voice input against a scripted recorder plugin on the
// engine's in-process messenger: the recorder box in place of the field, the
// manual way ending with the send button, the realtime way's mute and stop
// buttons, buttons inert while stopping, the footer under the box, and the
// waveform's bars and redraws.

#include "components/chat/composer/audio_recorder_box.h"
#include "components/chat/composer/audio_waveform_painter.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_voice_input.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/ui/tooltip.h"
#include "conversation/media/scripted_recorder_plugin.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using tandrel::testing::pcmTone;

// What one call of the audio chunk callback handed over: byte count and end marker, not the audio
// itself. The defaulted equality lets a test compare a whole run of deliveries, order included, in
// one expectation.
struct Delivery {
  qsizetype size;
  bool finalChunk;
  bool operator==(const Delivery&) const = default;
};

// Each test calls make() once, then drives the composer through click() and send(), which settle
// before returning so that the widgets can be checked straight after. The plugin plays the
// platform side of the messenger whose app end the voice input listens to.
class VoiceComposer : public ::testing::Test {
protected:
  VoiceComposer() {
    window.resize(800, 200);
    window.setLayout(new QVBoxLayout());
    window.show();
  }
  // The composer holds a raw pointer to the voice input, so it has to go first. Left to the
  // members' own destruction, voice would die before window deletes its child. Microtasks are
  // drained while the messenger, plugin and recorded state still exist, since callbacks capture
  // this.
  ~VoiceComposer() override {
    delete input;
    voice.reset();
    async::drainMicrotasks();
  }

  // Only realtimeAudio separates the two ways of recording. The footer, when given, is handed on
  // to the composer.
  void make(bool realtime, QWidget* footer = nullptr) {
    ChatAudioRecorder::Options options;
    options.audioInputEnabled = true;
    options.realtimeAudio = realtime;
    options.onInterrupt = [this] { ++interrupts; };
    options.onAudioChunk = [this](const QByteArray& bytes, bool finalChunk) {
      deliveries.push_back({bytes.size(), finalChunk});
      // An already finished future, so the recorder never has to wait for the consumer.
      return async::readyFuture();
    };
    voice = std::make_unique<ChatVoiceInput>(std::move(options), &messenger.appEnd());
    ChatThreadInputParameters p;
    p.controller = &controller;
    p.placeholder = "Message the agent";
    p.audioInputEnabled = true;
    p.voiceInput = voice.get();
    p.footer = footer;
    input = new ChatThreadInput(std::move(p), &window);
    auto* column = static_cast<QVBoxLayout*>(window.layout());
    column->addWidget(input);
    column->addStretch(1);
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) tandrel::testing::pumpFor(1ms);
  }
  void click(QWidget* widget) {
    tandrel::testing::click(widget);
    settle();
  }
  void send(const QByteArray& bytes) {
    plugin.send(bytes);
    settle();
  }
  // Owned on the voice input's side, so the tests reach it there and not through the composer.
  [[nodiscard]] AudioRecorderBox* box() const { return voice->box(); }

  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  engine::EngineMessenger messenger;
  tandrel::testing::ScriptedRecorderPlugin plugin{messenger};
  ChatThreadController controller{nullptr};
  QWidget window;
  std::unique_ptr<ChatVoiceInput> voice;
  ChatThreadInput* input = nullptr;
  std::vector<Delivery> deliveries;
  int interrupts = 0;
};

TEST_F(VoiceComposer, ManualRecordingShowsTheBoxAndEndsWithTheSendButton) {
  auto* footer = new QLabel("Connectors");
  make(false, footer);
  ASSERT_TRUE(input->recordButton()->isVisible());
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::placeholder);
  click(input->recordButton());
  ASSERT_TRUE(voice->isRecording());
  EXPECT_FALSE(input->field()->isVisible());
  EXPECT_FALSE(input->recordButton()->isVisible());
  ASSERT_TRUE(box()->isVisible());
  EXPECT_EQ(box()->leadingButton()->tooltip()->text(), "Cancel recording");
  EXPECT_EQ(box()->leadingButton()->tooltip()->delay(), 1000ms);
  EXPECT_FALSE(box()->stopButton()->isVisible());
  EXPECT_DOUBLE_EQ(input->cornerRadius(), ChatThreadInput::kWideRadius);

  // The send button sits beside the box, the footer 6 pixels under it.
  auto* sendButton = input->sendSlot()->sendButton();
  ASSERT_TRUE(sendButton->isVisible());
  // Both areas are mapped into the composer's coordinates, as the widgets may have different
  // parents.
  const QRect boxArea(box()->mapTo(input, QPoint()), box()->size());
  const QRect sendArea(sendButton->mapTo(input, QPoint()), sendButton->size());
  EXPECT_GE(sendArea.left(), boxArea.right());
  EXPECT_LT(sendArea.top(), boxArea.bottom());
  // QRect::bottom() is the last row inside the box, so + 1 gives the first row below it and + 6
  // the gap.
  EXPECT_EQ(footer->mapTo(input, QPoint()).y(), boxArea.bottom() + 1 + 6);

  // The waveform's width sizes the level history; loud chunks fill it.
  auto* waveform = box()->waveform();
  // One level per 4 pixels, but at least 16: a width of 400 gives 100, while 40 would give 10 and
  // is raised to 16.
  EXPECT_EQ(voice->recorder().levelCapacity(), std::max(16, waveform->width() / 4));
  send(pcmTone(6000));
  send(pcmTone(6000, 0));
  EXPECT_EQ(waveform->levels().size(), 2u);
  EXPECT_GT(waveform->levels().front(), 0.4);

  click(sendButton);
  // The empty check comes first because back() on an empty vector is undefined.
  tandrel::testing::pumpUntil([&] { return !deliveries.empty() && deliveries.back().finalChunk; });
  // Manual recording holds the audio back: the two chunks of 6000 bytes arrive joined as 12000,
  // then an empty final chunk marks the end.
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{12000, false}, {0, true}}));
  EXPECT_FALSE(voice->isRecording());
  EXPECT_FALSE(box()->isVisible());
  EXPECT_TRUE(input->field()->isVisible());
  EXPECT_TRUE(input->recordButton()->isVisible());
  EXPECT_TRUE(waveform->levels().empty());
  // With the box gone the footer moves up into the send slot's row.
  EXPECT_EQ(footer->mapTo(input, QPoint()).y(), input->sendSlot()->mapTo(input, QPoint()).y());
}

TEST_F(VoiceComposer, RealtimeBoxMutesOrStopsAndIsInertWhileStopping) {
  make(true);
  struct Case {
    const char* name;
    bool stop;
    std::vector<Delivery> delivered;
    int interrupts;
  };
  // Both cases run on the same composer, so the second also proves that recording can start again.
  // Realtime passes the 960 bytes on at once; muting adds nothing, while stopping adds the empty
  // final chunk and one interrupt.
  for (const Case& c : {Case{"mute", false, {{960, false}}, 0}, Case{"stop", true, {{960, false}, {0, true}}, 1}}) {
    SCOPED_TRACE(c.name);
    deliveries.clear();
    interrupts = 0;
    click(input->recordButton());
    ASSERT_TRUE(box()->isVisible());
    EXPECT_FALSE(input->sendSlot()->isVisible());
    EXPECT_EQ(box()->leadingButton()->tooltip()->text(), "Mute microphone");
    EXPECT_EQ(box()->stopButton()->tooltip()->text(), "Stop recording");
    send(pcmTone(960));

    // Keeps the recorder in its stopping state until releaseStop(), so the dimmed buttons can be
    // observed.
    plugin.holdStop = true;
    click(c.stop ? box()->stopButton() : box()->leadingButton());
    ASSERT_TRUE(voice->recorder().isStopping());
    EXPECT_DOUBLE_EQ(box()->stopButton()->opacity(), 0.55);
    EXPECT_DOUBLE_EQ(box()->leadingButton()->opacity(), 0.55);
    click(box()->stopButton());  // inert
    click(box()->leadingButton());
    // A live stop button would have raised the count to 1 after muting, or 2 after stopping.
    EXPECT_EQ(interrupts, c.interrupts);

    plugin.releaseStop();
    tandrel::testing::pumpUntil([&] { return !voice->isRecording(); });
    settle();
    EXPECT_EQ(deliveries, c.delivered);
    EXPECT_TRUE(input->field()->isVisible());
    EXPECT_DOUBLE_EQ(box()->stopButton()->opacity(), 1.0);
  }
}

TEST(AudioWaveformPainter, DrawsTheNewestLevelRightmostAndRedrawsOnlyOnChange) {
  AudioWaveformPainter painter;
  painter.resize(100, 32);
  painter.setColor(Qt::white);
  // Taken after the setup, so resizing and the first colour don't count.
  const int before = painter.redrawRequests();
  painter.setLevels({1.0});
  painter.setLevels({1.0});
  painter.setColor(Qt::white);
  // One request for the first setLevels(); the repeated levels and the repeated white add none.
  EXPECT_EQ(painter.redrawRequests(), before + 1);
  painter.setColor(Qt::red);
  EXPECT_EQ(painter.redrawRequests(), before + 2);
  // Back to white for the pixel checks: qGray of pure red is only 87, below the threshold of 100
  // even at full opacity.
  painter.setColor(Qt::white);

  painter.show();
  QImage image(painter.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  // DrawChildren without DrawWindowBackground leaves the black fill in place, so gray values show
  // the bars' opacity directly.
  painter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // 25 bars 2 pixels wide spread over the width: the newest (full) one at
  // the right edge (centre 99),
  // √1 × 0.9 × 32 ≈ 29 pixels long plus its round caps, at 66 %; the empty
  // ones 1 pixel plus caps at 24 %.
  const auto tallness = [&](int x) {
    int rows = 0;
    // 100 lies between an empty bar's gray (24 % of 255 ≈ 61) and the full bar's (66 % ≈ 168), so
    // only rows of a full bar count.
    for (int y = 0; y < image.height(); ++y) rows += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
    return rows;
  };
  const auto strongest = [&](int x) {
    int gray = 0;
    for (int y = 0; y < image.height(); ++y) gray = std::max(gray, qGray(image.pixel(x, y)));
    return gray;
  };
  // 29 rows plus a 1 pixel cap at each end make 31; the tolerance covers antialiased ends.
  EXPECT_NEAR(tallness(98), 31, 1);
  EXPECT_NEAR(strongest(98), 168, 12);
  // The oldest slot has no level yet, but its bar must still be drawn: dim, not absent.
  EXPECT_LE(strongest(1), 70);
  EXPECT_GT(strongest(1), 0);
  EXPECT_EQ(strongest(3), 0);  // the gap between bars
}

}  // namespace
}  // namespace tandrel::chat
