#pragma once

// The 18-pixel filled disc with a close sign that sits inside a cycling busy
// ring wherever a running thing can be stopped: the status row's Stop control
// and the composer's waiting indicator. It ignores the pointer.

#include <QWidget>

namespace tandrel::chat {

class StopDisc final : public QWidget {
public:
  static constexpr int kDiameter = 18;

  explicit StopDisc(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tandrel::chat
