#pragma once

// The composer's send slot, 32 pixels square: the send button when there is
// something to send, the waiting indicator while a hand-over is pending
// (with its cancel action), else an empty placeholder of the same size so
// nothing shifts. Neither control ever takes the keyboard focus; their
// tooltips wait one second.

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QGraphicsOpacityEffect;
class QStackedLayout;

namespace tandrel::studio {
class Tooltip;
}

namespace tandrel::chat {

class CyclingProgressIndicator;

// A round 32-pixel control of the composer: pressed with the primary button
// it runs its action while enabled; disabled it is drawn at 55 % opacity and
// does nothing.
class ComposerRoundButton : public QWidget {
public:
  static constexpr int kSize = 32;
  static constexpr std::chrono::milliseconds kTooltipDelay{1000};

  explicit ComposerRoundButton(QWidget* parent = nullptr);

  void setAction(std::function<void()> action) { action_ = std::move(action); }
  void setActive(bool active);
  [[nodiscard]] bool isActive() const { return active_; }
  void setTooltipText(const QString& text);
  [[nodiscard]] studio::Tooltip* tooltip() const { return tooltip_; }
  [[nodiscard]] double opacity() const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::function<void()> action_;
  QGraphicsOpacityEffect* opacity_;
  studio::Tooltip* tooltip_;
  bool active_ = true;
};

// The filled circle with an arrow.
class ComposerSendButton final : public ComposerRoundButton {
public:
  explicit ComposerSendButton(QWidget* parent = nullptr) : ComposerRoundButton(parent) {}

protected:
  void paintEvent(QPaintEvent* event) override;
};

// The cycling ring around the stop disc.
class ComposerWaitingIndicator final : public ComposerRoundButton {
public:
  explicit ComposerWaitingIndicator(QWidget* parent = nullptr);
  [[nodiscard]] CyclingProgressIndicator* spinner() const { return spinner_; }

private:
  CyclingProgressIndicator* spinner_;
};

// The microphone button (voice input fills what it starts).
class ComposerRecordButton final : public ComposerRoundButton {
public:
  explicit ComposerRecordButton(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
};

class ComposerSendSlot final : public QWidget {
public:
  enum class Shown { sendButton, waiting, placeholder };

  explicit ComposerSendSlot(QWidget* parent = nullptr);

  void present(Shown shown);
  [[nodiscard]] Shown shown() const { return shown_; }
  [[nodiscard]] ComposerSendButton* sendButton() const { return send_; }
  [[nodiscard]] ComposerWaitingIndicator* waitingIndicator() const { return waiting_; }

private:
  QStackedLayout* stack_;
  ComposerSendButton* send_;
  ComposerWaitingIndicator* waiting_;
  QWidget* placeholder_;
  Shown shown_ = Shown::placeholder;
};

}  // namespace tandrel::chat
