// The composer while it records, over a scripted recorder plugin: the manual
// way (cancel, waveform, the send button, a footer under the box), the
// realtime way (mute, waveform, stop) and the realtime way stopping (its
// buttons inert). The waveform draws fixture levels: a spoken phrase with
// pauses, fed through the plugin as chunks of PCM.

#include "scene_support.h"

#include "components/chat/composer/audio_recorder_box.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_voice_input.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/media/scripted_recorder_plugin.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"

#include <QApplication>
#include <QPushButton>
#include <QMouseEvent>

#include <cmath>
#include <memory>

namespace tandrel::chat::scenes {
namespace {

// What a voice scene needs alive as long as it is shown.
struct VoiceSceneState {
  engine::EngineMessenger messenger;
  testing::ScriptedRecorderPlugin plugin{messenger};
  ChatThreadController controller{nullptr};
  std::unique_ptr<ChatVoiceInput> voice;
};

// The scene on screen (one at a time), for the steps run after it is shown.
std::weak_ptr<VoiceSceneState>& shownVoiceScene() {
  static std::weak_ptr<VoiceSceneState> shown;
  return shown;
}

void pumpEvents() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

void press(QWidget* button) {
  const QPointF at(button->width() / 2.0, button->height() / 2.0);
  QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(button, &down);
  QApplication::sendEvent(button, &up);
  pumpEvents();
}

QWidget* voiceScene(QWidget* window, bool realtime, bool withFooter) {
  auto state = std::make_shared<VoiceSceneState>();
  shownVoiceScene() = state;
  ChatAudioRecorder::Options options;
  options.audioInputEnabled = true;
  options.realtimeAudio = realtime;
  options.onAudioChunk = [](const QByteArray&, bool) { return async::readyFuture(); };
  state->voice = std::make_unique<ChatVoiceInput>(std::move(options), &state->messenger.appEnd());

  ChatThreadInputParameters p;
  p.controller = &state->controller;
  p.placeholder = "Message the agent…";
  p.audioInputEnabled = true;
  p.voiceInput = state->voice.get();
  p.toolWidget = studio::glyphButton(studio::icons::kPlus, 16, "icon-sm", "Attach", QColor(studio::colors::kMuted));
  // The composer is deleted with the window; the voice input after it.
  return sceneComposer(window, std::move(p), withFooter, state).root;
}

// Starts recording and feeds a phrase: syllables rising and falling, a
// pause, then softer words. Each chunk is 20 ms of a square wave.
void recordPhrase(QWidget* view) {
  auto state = shownVoiceScene().lock();
  auto* input = static_cast<ChatThreadInput*>(view->findChild<QWidget*>("scene-composer"));
  if (!state || !input) return;
  press(input->recordButton());
  for (int i = 0; i < 160; ++i) {
    const bool pause = i >= 70 && i < 95;
    const double syllable = std::abs(std::sin(i * 0.45)) * (i < 70 ? 1.0 : 0.55);
    const double level = pause ? 0.002 : 0.02 + 0.5 * syllable * syllable;
    state->plugin.send(testing::pcmTone(960, char(std::lround(level * 127))));
  }
  pumpEvents();
}

void registerVoiceScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView(
      "manual", [](QWidget* window) { return voiceScene(window, false, true); }, recordPhrase);
  page.addView(
      "realtime", [](QWidget* window) { return voiceScene(window, true, false); }, recordPhrase);
  page.addView(
      "stopping", [](QWidget* window) { return voiceScene(window, true, false); },
      [](QWidget* view) {
        recordPhrase(view);
        auto state = shownVoiceScene().lock();
        if (!state) return;
        // The recorder's stop never answers: the box stays in its stopping state.
        state->plugin.holdStop = true;
        if (auto* box = state->voice->box()) press(box->stopButton());
      });
}

STUDIO_GALLERY_PAGE("voice", registerVoiceScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
