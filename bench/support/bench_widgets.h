#pragma once

// What benchmarks of widgets share (tandrel_bench_widgets).

class QWidget;

namespace tandrel::bench {

// Paints `widget` once, as a frame would, into an image the compiler may not
// drop.
void drawOnce(QWidget& widget);

// The themed window pages are shown in, 1280 x 800, made once as the
// application's root is (its style sheet is parsed once).
[[nodiscard]] QWidget& themedWindow();

}  // namespace tandrel::bench
