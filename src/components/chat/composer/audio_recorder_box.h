#pragma once

// What the composer shows in place of its text field while recording: from
// left to right the microphone button that ends a realtime recording without
// committing it (the cancel button in the manual way), the live waveform
// filling the free width (its width sizes the level history), and in the
// realtime ways the stop button that interrupts the agent and commits. The
// manual way ends with the composer's own send button beside the box. Every
// button is inert while the recording stops.

#include "core/subscription.h"

#include <QWidget>

namespace tandrel::chat {

class AudioWaveformPainter;
class ChatAudioRecorder;
class ComposerRoundButton;

class AudioRecorderBox final : public QWidget {
public:
  explicit AudioRecorderBox(ChatAudioRecorder& recorder, QWidget* parent = nullptr);

  // Cancel (manual way) or mute (realtime ways).
  [[nodiscard]] ComposerRoundButton* leadingButton() const { return leading_; }
  [[nodiscard]] ComposerRoundButton* stopButton() const { return stop_; }
  [[nodiscard]] AudioWaveformPainter* waveform() const { return waveform_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void refresh();

  ChatAudioRecorder& recorder_;
  ComposerRoundButton* leading_;
  AudioWaveformPainter* waveform_;
  ComposerRoundButton* stop_;
  Subscription listening_;
};

}  // namespace tandrel::chat
