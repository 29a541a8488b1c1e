/*
 * Lays out the controls shown while recording and turns their presses into recorder calls. The
 * recorder holds the state: its listener runs refresh, which reads the way, the stopping flag and
 * the levels again and passes them to the buttons and the waveform. In the other direction an
 * event filter on the waveform reports its width to the recorder as the level capacity.
 */
#include "components/chat/composer/audio_recorder_box.h"

#include "components/chat/composer/audio_waveform_painter.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/media/chat_audio_recorder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace tandrel::chat {

namespace {

// A round recorder control: a muted glyph, or with `filled` the stop square
// on a light disc like the send button's.
class RecorderButton final : public ComposerRoundButton {
public:
  explicit RecorderButton(bool filled) : filled_(filled) {}
  void setGlyph(char32_t glyph) {
    glyph_ = glyph;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (filled_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(studio::colors::kForeground));
      painter.drawEllipse(area);
      painter.setBrush(QColor(studio::colors::kPrimaryForeground));
      // The square starts at the origin and moves to the centre minus 5: on a 32-pixel disc it
      // covers 11 to 21 on both axes.
      painter.drawRoundedRect(QRectF(0, 0, 10, 10).translated(area.center() - QPointF(5, 5)), 2, 2);
      return;
    }
    painter.setFont(studio::iconFont(18));
    painter.setPen(QColor(studio::colors::kMuted));
    // The length of 1 is needed because glyph_ is a single code point with no terminator after it.
    painter.drawText(area, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
  }

private:
  bool filled_;
  char32_t glyph_ = studio::icons::kMic;
};

}  // namespace

AudioRecorderBox::AudioRecorderBox(ChatAudioRecorder& recorder, QWidget* parent)
    : QWidget(parent), recorder_(recorder), leading_(new RecorderButton(false)),
      waveform_(new AudioWaveformPainter()), stop_(new RecorderButton(true)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(leading_, 0, Qt::AlignVCenter);
  row->addWidget(waveform_, 1, Qt::AlignVCenter);
  row->addWidget(stop_, 0, Qt::AlignVCenter);
  stop_->setTooltipText(QStringLiteral("Stop recording"));
  waveform_->installEventFilter(this);

  // While the recording stops the buttons are inert (refresh), and the
  // recorder ignores a second stop anyway.
  leading_->setAction([this] {
    // The way is read at the press, not when the action is set, so one button serves both kinds of
    // recording.
    if (recorder_.way() == ChatAudioRecorder::Way::manual) {
      recorder_.cancelAudioRecording().ignore();
    } else {
      recorder_.stopAudioRecording(false).ignore();
    }
  });
  stop_->setAction([this] { recorder_.interruptAndStop().ignore(); });
  listening_ = recorder_.addListener([this] { refresh(); });
  // Sets glyph, tooltips and levels at once instead of waiting for the recorder's next
  // notification.
  refresh();
}

bool AudioRecorderBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == waveform_ && event->type() == QEvent::Resize) {
    // The capacity is set before the levels are read, so the waveform gets the history as it
    // stands after the resize.
    recorder_.syncAudioLevelCapacity(waveform_->width());
    waveform_->setLevels(recorder_.levels());
  }
  return QWidget::eventFilter(watched, event);
}

void AudioRecorderBox::refresh() {
  const bool manual = recorder_.way() == ChatAudioRecorder::Way::manual;
  // The cast holds because the constructor creates leading_ as a RecorderButton; the base pointer
  // has no setGlyph in use here.
  auto* leading = static_cast<RecorderButton*>(leading_);
  leading->setGlyph(manual ? studio::icons::kClose : studio::icons::kMic);
  leading_->setTooltipText(manual ? QStringLiteral("Cancel recording") : QStringLiteral("Mute microphone"));
  stop_->setVisible(!manual);
  const bool inert = recorder_.isStopping();
  leading_->setActive(!inert);
  stop_->setActive(!inert);
  waveform_->setColor(QColor(studio::colors::kForeground));
  waveform_->setLevels(recorder_.levels());
}

}  // namespace tandrel::chat
