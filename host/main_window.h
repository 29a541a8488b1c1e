#pragma once

// The main window, loaded from the interface file (main_window.ui). Its
// wake-up puts the engine view in as its content while keeping its frame, and
// registers the plugins with the view. The frame it wakes with is the one it
// had when it was last closed, else the interface file's.

#include "engine/engine_project.h"
#include "engine/view/engine_view.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class MainWindow;
}

namespace tandrel::host {

class MainWindow final : public QMainWindow {
public:
  explicit MainWindow(const engine::EngineProject& project = engine::EngineProject::defaultProject(),
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] engine::EngineView& engineView() { return *view_; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void restorePreviousFrame();
  void wakeUp(const engine::EngineProject& project);

  std::unique_ptr<Ui::MainWindow> ui_;
  engine::EngineView* view_ = nullptr;
};

}  // namespace tandrel::host
