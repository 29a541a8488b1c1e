/*
 * Swaps the root widget inside the bound engine view and remembers it for the next swap.
 */
#include "engine/view/run_app.h"

#include "engine/app_binding.h"

#include <QLayout>
#include <QPointer>

namespace tandrel::engine {

namespace {

// A QPointer turns null when the widget is deleted elsewhere, so the next swap cannot delete it
// twice.
QPointer<QWidget>& current() {
  static QPointer<QWidget> root;
  return root;
}

}  // namespace

void runApp(QWidget* root) {
  QWidget* host = appContext().rootView();
  if (QWidget* previous = current(); previous && previous != root) delete previous;
  root->setParent(host);
  if (host->layout()) {
    host->layout()->addWidget(root);
  } else {
    root->setGeometry(host->rect());
  }
  root->show();
  current() = root;
}

QWidget* currentAppRoot() { return current(); }

}  // namespace tandrel::engine
