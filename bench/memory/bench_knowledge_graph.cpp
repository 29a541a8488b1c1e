// The knowledge graph canvas with 500 nodes and 1 000 relationships,
// offscreen at 1000 × 700: the first paint (items made and drawn, goal under
// 100 ms) and one frame of a pan or a zoom (goal under 16 ms), fitted (every
// arrow in view) and zoomed in 8 times.

#include "support/bench_widgets.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_layout.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_canvas.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollBar>

#include <string>

namespace {

using namespace tandrel::studio;

// Builds a ring-like graph of n nodes and 2n edges, then the positions, canvas size and painter
// inputs the canvas needs to draw it. The nodes must be complete before the positions are
// computed, since those are worked out from the node list.
KnowledgeGraphCanvas::Content graphBenchContent(std::size_t n) {
  const char* types[] = {"PERSON", "ORGANIZATION", "LOCATION", "PROJECT", "IMAGE", "EVENT"};
  const char* relations[] = {"WORKS_AT", "LOCATED_IN", "PART_OF", "USES", "KNOWS", "MENTIONS", "CREATED", "OWNS"};
  KnowledgeGraphCanvas::Content content;
  for (std::size_t i = 0; i < n; ++i) {
    content.graph.nodes.push_back(
        {"n-" + std::to_string(i), "Entity number " + std::to_string(i), types[i % 6], {}, 0.5, 0.5});
  }
  // Each node starts two edges, to the nodes 1 and 37 places on, and the modulo wraps the ends so
  // that no edge names a missing node: with 500 nodes, node 499 links to 0 and 36. Shifting the
  // second relation by 3 gives node 0 WORKS_AT and USES.
  for (std::size_t i = 0; i < n; ++i) {
    content.graph.edges.push_back({"n-" + std::to_string(i), "n-" + std::to_string((i + 1) % n), relations[i % 8], {}});
    content.graph.edges.push_back(
        {"n-" + std::to_string(i), "n-" + std::to_string((i + 37) % n), relations[(i + 3) % 8], {}});
  }
  content.positions = knowledgeGraphViewPositions(content.graph.nodes, true);
  const QSizeF canvas = knowledgeGraphCanvasSize(n);
  // The header's height is added to the canvas only; the painter inputs below take the layout's
  // own width.
  content.canvas = QSizeF(canvas.width(), canvas.height() + kKnowledgeGraphHeaderHeight);
  content.inputs = knowledgeGraphViewPainterInputs(true, canvas.width(),
                                                   knowledgeGraphSubtitle("bench", std::nullopt, n, 2 * n));
  return content;
}

// Made on the first call and shared by the benchmarks, which set the content again themselves. The
// first draw happens in here, outside the timed loops.
KnowledgeGraphCanvas& graphBenchCanvas() {
  static KnowledgeGraphCanvas* canvas = [] {
    auto* made = new KnowledgeGraphCanvas(&tandrel::bench::themedWindow());
    made->setGeometry(0, 0, 1000, 700);
    made->show();
    made->setContent(graphBenchContent(500));
    tandrel::bench::drawOnce(*made);
    return made;
  }();
  return *canvas;
}

void BM_FirstPaint(benchmark::State& state) {
  auto& canvas = graphBenchCanvas();
  // Built once outside the loop, so that only handing it over and drawing are timed.
  const auto content = graphBenchContent(500);
  for (auto _ : state) {
    canvas.setContent(content);
    tandrel::bench::drawOnce(canvas);
  }
  state.counters["edges"] = double(canvas.painter().edges().size());
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_PanFrame(benchmark::State& state) {
  auto& canvas = graphBenchCanvas();
  canvas.setContent(graphBenchContent(500));
  canvas.setZoomScale(double(state.range(0)));
  tandrel::bench::drawOnce(canvas);
  int step = 0;
  for (auto _ : state) {
    // Ten steps forward, then ten back, so the view swings over 240 units instead of running to
    // one end and stopping; the scroll bar clamps values outside its range.
    const int delta = (step++ % 20 < 10) ? 24 : -24;
    canvas.horizontalScrollBar()->setValue(canvas.horizontalScrollBar()->value() + delta);
    tandrel::bench::drawOnce(canvas);
  }
}
BENCHMARK(BM_PanFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ZoomFrame(benchmark::State& state) {
  auto& canvas = graphBenchCanvas();
  canvas.setContent(graphBenchContent(500));
  const double base = double(state.range(0));
  int step = 0;
  for (auto _ : state) {
    // Alternates between two scales, 8 and 10 for a base of 8, so no two frames in a row share
    // one.
    canvas.setZoomScale(base * (step++ % 2 ? 1.25 : 1.0));
    tandrel::bench::drawOnce(canvas);
  }
}
BENCHMARK(BM_ZoomFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
