#pragma once

// The main window's frame as the interface file gives it, read with Qt's own
// .ui loader (independently of the generated code the window uses).

#include "support/test_support.h"

#include <QFile>
#include <QRect>
#include <QUiLoader>
#include <QWidget>

#include <memory>

namespace tandrel::testing {

inline QRect interfaceFileFrame() {
  QFile file(QString::fromStdString(sourceDir() + "/host/main_window.ui"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QUiLoader loader;
  std::unique_ptr<QWidget> window(loader.load(&file));
  return window ? window->geometry() : QRect();
}

}  // namespace tandrel::testing
