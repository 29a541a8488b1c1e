#pragma once

// The developer console's view switcher: "Logs", "Traces", "Metrics" |
// "Containers", "Images", "Services" | "Terminal", in one row when wide
// (flex 3, 5 and 2 with 16 px gaps), else two rows: the telemetry tabs and a
// 150 px "Terminal" above the runtime tabs, 12 px apart. Each tab is a
// weight-600 label whose colour marks the current view.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QPushButton;

namespace tandrel::devtools {

enum class DeveloperConsoleView { logs, traces, metrics, containers, services, images, terminal };

[[nodiscard]] QString developerConsoleViewLabel(DeveloperConsoleView view);

class DeveloperConsoleSwitcher final : public QWidget {
public:
  static constexpr int kOneRowWidth = 940;
  static constexpr int kTabHeight = 32;
  static constexpr int kGroupGap = 16;
  static constexpr int kRowGap = 12;
  static constexpr int kNarrowTerminalWidth = 150;

  explicit DeveloperConsoleSwitcher(std::function<void(DeveloperConsoleView)> onChoose, QWidget* parent = nullptr);

  void setCurrent(DeveloperConsoleView view);
  // One row or two, by the console's width.
  void setOneRow(bool oneRow);
  [[nodiscard]] bool isOneRow() const { return oneRow_; }
  [[nodiscard]] QPushButton* tab(DeveloperConsoleView view) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void layOut();
  void placeGroup(std::initializer_list<DeveloperConsoleView> views, int x, int y, int width);

  std::array<QPushButton*, 7> tabs_{};
  bool oneRow_ = true;
};

}  // namespace tandrel::devtools
