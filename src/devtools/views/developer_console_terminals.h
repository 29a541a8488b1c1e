#pragma once

// The console's terminal view: a sidebar (28 % of the width, 260 to 320 px)
// with "Add Terminal" (a spinner and disabled while one starts) and a row per
// session (its command, emphasised when selected, and a close button), a
// 1 px divider, and the ContainerTerminal of the selected session, built
// anew when another session is chosen.

#include "devtools/views/container_terminal.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel {
class ExecSession;
}

namespace tandrel::devtools {



struct ConsoleTerminalActions {
  std::function<void()> add;
  std::function<void(const std::shared_ptr<ExecSession>&)> select;
  std::function<void(const std::shared_ptr<ExecSession>&)> close;
};

class ConsoleTerminalPane final : public QWidget {
public:
  static constexpr double kSidebarShare = 0.28;
  static constexpr int kSidebarLeast = 260;
  static constexpr int kSidebarMost = 320;

  explicit ConsoleTerminalPane(ConsoleTerminalActions actions, QWidget* parent = nullptr);

  void show(const std::vector<std::shared_ptr<ExecSession>>& sessions, const std::shared_ptr<ExecSession>& selected,
            bool starting);

  [[nodiscard]] QWidget* sidebar() const { return sidebar_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  [[nodiscard]] QWidget* addSpinner() const { return spinner_; }
  // The row buttons of the sessions shown, in order.
  [[nodiscard]] const std::vector<QPushButton*>& sessionButtons() const { return sessionButtons_; }
  [[nodiscard]] const std::vector<QPushButton*>& closeButtons() const { return closeButtons_; }
  [[nodiscard]] ContainerTerminal* terminal() const { return terminal_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void rebuildRows();
  void elideRows();
  [[nodiscard]] int sidebarWidth() const;

  ConsoleTerminalActions actions_;
  QWidget* sidebar_;
  QVBoxLayout* rows_;
  QPushButton* add_;
  QWidget* spinner_;
  QWidget* area_;
  QVBoxLayout* areaLayout_;
  QPointer<ContainerTerminal> terminal_;
  std::vector<std::shared_ptr<ExecSession>> sessions_;
  std::shared_ptr<ExecSession> selected_;
  std::vector<QPushButton*> sessionButtons_;
  std::vector<QPushButton*> closeButtons_;
  std::vector<QWidget*> rowViews_;
};

}  // namespace tandrel::devtools
