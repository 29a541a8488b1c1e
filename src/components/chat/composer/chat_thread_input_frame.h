#pragma once

// The frame under the feed that holds the composer (and whatever its host
// stacks around it): centred, at most as wide as the thread column, 15
// pixels from the sides and 8 above; 4 below when a usage line follows
// (`tightBottom`) or the narrow layout's keyboard shows, else 8.

#include <QWidget>

#include <functional>

class QBoxLayout;

namespace tandrel::chat {

class ChatThreadInputFrame final : public QWidget {
public:
  static constexpr int kSideMargin = 15;
  static constexpr int kTopMargin = 8;

  ChatThreadInputFrame(QWidget* child, bool tightBottom, QWidget* parent = nullptr);

  void setTightBottom(bool tightBottom);
  // The on-screen keyboard's height (0 on the desktop).
  void setKeyboardInset(std::function<double()> keyboardInset);
  [[nodiscard]] QWidget* child() const { return child_; }
  [[nodiscard]] int bottomMargin() const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  // The child's content changing height (a line more, a block above the
  // composer) places it again.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void place();

  QWidget* child_;
  bool tightBottom_;
  std::function<double()> keyboardInset_;
};

}  // namespace tandrel::chat
