// A message of prose, lists, a table and fenced code streamed in small
// deltas (3 to 17 characters, as a model sends them) up to 20 000
// characters, rendered after each delta as a chat window does: the new text
// is set, the event loop runs once (the view is laid out again at its height
// in a 1000 × 800 scrolling window and what changed is painted; deferred
// grids and highlighting), then the window scrolls to the end and draws
// everything it shows into an image (a whole frame, reported on its own and
// added: a window would repaint only the changed part).
// Reported for the deltas past 8 000 characters: the median and the worst,
// and the median of each quarter of the stream (a per-delta cost that grew
// with the length would show as rising quarters). Beside it, a full render
// of the same text at the same lengths: a new view given the whole text;
// and a message of a million characters given at once.
// Nested messages (quotes, lists and both, at depths of 10, 1 000 and
// 100 000, and megabyte messages nested as deep as their length allows)
// rendered at once beside a plain message of the same length: each must
// render in under 200 ms and raise the peak memory by no more than 50 MB
// over the plain one, else the benchmark reports an error.

#include "components/code_editor/code_highlighter.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/ui/studio_fonts.h"
#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tandrel::studio::MarkdownViewer;

constexpr int kWidth = 1000;
constexpr int kShown = 800;
constexpr qsizetype kLength = 20000;
constexpr qsizetype kMeasuredFrom = 8000;

// One section of the message; the message repeats it with numbers changed.
QString section(int n) {
  return QStringLiteral(
             "## Step %1: what changed\n\n"
             "The loader now keeps **every block** it parsed and reads again only from the block a change "
             "reaches, so a reply that grows by a few words costs the same at the end as at the start. "
             "See [the notes](https://example.com/notes/%1) and `parseFrom(%1)` for the details.\n\n"
             "- keeps the finished blocks and their layouts\n"
             "- lays out the changed block and the ones after it\n"
             "  1. nested: the list item that grows\n"
             "  2. nested: the next one\n"
             "- paints only what is shown\n\n"
             "| Case | Before | After |\n"
             "|------|--------|-------|\n"
             "| short reply | 1.0 ms | 0.4 ms |\n"
             "| long reply %1 | 19 ms | 0.5 ms |\n\n"
             "```cpp\n"
             "// Sums the squares of the step's values.\n"
             "int sumOfSquares%1(const std::vector<int>& values) {\n"
             "  int total = 0;\n"
             "  for (int v : values) total += v * v;\n"
             "  return total;\n"
             "}\n"
             "```\n\n")
      .arg(n);
}

QString message() {
  QString text;
  for (int n = 1; text.size() < kLength; ++n) text += section(n);
  return text.left(kLength);
}

// The ends of the deltas: 3 to 17 characters each, the same in every run.
std::vector<qsizetype> deltaEnds() {
  QRandomGenerator random(28);
  std::vector<qsizetype> ends;
  for (qsizetype at = 0; at < kLength;) {
    at = std::min(kLength, at + qsizetype(random.bounded(3, 18)));
    ends.push_back(at);
  }
  return ends;
}

// The share of each step of a render, in milliseconds.
struct Steps {
  std::vector<double> events, frame;
};

// A window of 1000 × 800 that follows the end of the message.
class Window final {
public:
  Window() {
    scroll_.setWidgetResizable(true);
    scroll_.setFrameShape(QFrame::NoFrame);
    scroll_.resize(kWidth, kShown);
    scroll_.show();
  }
  void setViewer(MarkdownViewer* viewer) { scroll_.setWidget(viewer); }

  // The event loop lays the changed view out and paints what changed; then
  // the window scrolls to the end and paints all it shows.
  void render(Steps* steps = nullptr) {
    QElapsedTimer timer;
    timer.start();
    QApplication::processEvents();
    const double events = double(timer.nsecsElapsed()) / 1e6;
    QScrollBar* bar = scroll_.verticalScrollBar();
    bar->setValue(bar->maximum());
    scroll_.render(&frame_);
    if (!steps) return;
    steps->events.push_back(events);
    steps->frame.push_back(double(timer.nsecsElapsed()) / 1e6 - events);
  }

private:
  QScrollArea scroll_;
  QImage frame_{kWidth, kShown, QImage::Format_ARGB32_Premultiplied};
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = median(ms);
  state.counters["worst_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  state.counters["samples"] = double(ms.size());
  const std::size_t quarter = ms.size() / 4;
  for (std::size_t q = 0; q < 4 && quarter > 0; ++q) {
    const auto from = ms.begin() + std::ptrdiff_t(q * quarter);
    state.counters["q" + std::to_string(q + 1) + "_median_ms"] =
        median(std::vector<double>(from, from + std::ptrdiff_t(quarter)));
  }
}

void BM_StreamedDeltas(benchmark::State& state) {
  const QString text = message();
  const std::vector<qsizetype> ends = deltaEnds();
  // Per delta: the text set and the event loop's turn (layout and the
  // painting of what changed, as a window repaints), and that with the
  // whole frame drawn again besides.
  std::vector<double> work, withFrame, frame;
  for (auto _ : state) {
    work.clear();
    withFrame.clear();
    Steps steps;
    Window window;
    auto* viewer = new MarkdownViewer(QString(), QMargins(), false, true);
    window.setViewer(viewer);
    QElapsedTimer timer;
    for (const qsizetype end : ends) {
      const bool measured = end > kMeasuredFrom;
      timer.start();
      viewer->setData(text.left(end));
      const double set = double(timer.nsecsElapsed()) / 1e6;
      window.render(measured ? &steps : nullptr);
      if (!measured) continue;
      work.push_back(set + steps.events.back());
      withFrame.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    frame = steps.frame;
  }
  report(state, work);
  state.counters["with_frame_median_ms"] = median(withFrame);
  state.counters["with_frame_worst_ms"] = withFrame.empty() ? 0 : *std::max_element(withFrame.begin(), withFrame.end());
  state.counters["frame_median_ms"] = median(frame);
}
BENCHMARK(BM_StreamedDeltas)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full render at every 25th delta past 8 000 characters (the same lengths
// the streamed run measured, sampled: each costs a whole parse and layout).
void BM_FullRenderAtTheSameLengths(benchmark::State& state) {
  const QString text = message();
  const std::vector<qsizetype> ends = deltaEnds();
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    Window window;
    QElapsedTimer timer;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      if (ends[i] <= kMeasuredFrom || i % 25 != 0) continue;
      timer.start();
      window.setViewer(new MarkdownViewer(text.left(ends[i]), QMargins(), false, true));
      window.render();
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
  }
  report(state, ms);
}
BENCHMARK(BM_FullRenderAtTheSameLengths)->Unit(benchmark::kMillisecond)->Iterations(1);

// A message of 1 000 000 characters given at once: parsed, laid out, and
// the window's first frame at its end drawn.
void BM_MegabyteMessage(benchmark::State& state) {
  QString text;
  for (int n = 1; text.size() < 1'000'000; ++n) text += section(n);
  QElapsedTimer timer;
  std::vector<double> closing;
  for (auto _ : state) {
    auto window = std::make_unique<Window>();
    window->setViewer(new MarkdownViewer(text, QMargins(), false, true));
    window->render();
    state.PauseTiming();
    timer.start();
    window.reset();
    closing.push_back(double(timer.nsecsElapsed()) / 1e6);
    state.ResumeTiming();
  }
  state.counters["characters"] = double(text.size());
  // Closing the window (not in the time above).
  state.counters["close_median_ms"] = median(closing);
}
BENCHMARK(BM_MegabyteMessage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The process's resident memory, in bytes: now, or its peak since the last
// `resetPeakMemory`.
long long residentBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
  }
  return 0;
}

void resetPeakMemory() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct RenderCost {
  double ms = 0;
  double peakMb = 0;
};

// A new view given `text` at once in the window, laid out and its first
// frame drawn; then closed (not in the time).
RenderCost renderAtOnce(const QString& text) {
  auto window = std::make_unique<Window>();
  QApplication::processEvents();
  resetPeakMemory();
  const long long before = residentBytes("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  window->setViewer(new MarkdownViewer(text, QMargins(), false, true));
  window->render();
  RenderCost cost{double(timer.nsecsElapsed()) / 1e6, double(residentBytes("VmHWM:") - before) / 1e6};
  window.reset();
  return cost;
}

// Prose of `length` characters in paragraphs.
QString plainMessage(qsizetype length) {
  const QString paragraph = QStringLiteral(
      "The loader keeps every block it parsed and reads again only from the block a change reaches, so a reply "
      "that grows by a few words costs the same at the end as at the start.\n\n");
  QString text;
  while (text.size() < length) text += paragraph;
  return text.left(length);
}

QString nestedOnOneLine(const QString& marker, qsizetype depth) { return marker.repeated(depth) + "deepest"; }

// Paragraphs quoted `depth` times over, up to `length` characters.
QString deepParagraphs(int depth, qsizetype length) {
  const QString prefix = QString(">").repeated(depth) + " ";
  QString text;
  for (int n = 0; text.size() < length; ++n) text += prefix + "paragraph " + QString::number(n) + "\n" + prefix + "\n";
  return text;
}

void BM_NestedMessage(benchmark::State& state, std::function<QString()> make) {
  const QString text = make();
  RenderCost nested;
  RenderCost plain;
  for (auto _ : state) {
    const RenderCost p = renderAtOnce(plainMessage(text.size()));
    const RenderCost n = renderAtOnce(text);
    plain = {std::max(plain.ms, p.ms), std::max(plain.peakMb, p.peakMb)};
    nested = {std::max(nested.ms, n.ms), std::max(nested.peakMb, n.peakMb)};
  }
  state.counters["characters"] = double(text.size());
  state.counters["worst_ms"] = nested.ms;
  state.counters["peak_mb"] = nested.peakMb;
  state.counters["plain_worst_ms"] = plain.ms;
  state.counters["plain_peak_mb"] = plain.peakMb;
  // An error run shows no counters: its message says what it measured.
  const std::string measured = " (" + std::to_string(int(nested.ms)) + " ms, " + std::to_string(int(nested.peakMb)) +
                               " MB; plain " + std::to_string(int(plain.ms)) + " ms, " +
                               std::to_string(int(plain.peakMb)) + " MB)";
  static std::string error;
  if (nested.ms >= 200) {
    error = "rendering took 200 ms or more" + measured;
    state.SkipWithError(error.c_str());
  } else if (nested.peakMb - plain.peakMb > 50) {
    error = "took 50 MB more than a plain message" + measured;
    state.SkipWithError(error.c_str());
  }
}

constexpr qsizetype kMegabyte = 1'000'000;

#define TANDREL_NESTED(name, expression) \
  BENCHMARK_CAPTURE(BM_NestedMessage, name, [] { return expression; })->Unit(benchmark::kMillisecond)->Iterations(3)

TANDREL_NESTED(quotes_10, nestedOnOneLine(">", 10));
TANDREL_NESTED(quotes_1000, nestedOnOneLine(">", 1000));
TANDREL_NESTED(quotes_100000, nestedOnOneLine(">", 100000));
TANDREL_NESTED(lists_10, nestedOnOneLine("- ", 10));
TANDREL_NESTED(lists_1000, nestedOnOneLine("- ", 1000));
TANDREL_NESTED(lists_100000, nestedOnOneLine("- ", 100000));
TANDREL_NESTED(mixed_10, nestedOnOneLine("> 1. ", 5));
TANDREL_NESTED(mixed_1000, nestedOnOneLine("> 1. ", 500));
TANDREL_NESTED(mixed_100000, nestedOnOneLine("> 1. ", 50000));
TANDREL_NESTED(quotes_1MB, nestedOnOneLine(">", kMegabyte));
TANDREL_NESTED(lists_1MB, nestedOnOneLine("- ", kMegabyte / 2));
TANDREL_NESTED(mixed_1MB, nestedOnOneLine("> - ", kMegabyte / 4));
TANDREL_NESTED(paragraphs_at_depth_40_1MB, deepParagraphs(40, kMegabyte));
TANDREL_NESTED(paragraphs_at_depth_20_1MB, deepParagraphs(20, kMegabyte));
TANDREL_NESTED(paragraphs_at_depth_1_1MB, deepParagraphs(1, kMegabyte));

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  tandrel::studio::loadStudioFonts(QStringLiteral(TANDREL_BENCH_ASSETS_DIR "/fonts"));
  tandrel::studio::CodeHighlighter::setSharedScriptPath(QStringLiteral(TANDREL_BENCH_ASSETS_DIR "/js/highlighter.js"));
  return tandrel::bench::runBenchmarks(argc, argv);
}
