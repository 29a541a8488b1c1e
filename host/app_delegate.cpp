/*
 * Sets the quit rule on the application, then creates, owns and shows the window.
 */
#include "host/app_delegate.h"

namespace tandrel::host {

AppDelegate::AppDelegate(QApplication& app) {
  app.setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
  window_ = std::make_unique<MainWindow>();
  window_->show();
}

}  // namespace tandrel::host
