#pragma once

// Tabs: a browser-like strip of equal-width tabs (at most 250 wide) between
// views before and after them; the selected tab is raised out of the base
// line. CustomTab is the hoverable, clickable content of one tab: its box is
// filled with the hover colour while the pointer is over an unselected tab,
// and its callback runs when the pointer goes down. Selection belongs to the
// strip's user: the strip only draws `selectedIndex`.

#include "tandrel_studio/tabs/tab_painter.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;

namespace tandrel::studio {

struct TabDecoration {
  QColor backgroundColor = Qt::transparent;  // not read
  QColor selectedColor;
  QColor borderColor;
  double radius = 8;  // not read: the drawing uses 8
  QColor hoverColor;
  double lineWidth = 1;  // not read: the drawing uses 1
  double inset = 5;      // not read: the drawing and CustomTab use 5
};

struct TabsParams {
  int selectedIndex = -1;
  TabDecoration decoration;
  std::vector<QWidget*> leading;
  std::vector<QWidget*> trailing;
  std::vector<QWidget*> tabs;
  // Set by the strip's users; the layout uses the fixed 50 and 250.
  double minTabWidth = 50;
  double maxTabWidth = 250;
};

class Tabs final : public QWidget {
public:
  static constexpr double kReserved = 50;
  static constexpr double kMaxTabWidth = 250;
  static constexpr double kEdge = 8;

  explicit Tabs(TabsParams params, QWidget* parent = nullptr);

  // New parameters: views that are the same objects as before keep their
  // places (and their state); the others are replaced.
  void setParams(TabsParams params);
  [[nodiscard]] const TabsParams& params() const { return params_; }
  // The width of each tab for the current width (0 without tabs).
  [[nodiscard]] double tabWidth() const;
  [[nodiscard]] QWidget* tabArea() const { return tabArea_; }
  [[nodiscard]] TabPainter tabPainter() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void rebuild();
  void layOut();

  TabsParams params_;
  QWidget* leadingArea_;
  QWidget* tabArea_;
  QWidget* trailingArea_;
  std::vector<QPointer<QWidget>> slots_;
};

class CustomTab final : public QWidget {
public:
  // `content` is the tab's row; `onTap` runs on pointer down.
  CustomTab(QWidget* content, std::function<void()> onTap, QWidget* parent = nullptr);

  [[nodiscard]] bool isHovered() const { return hovered_; }
  // Whether the strip draws this tab as the selected one.
  [[nodiscard]] bool isSelected() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  std::function<void()> onTap_;
  bool hovered_ = false;
};

}  // namespace tandrel::studio
