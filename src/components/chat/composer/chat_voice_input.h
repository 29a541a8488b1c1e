#pragma once

// Voice input for a composer: the recorder (microphone, chunks to the host's
// sink, level history) with its recorder box. A host that enables voice
// input keeps one of these beside its composer, for at least as long as the
// composer, and hands it over in the composer's parameters; a rebuild passes
// new options here.

#include "components/chat/composer/chat_thread_input.h"
#include "conversation/media/chat_audio_recorder.h"

#include <QPointer>

#include <memory>

namespace tandrel::chat {

class AudioRecorderBox;

class ChatVoiceInput final : public ComposerVoiceInput {
public:
  // `messenger` is App's end of the engine (none: the default one).
  explicit ChatVoiceInput(ChatAudioRecorder::Options options, engine::BinaryMessenger* messenger = nullptr);
  // Teardown of the recording (no final chunk) and of the box.
  ~ChatVoiceInput() override;
  ChatVoiceInput(const ChatVoiceInput&) = delete;
  ChatVoiceInput& operator=(const ChatVoiceInput&) = delete;

  void setOptions(ChatAudioRecorder::Options options) { recorder_->setOptions(std::move(options)); }
  [[nodiscard]] ChatAudioRecorder& recorder() { return *recorder_; }
  [[nodiscard]] AudioRecorderBox* box() const { return box_; }

  [[nodiscard]] bool isRecording() const override { return recorder_->isRecording(); }
  [[nodiscard]] bool usesSendButton() const override;
  void startRecording() override;
  void stopAndCommit() override;
  void cancelRecording() override;
  void clearLevelHistory() override;
  [[nodiscard]] QWidget* recorderBox() override;
  [[nodiscard]] Subscription listen(std::function<void()> onChange) override;

private:
  void showFailure(const QString& title, const QString& description) const;

  std::unique_ptr<ChatAudioRecorder> recorder_;
  // The composer's layout adopts it; whichever ends first deletes it.
  QPointer<AudioRecorderBox> box_;
};

}  // namespace tandrel::chat
