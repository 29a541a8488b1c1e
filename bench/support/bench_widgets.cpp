/*
 * Renders a widget into an in-memory image and builds, on first use, one shared themed window.
 */
#include "support/bench_widgets.h"

#include "components/ui/studio_theme.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace tandrel::bench {

void drawOnce(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
  painter.end();
  benchmark::DoNotOptimize(image.constBits());
}

QWidget& themedWindow() {
  // The static is only a pointer, so program exit runs no widget destructor after QApplication is
  // gone.
  static QWidget* root = [] {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_StyledBackground);
    studio::applyStudioTheme(w);
    w->resize(1280, 800);
    w->show();
    return w;
  }();
  return *root;
}

}  // namespace tandrel::bench
