#pragma once

// A window with a router for the shell's tests: "/" shows a home label and
// "/projects/{project_id}" a page holding a main menu, as the project pages
// do. Helpers find and press the buttons of dialogs over the window.

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/test_support.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/main_menu.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio::shell_test {

class ShellWindow final {
public:
  explicit ShellWindow(MainMenu::Params params = {}) : window_(std::make_unique<QWidget>()) {
    auto home = [](QWidget*, const PathRouteMatch&) -> QWidget* { return new QLabel("home"); };
    auto project = [params](QWidget*, const PathRouteMatch&) -> QWidget* {
      auto* page = new QWidget;
      auto* layout = new QVBoxLayout(page);
      layout->addWidget(new MainMenu(params), 0, Qt::AlignRight | Qt::AlignTop);
      layout->addStretch();
      return page;
    };
    router_ = new PathRouter(PathRoute::make("notFound", home),
                             {PathRoute::make("/projects/{project_id}", project), PathRoute::make("/", home)});
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_);
    window_->resize(1000, 700);
    window_->show();
    router_->go("/projects/p1");
    QApplication::processEvents();
  }

  [[nodiscard]] QWidget* window() const { return window_.get(); }
  [[nodiscard]] PathRouter* router() const { return router_; }
  [[nodiscard]] MainMenu* menu() const { return findDescendant<MainMenu>(router_); }

private:
  std::unique_ptr<QWidget> window_;
  PathRouter* router_;
};

// The open dialog over `window` (the newest), or null.
inline Dialog* openDialog(const QWidget* window) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(window)) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

inline QPushButton* buttonWithText(const QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* button : root->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace tandrel::studio::shell_test
