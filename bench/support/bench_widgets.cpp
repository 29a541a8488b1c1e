#include "support/bench_widgets.h"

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

}  // namespace tandrel::bench
