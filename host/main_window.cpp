#include "host/main_window.h"

#include "host/app_identity.h"
#include "host/generated_plugin_registrant.h"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QSettings>

namespace tandrel::host {

namespace {

constexpr const char* kGeometryKey = "MainWindow/geometry";

}  // namespace

MainWindow::MainWindow(const engine::EngineProject& project, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()) {
  ui_->setupUi(this);
  restorePreviousFrame();
  wakeUp(project);
}

MainWindow::~MainWindow() = default;

void MainWindow::restorePreviousFrame() {
  const QByteArray geometry = openHostSettings()->value(kGeometryKey).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void MainWindow::wakeUp(const engine::EngineProject& project) {
  // Creating the view starts the engine; App's entry runs once the event
  // loop turns, after the plugins below are registered.
  view_ = new engine::EngineView(project);
  const QRect frame = geometry();
  setCentralWidget(view_);
  // Installing the content may resize the window to the view's wishes.
  setGeometry(frame);
  registerGeneratedPlugins(*view_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  openHostSettings()->setValue(kGeometryKey, saveGeometry());
  QMainWindow::closeEvent(event);
}

}  // namespace tandrel::host
