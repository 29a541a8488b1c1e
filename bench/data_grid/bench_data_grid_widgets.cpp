// The grid's table on screen: a 1 000 000 × 20 grid (cells made when read
// from one synthetic block, 10 000 custom row heights) in a 1920 × 1080
// viewport on the offscreen platform. The first paint of a new table, then
// frames while scrolling by small steps, by pages and by jumps between the
// two ends, each beside the same on a 1 000-row grid, and a header auto-fit
// of a column of a million rows, counting the cells it measures.
//
// A frame is what the event loop does after a scroll: the scroll model
// moves, the table brings its cells, headers and selections up to date and
// the viewport repaints into its backing store (the scroll bars with it).
// The "paint" frames paint only the table's viewport into an image: the
// table's own share of a frame.

#include "async/event_loop.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/cells_view.h"
#include "components/data_grid/widgets/header_auto_fit.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/data_grid/widgets/text_cell_delegate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::data_grid;

constexpr std::int64_t kColumns = 20;
constexpr std::int64_t kCustomRows = 10'000;
const QSize kViewport(1920, 1080);

class TextCellData final : public VuduriCellData {
public:
  TextCellData(std::int64_t x, std::int64_t y)
      : id_(std::to_string(y) + ":" + std::to_string(x)), position_{x, y} {}
  [[nodiscard]] const std::string& id() const override { return id_; }
  [[nodiscard]] IntVector2 position() const override { return position_; }
  [[nodiscard]] bool isEmpty() const override { return false; }
  [[nodiscard]] QString text() const {
    return QStringLiteral("R%1 C%2").arg(position_.y).arg(position_.x);
  }

protected:
  [[nodiscard]] bool sameContent(const VuduriCellData&) const override { return true; }
  [[nodiscard]] std::size_t contentHash() const override { return 0; }

private:
  std::string id_;
  IntVector2 position_;
};

// Every cell of the grid, made when it is read; it counts the reads.
class SyntheticCells final : public VuduriCellBlock {
public:
  explicit SyntheticCells(std::int64_t rows) : rows_(rows) {}
  [[nodiscard]] Range2D area() const override { return {{0, 0}, {kColumns, rows_}}; }
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override {
    ++reads;
    return std::make_shared<TextCellData>(x, y);
  }
  mutable std::int64_t reads = 0;

private:
  std::int64_t rows_;
};

std::vector<VuduriHeaderData> customRowHeights(std::int64_t rows) {
  std::vector<VuduriHeaderData> out;
  const std::int64_t count = std::min(kCustomRows, rows / 10);
  const std::int64_t every = rows / count;
  for (std::int64_t i = 0; i < count; ++i) out.push_back({i * every + 7, 30.0 + double(i % 9) * 10});
  return out;
}

struct Grid {
  explicit Grid(std::int64_t rows)
      : controller(kColumns, rows, {}, customRowHeights(rows)), cells(std::make_shared<SyntheticCells>(rows)) {
    controller.cellsController().updateState([&](CellsModifier& m) { m.putBlock(cells); });
  }
  BasicVuduriController controller;
  std::shared_ptr<SyntheticCells> cells;
  std::shared_ptr<TextCellDelegate> delegate = std::make_shared<TextCellDelegate>(
      [](const VuduriCellData& c) { return static_cast<const TextCellData&>(c).text(); });
};

// A shown table whose viewport is exactly 1920 × 1080.
std::unique_ptr<SliverVuduriTable> showTable(Grid& grid) {
  auto table = std::make_unique<SliverVuduriTable>(grid.controller, grid.delegate, defaultVuduriStyle(),
                                                   emptyInlineEditorBuilder(), SliverVuduriTable::Options{});
  table->resize(kViewport);
  table->show();
  const QSize extra = table->size() - table->viewport()->size();
  table->resize(kViewport + extra);
  QApplication::processEvents();
  return table;
}

enum class Frame { repaint = 0, paint = 1 };

void frame(SliverVuduriTable& table, Frame kind = Frame::repaint) {
  if (kind == Frame::paint) {
    static QImage image(kViewport, QImage::Format_RGB32);
    QPainter p(&image);
    table.paintViewport(p);
  } else {
    table.viewport()->repaint();
  }
  tandrel::async::drainMicrotasks();
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstPaint(benchmark::State& state) {
  Grid grid(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto table = showTable(grid);
    frame(*table);
    state.SetIterationTime(millisSince(start) / 1000.0);
    state.PauseTiming();
    table.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPaint)->Arg(1'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);

enum class Step { small = 0, page = 1, jump = 2 };

void BM_ScrollFrame(benchmark::State& state) {
  Grid grid(state.range(0));
  const auto step = Step(state.range(1));
  const auto kind = Frame(state.range(2));
  auto table = showTable(grid);
  frame(*table);
  auto& vertical = table->scrollModel().verticalPosition();
  const double end = vertical.maxScrollExtent();
  // Small steps and pages start halfway, among the custom row heights.
  double offset = step == Step::jump ? 0 : end / 2;
  vertical.jumpTo(offset);
  frame(*table);
  const double page = kViewport.height() - 48;
  double worst = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    switch (step) {
      case Step::small:
        offset += 20;
        break;
      case Step::page:
        offset += page;
        break;
      case Step::jump:
        offset = offset == 0 ? end : 0;
        break;
    }
    if (offset > end) offset = step == Step::jump ? end : end / 4;
    const auto start = std::chrono::steady_clock::now();
    vertical.jumpTo(offset);
    frame(*table, kind);
    const double took = millisSince(start);
    worst = std::max(worst, took);
    state.SetIterationTime(took / 1000.0);
    ++frames;
  }
  state.counters["worst_ms"] = worst;
  state.counters["cells_made_per_frame"] = double(table->cellsView().counters().created) / double(frames + 2);
}
BENCHMARK(BM_ScrollFrame)
    ->ArgsProduct({{1'000, 1'000'000}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"rows", "step", "paint"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_AutoFitColumnOfAMillionRows(benchmark::State& state) {
  Grid grid(1'000'000);
  auto table = showTable(grid);
  frame(*table);
  table->scrollModel().verticalPosition().jumpTo(table->scrollModel().verticalPosition().maxScrollExtent() / 2);
  frame(*table);
  const Range visible = table->viewportContext().getAxisContextFor(Axis::vertical).value().scrollableRange;
  std::int64_t measured = 0;
  for (auto _ : state) {
    const auto before = grid.cells->reads;
    auto fitted = computeHeaderAutoFitExtent(Axis::horizontal, *grid.delegate,
                                             grid.controller.cellsController().cellMatrixReadOnly(),
                                             QPointer<QWidget>(table.get()), "C", 2, table->style(),
                                             grid.controller.tableDataController(), visible);
    measured = grid.cells->reads - before;
    while (!fitted.isDone()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      tandrel::async::drainMicrotasks();
    }
    benchmark::DoNotOptimize(fitted.get());
  }
  state.counters["rows_visible"] = double(visible.length());
  state.counters["cells_measured"] = double(measured);
}
BENCHMARK(BM_AutoFitColumnOfAMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace
