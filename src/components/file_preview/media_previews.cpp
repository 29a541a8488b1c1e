/*
 * Plays video and audio inside Qt widgets, creating a native player only when the widget is first
 * shown. For video, the first show runs reset(), which builds a player, subscribes to it and
 * starts it. Player changes then arrive in onPlayerChanged(), which either schedules another
 * reset() or goes on to refresh(), the one place that brings the controls, text and geometry in
 * line with the state. New frames skip that path and only trigger a repaint. The audio button is
 * simpler: clicks command the player, and the label follows the state the player reports back.
 */
#include "components/file_preview/media_previews.h"

#include "async/uncaught.h"
#include "components/file_preview/image_preview.h"
#include "components/file_preview/media_players.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kControlBarHeight = 40;

// Whole seconds, rounded down, as minutes and two-digit seconds: 65500 ms gives 65 s and so
// "1:05". Negative input gives "0:00". Hours are not split off, so 3600000 ms reads "60:00".
QString formatDuration(std::int64_t ms) {
  const std::int64_t seconds = std::max<std::int64_t>(0, ms / 1000);
  return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

VideoAttachment::VideoAttachment(QString url, QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      controls_(new QWidget(this)),
      playButton_(glyphButton(icons::kPlay, 16, "icon-sm", "Play")),
      duration_(new QLabel) {
  setCursor(Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The bar fills itself with its palette's window colour, here a partly transparent black, so the
  // video shows through behind the controls.
  controls_->setAutoFillBackground(true);
  QPalette shade = controls_->palette();
  shade.setColor(QPalette::Window, QColor(0, 0, 0, 160));
  controls_->setPalette(shade);
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(8, 4, 8, 4);
  row->addWidget(playButton_);
  row->addWidget(duration_);
  row->addStretch();
  setTextStyle(duration_, "small");
  controls_->hide();
  QObject::connect(playButton_, &QPushButton::clicked, this, [this] {
    async::runGuarded(
        [&] {
          // The player can exist before its size is known, and it is gone between a failure and
          // the restart, so both are checked.
          if (!player_ || !initialized_) return;
          if (player_->isPlaying()) {
            player_->pause();
          } else {
            player_->play();
          }
        },
        "video play button");
  });
}

VideoAttachment::~VideoAttachment() { release(); }

// The ratio is that of the video only while an initialized player exists, otherwise 1. At width
// 320 that means a height of 320 before the video is read, and 160 for a video of ratio 2.
int VideoAttachment::heightForWidth(int width) const {
  if (gaveUp_) return QWidget::heightForWidth(width);
  const double ratio = (player_ && initialized_) ? player_->aspectRatio() : 1.0;
  return int(width / (ratio > 0 ? ratio : 1.0));
}

QSize VideoAttachment::sizeHint() const { return {320, heightForWidth(320)}; }

void VideoAttachment::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding and showing the widget again keeps the same player and the same restart count.
  if (!started_) {
    started_ = true;
    reset();
  }
}

void VideoAttachment::reset() {
  release();
  player_ = std::make_unique<VideoPlayer>(QUrl(url_));
  // Both listeners are attached before initialize(), so an error reported while starting already
  // reaches onPlayerChanged().
  listening_ = player_->addListener([self = QPointer<VideoAttachment>(this)] {
    if (self) self->onPlayerChanged();
  });
  frames_ = player_->addFrameListener([self = QPointer<VideoAttachment>(this)] {
    if (self) self->update();
  });
  VideoPlayer* starting = player_.get();
  player_->initialize().then(
      this,
      [this, starting] {
        // The player may have been replaced while it was starting. The old pointer is only
        // compared, not dereferenced, so a late completion cannot mark a newer player as
        // initialized.
        if (player_.get() != starting) return;
        initialized_ = true;
        refresh();
      },
      [](const std::exception_ptr&) {
        // The player's listener sees the error and restarts it.
      });
  refresh();
}

void VideoAttachment::onPlayerChanged() {
  if (!player_) return;
  if (player_->error()) {
    release();
    // The count is not cleared by a successful start, so it covers the widget's whole life: the
    // fourth error gives up, even if the video played in between.
    if (restarts_ >= kMaxRestarts) {
      gaveUp_ = true;
    } else {
      // Waits of 1, 2, 4 s: a failing address is not hammered.
      const auto wait = kFirstRestartWait * (1 << restarts_);
      ++restarts_;
      restartTimer_ = async::Timer::singleShot(std::chrono::duration_cast<async::Duration>(wait),
                                               [self = QPointer<VideoAttachment>(this)] {
                                                 if (self) self->reset();
                                               });
    }
  }
  refresh();
}

// Subscriptions go before the player, so that nothing it reports while being destroyed comes back
// here. Clearing initialized_ with it keeps the rule that an initialized widget has a player. It
// also runs with no player present, as on the first reset().
void VideoAttachment::release() {
  listening_.cancel();
  frames_.cancel();
  player_.reset();
  initialized_ = false;
}

void VideoAttachment::refresh() {
  // gaveUp_ stays set once it is true, and unavailable_ keeps later refreshes from stacking up a
  // second text.
  if (gaveUp_ && !unavailable_) {
    controls_->hide();
    auto* text = new CenteredText("No preview available", this);
    text->setTextStyle("muted");
    text->setGeometry(rect());
    text->show();
    unavailable_ = text;
  }
  const bool ready = player_ && initialized_ && !gaveUp_;
  controls_->setVisible(ready);
  if (ready) {
    const bool playing = player_->isPlaying();
    playButton_->setIcon(glyphIcon(playing ? icons::kPause : icons::kPlay));
    playButton_->setAccessibleName(playing ? "Pause" : "Play");
    duration_->setText(formatDuration(player_->durationMs()));
  }
  // heightForWidth() depends on the state just changed, so the parent layout has to ask again.
  updateGeometry();
  // The widget's size may stay the same, in which case Qt sends no resize event. The null event
  // places the children without calling the base class.
  resizeEvent(nullptr);
  update();
}

void VideoAttachment::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  // The bar lies over the bottom of the video instead of taking room from it: in a widget 200 high
  // it starts at y 160.
  controls_->setGeometry(0, height() - kControlBarHeight, width(), kControlBarHeight);
  controls_->raise();
  if (unavailable_) unavailable_->setGeometry(rect());
}

void VideoAttachment::paintEvent(QPaintEvent*) {
  // Without the black fill, the "No preview available" text stands on the parent's background.
  if (gaveUp_) return;
  async::runGuarded(
      [&] {
        QPainter painter(this);
        // Black shows until the first frame arrives, and afterwards as bars wherever the frame's
        // shape differs from the widget's.
        painter.fillRect(rect(), Qt::black);
        if (!player_ || !initialized_) return;
        const QImage frame = player_->frame();
        if (frame.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fittedRect(QSizeF(frame.size()), QRectF(rect()), BoxFit::contain), frame);
      },
      "video paint");
}

VideoPreview::VideoPreview(const QUrl& url, QWidget* parent)
    : QWidget(parent), attachment_(new VideoAttachment(url.toString())) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The attachment was created without a parent; adding it to the layout makes this widget its
  // owner.
  layout->addWidget(attachment_);
}

// ---------------------------------------------------------------------------

AudioAttachment::AudioAttachment(QString url, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), button_(new QPushButton("Play")) {
  setButtonVariant(button_, "primary");
  button_->setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_, 0, Qt::AlignCenter);
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    async::runGuarded([&] { toggle(); }, "audio button");
  });
  refresh();
}

AudioAttachment::~AudioAttachment() {
  listening_.cancel();
  player_.reset();
}

void AudioAttachment::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The player itself marks that the first show has happened, so showing again keeps the source
  // and the playback state.
  if (player_) return;
  player_ = std::make_unique<AudioPlayer>();
  listening_ = player_->addListener([self = QPointer<AudioAttachment>(this)] {
    if (self) self->refresh();
  });
  player_->setSourceUrl(QUrl(url_));
}

void AudioAttachment::toggle() {
  if (!player_) return;
  // An empty state does not equal playing, so a click before the first report resumes, as it does
  // from stopped, paused and completed.
  if (player_->state() == AudioPlayerState::playing) {
    player_->pause();
  } else {
    player_->resume();
  }
}

// Also called from the constructor, when there is no player yet and the button must read "Play".
void AudioAttachment::refresh() {
  const bool playing = player_ && player_->state() == AudioPlayerState::playing;
  button_->setText(playing ? "Pause" : "Play");
  button_->setIcon(glyphIcon(playing ? icons::kPause : icons::kPlay, color(colors::kPrimaryForeground)));
  button_->setIconSize(QSize(16, 16));
}

AudioPreview::AudioPreview(const QUrl& url, QWidget* parent)
    : QWidget(parent), attachment_(new AudioAttachment(url.toString())) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(attachment_, 0, Qt::AlignCenter);
}

}  // namespace tandrel::studio
