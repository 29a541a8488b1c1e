/*
 * Puts an audio recorder and its box behind the composer's voice interface. The composer's calls
 * go straight to the recorder, while the recorder's failures come back through a callback and
 * appear as a toast looked up from the box. The box keeps a reference to the recorder, so it is
 * built after it and destroyed before it.
 */
#include "components/chat/composer/chat_voice_input.h"

#include "components/chat/composer/audio_recorder_box.h"
#include "components/ui/toast.h"

namespace tandrel::chat {

ChatVoiceInput::ChatVoiceInput(ChatAudioRecorder::Options options, engine::BinaryMessenger* messenger)
    : recorder_(std::make_unique<ChatAudioRecorder>(
          std::move(options), [this](const QString& title, const QString& text) { showFailure(title, text); },
          messenger)),
      box_(new AudioRecorderBox(*recorder_)) {
  // An explicit hide keeps the box hidden when a parent that adopts it is shown.
  box_->hide();
}

ChatVoiceInput::~ChatVoiceInput() {
  // The box listens to the recorder: it goes first.
  delete box_.data();
  // Resetting here, while `box_` still exists as a null pointer, means a failure reported during
  // teardown ends at the check in showFailure().
  recorder_.reset();
}

bool ChatVoiceInput::usesSendButton() const { return recorder_->way() == ChatAudioRecorder::Way::manual; }

void ChatVoiceInput::startRecording() { recorder_->startAudioRecording().ignore(); }

void ChatVoiceInput::stopAndCommit() { recorder_->stopAudioRecording(true).ignore(); }

void ChatVoiceInput::cancelRecording() { recorder_->cancelAudioRecording().ignore(); }

void ChatVoiceInput::clearLevelHistory() { recorder_->resetAudioDraft(); }

QWidget* ChatVoiceInput::recorderBox() { return box_; }

Subscription ChatVoiceInput::listen(std::function<void()> onChange) { return recorder_->addListener(std::move(onChange)); }

void ChatVoiceInput::showFailure(const QString& title, const QString& description) const {
  if (!box_) return;
  if (auto* toasts = studio::ToastHost::of(box_)) {
    toasts->showToast({studio::ToastVariant::destructive, title, description});
  }
}

}  // namespace tandrel::chat
