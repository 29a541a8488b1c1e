#pragma once

// A click target around one view of a dataset thread row: the pointing
// hand, and the action on a left-button release inside it. Presses are
// taken (opaque), so a row below never sees the click.

#include <QWidget>

#include <functional>

namespace tandrel::chat {

class DatasetThreadTapTarget final : public QWidget {
public:
  // `child` goes inside; `onTap` none leaves it a plain box.
  DatasetThreadTapTarget(QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* child() const { return child_; }
  // For a target made before its child (made inside it): the child goes in.
  void setChild(QWidget* child);
  [[nodiscard]] bool isTappable() const { return bool(onTap_); }
  void setOnTap(std::function<void()> onTap);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QWidget* child_;
  std::function<void()> onTap_;
};

}  // namespace tandrel::chat
