#pragma once

// The application's delegate: answers the application-level questions (quit
// when the last window closes) and opens the main window from the interface
// file. Secure restorable state has no counterpart here; the window restores
// its own frame.

#include "host/main_window.h"

#include <QApplication>

#include <memory>

namespace tandrel::host {

class AppDelegate final {
public:
  explicit AppDelegate(QApplication& app);

  [[nodiscard]] static bool shouldTerminateAfterLastWindowClosed() { return true; }

  [[nodiscard]] MainWindow& mainWindow() { return *window_; }

private:
  std::unique_ptr<MainWindow> window_;
};

}  // namespace tandrel::host
