#pragma once

// What benchmarks of widgets share (in tandrel_bench_widgets_main).

class QWidget;

namespace tandrel::bench {

// Paints `widget` once, as a frame would, into an image the compiler may not
// drop.
void drawOnce(QWidget& widget);

}  // namespace tandrel::bench
