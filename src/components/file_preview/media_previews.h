#pragma once

// Previews of video and audio files from their download address, played by
// the native media players (media_players.h).
//
// `VideoAttachment` shows a black square until the player has read the
// video, then a box of the video's aspect ratio with its frames and our
// control bar. A player that reports an error is released and replaced by a
// new one for the same address, at most three times, after waits of 1, 2
// and 4 seconds on the current clock; after that the preview shows "No
// preview available".
//
// `AudioAttachment` is one button that follows the player: "Play" while it
// is not playing (and before its first state), "Pause" while it plays.

#include "async/clock.h"
#include "core/subscription.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QPushButton;

namespace tandrel::studio {

class AudioPlayer;
class VideoPlayer;

class VideoAttachment final : public QWidget {
public:
  static constexpr int kMaxRestarts = 3;
  static constexpr std::chrono::milliseconds kFirstRestartWait{1000};

  explicit VideoAttachment(QString url, QWidget* parent = nullptr);
  ~VideoAttachment() override;

  [[nodiscard]] const QString& url() const { return url_; }
  // The player now (null between a failure and its restart, or after giving up).
  [[nodiscard]] VideoPlayer* player() const { return player_.get(); }
  [[nodiscard]] bool isInitialized() const { return initialized_; }
  [[nodiscard]] int restarts() const { return restarts_; }
  [[nodiscard]] bool hasGivenUp() const { return gaveUp_; }
  [[nodiscard]] QPushButton* playButton() const { return playButton_; }
  [[nodiscard]] QWidget* controlBar() const { return controls_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void reset();
  void onPlayerChanged();
  void release();
  void refresh();

  QString url_;
  std::unique_ptr<VideoPlayer> player_;
  Subscription listening_;
  Subscription frames_;
  bool started_ = false;
  bool initialized_ = false;
  bool gaveUp_ = false;
  int restarts_ = 0;
  async::Timer restartTimer_;
  QWidget* controls_;
  QPushButton* playButton_;
  QLabel* duration_;
  QPointer<QWidget> unavailable_;
};

class VideoPreview final : public QWidget {
public:
  explicit VideoPreview(const QUrl& url, QWidget* parent = nullptr);
  [[nodiscard]] VideoAttachment* attachment() const { return attachment_; }

private:
  VideoAttachment* attachment_;
};

class AudioAttachment final : public QWidget {
public:
  explicit AudioAttachment(QString url, QWidget* parent = nullptr);
  ~AudioAttachment() override;

  [[nodiscard]] QPushButton* button() const { return button_; }
  [[nodiscard]] AudioPlayer* player() const { return player_.get(); }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void refresh();
  void toggle();

  QString url_;
  std::unique_ptr<AudioPlayer> player_;
  Subscription listening_;
  QPushButton* button_;
};

class AudioPreview final : public QWidget {
public:
  explicit AudioPreview(const QUrl& url, QWidget* parent = nullptr);
  [[nodiscard]] AudioAttachment* attachment() const { return attachment_; }

private:
  AudioAttachment* attachment_;
};

}  // namespace tandrel::studio
