// A document's element and JSON views over 1 000 elements, offscreen: the
// element view's first frame (goal under 200 ms), and frames while another
// client changes the document 50 times a second, each frame carrying the
// changes that arrived during it (goal under 16 ms; changes within a frame
// are applied once, so a frame costs one rebuild at most).

#include "support/bench_widgets.h"
#include "support/peers/test_document_runtime.h"
#include "support/viewer_documents.h"
#include "tandrel_studio/rooms/json/document_element_viewer.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tandrel;
using testing::TestDocumentRuntime;

constexpr int kElements = 1000;

// The ids of the steps, which the other client edits.
std::vector<std::string>& stepIds() {
  static std::vector<std::string> ids;
  return ids;
}

// A document of headings and steps in groups of ten, as another client wrote it.
VornDocumentPtr largeDocument() {
  stepIds().clear();
  auto document = testing::openViewerDocument();
  Json groups = Json::array();
  int made = 0;
  for (int g = 0; made < kElements; ++g) {
    Json children = Json::array();
    for (int i = 0; i < 9 && made + 1 < kElements; ++i, ++made) {
      const std::string id = "e" + std::to_string(made);
      if (i % 3 != 0) stepIds().push_back(id);
      children.push_back(i % 3 == 0 ? TestDocumentRuntime::elementNode("heading", {{"$id", id}, {"text", "Part " + id}})
                                    : TestDocumentRuntime::elementNode(
                                          "step", {{"$id", id}, {"description", "Check the reading of sensor " + id}}));
    }
    ++made;
    groups.push_back(TestDocumentRuntime::elementNode("group", {{"$id", "g" + std::to_string(g)}}, children));
  }
  document->receiveChanges(TestDocumentRuntime::insertDelta(std::nullopt, 0, groups));
  return document;
}

// One change from the other client: a step's description.
void remoteChange(VornDocument& document, int serial) {
  const auto& ids = stepIds();
  const std::string& id = ids[std::size_t(serial * 37) % ids.size()];
  document.receiveChanges(TestDocumentRuntime::attributeDelta(
      id, Json::array({Json{{"name", "description"}, {"value", "Changed " + std::to_string(serial)}}})));
}

QWidget& mountIn(QWidget* view) {
  QWidget& window = bench::themedWindow();
  if (!window.layout()) new QVBoxLayout(&window);
  window.layout()->setContentsMargins(0, 0, 0, 0);
  window.layout()->addWidget(view);
  window.show();
  return window;
}

void BM_ElementViewFirstFrame(benchmark::State& state) {
  testing::ScopedDocumentRuntime runtime;
  auto document = largeDocument();
  double slowest = 0;
  for (auto _ : state) {
    QElapsedTimer elapsed;
    elapsed.start();
    auto* viewer = new studio::DocumentElementViewer(document);
    QWidget& window = mountIn(viewer);
    QCoreApplication::sendPostedEvents();
    bench::drawOnce(window);
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1e3);
    state.PauseTiming();
    delete viewer;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["elements"] = double(document->indexedElementCount());
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_ElementViewFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames of 16 ms at 50 changes a second: most frames carry one change,
// some none; `perFrame` above 1 checks that a burst still costs one rebuild.
template <class View>
void framesUnderChanges(benchmark::State& state, int perFrame) {
  testing::ScopedDocumentRuntime runtime;
  auto document = largeDocument();
  auto* view = new View(document);
  QWidget& window = mountIn(view);
  QCoreApplication::processEvents();
  bench::drawOnce(window);
  int serial = 0;
  double slowest = 0;
  for (auto _ : state) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < perFrame; ++i) remoteChange(*document, ++serial);
    // The post-frame work (the coalesced rebuild), then the frame.
    QCoreApplication::processEvents();
    bench::drawOnce(window);
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["changes_per_frame"] = perFrame;
  state.counters["slowest_ms"] = slowest;
  delete view;
}

void BM_ElementViewFrameWithChange(benchmark::State& state) {
  framesUnderChanges<studio::DocumentElementViewer>(state, int(state.range(0)));
}
BENCHMARK(BM_ElementViewFrameWithChange)->Arg(1)->Arg(5)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JsonViewFrameWithChange(benchmark::State& state) {
  framesUnderChanges<studio::DocumentJsonViewer>(state, int(state.range(0)));
}
BENCHMARK(BM_JsonViewFrameWithChange)->Arg(1)->Arg(5)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
