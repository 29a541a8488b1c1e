#pragma once

// The room page's cards: the provisioning card shown while the room server
// gets the room ready, its grid spinner, and the closed view of an ended
// connection.

#include "async/stream.h"
#include "tandrel/room/room_events.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class NoticeCard;

// Nine squares lighting up in turn, one cycle per 1.2 s; it runs only while
// shown.
class GridSpinner final : public QWidget {
public:
  static constexpr int kCycleMilliseconds = 1200;
  explicit GridSpinner(int size, QWidget* parent = nullptr);
  [[nodiscard]] bool isRunning() const { return timer_.isActive(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QTimer timer_;
  int step_ = 0;
};

// A card 400 × 450: "Tandrel", the spinner, "Provisioning Your Room" and a
// last line: with a room client the message of its latest status event
// ("This might take a few seconds" before the first), else `status` (or
// nothing).
class ProvisioningCard final : public QWidget {
public:
  explicit ProvisioningCard(QWidget* parent = nullptr);

  void follow(RoomClient* room, const QString& status = {});
  [[nodiscard]] QString lastLine() const;

  // `previous` when it is a card (now following `room`), else a new one.
  [[nodiscard]] static ProvisioningCard* build(QWidget* previous, RoomClient* room, const QString& status = {});

private:
  QLabel* line_;
  RoomClient* room_ = nullptr;
  async::StreamSubscription events_;
};

// "The room ended" (no error) or "You were disconnected from the room", and
// a primary "Reconnect".
class RoomClosedView final : public QWidget {
public:
  RoomClosedView(bool withError, std::function<void()> onReconnect, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const;
  [[nodiscard]] QPushButton* reconnectButton() const { return reconnect_; }

private:
  QLabel* text_;
  QPushButton* reconnect_;
};

// "Not Found", "Would you like to create the room?" and "Create Room", which
// acts when the pointer goes down on it.
class RoomNotFoundCard final : public QWidget {
public:
  explicit RoomNotFoundCard(std::function<void()> onCreate, QWidget* parent = nullptr);
  [[nodiscard]] QPushButton* button() const;

private:
  NoticeCard* card_;
};

// "Your account is out of credits." with "Go to Settings".
[[nodiscard]] NoticeCard* roomOutOfCreditsCard(std::function<void()> onSettings);

}  // namespace tandrel::studio
