// The grid's hot paths on a 1 000 000 × 20 table with 10 000 custom row
// heights spread over it: the header at a pixel, a header's offset and the
// visible range (searches over prefix sums beside the plain walk over the
// custom extents, at pixels early, halfway and late in the table), one
// scroll step of the whole model, one resize step of a row, and reading the
// visible cells of a million rows loaded as blocks.

#include "async/clock.h"
#include "components/data_grid/header_search.h"
#include "components/data_grid/two_axis_scroll.h"
#include "components/data_grid/vuduri_controller.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

// Bytes allocated, so that a step can report what it copies.
namespace {
std::atomic<std::size_t> allocatedBytes{0};

// The bytes allocated since it was made.
class AllocationMeter final {
public:
  [[nodiscard]] std::size_t bytes() const {
    return allocatedBytes.load(std::memory_order_relaxed) - start_;
  }

private:
  std::size_t start_ = allocatedBytes.load(std::memory_order_relaxed);
};

// Runs `step(i)` once per iteration and reports the bytes a step allocates.
template <class Step>
void runMetered(benchmark::State& state, Step&& step) {
  std::size_t bytes = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    const AllocationMeter meter;
    step(steps);
    bytes += meter.bytes();
    ++steps;
  }
  state.counters["bytes_allocated_per_step"] = double(bytes) / double(steps);
}
}  // namespace

void* operator new(std::size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tandrel;
using namespace tandrel::data_grid;

constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kColumns = 20;
constexpr std::int64_t kCustomRows = 10'000;

std::vector<VuduriHeaderData> customRowHeights() {
  std::vector<VuduriHeaderData> out;
  for (std::int64_t i = 0; i < kCustomRows; ++i) {
    out.push_back({i * (kRows / kCustomRows) + 37, 30.0 + double(i % 9) * 10});
  }
  return out;
}

const VuduriHeaderState& rowState() {
  static const VuduriHeaderState state(kRows, customRowHeights(), 48);
  return state;
}

const HeaderComputationAuxiliaryData& rowAux() {
  static const auto aux = HeaderComputationAuxiliaryData::fromHeaderState(rowState());
  return aux;
}

// A pixel at the given per cent of the table's height.
double pixelAt(std::int64_t percent) { return rowState().extent() * double(percent) / 100.0 + 0.5; }

void atPercent(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(50)->Arg(99); }

template <bool kPrefix>
void BM_HeaderAtPixel(benchmark::State& state) {
  const double pixel = pixelAt(state.range(0));
  for (auto _ : state) {
    auto found = kPrefix ? pixelToHeaderIndex(rowAux(), pixel) : pixelToHeaderIndexByWalk(rowAux(), pixel);
    benchmark::DoNotOptimize(found);
  }
  state.counters["customs_before"] = double(rowState().customSizedHeaders().countBelow(
      pixelToHeaderIndex(rowAux(), pixel).index));
}
BENCHMARK(BM_HeaderAtPixel<true>)->Name("HeaderAtPixel/prefix")->Apply(atPercent);
BENCHMARK(BM_HeaderAtPixel<false>)->Name("HeaderAtPixel/walk")->Apply(atPercent);

template <bool kPrefix>
void BM_HeaderOffset(benchmark::State& state) {
  const std::int64_t index = kRows * state.range(0) / 100 + 1;
  for (auto _ : state) {
    auto offset = kPrefix ? getAxisHeaderOffset(index, rowAux()) : getAxisHeaderOffsetByWalk(index, rowAux());
    benchmark::DoNotOptimize(offset);
  }
}
BENCHMARK(BM_HeaderOffset<true>)->Name("HeaderOffset/prefix")->Apply(atPercent);
BENCHMARK(BM_HeaderOffset<false>)->Name("HeaderOffset/walk")->Apply(atPercent);

template <bool kPrefix>
void BM_VisibleRange(benchmark::State& state) {
  const double start = pixelAt(state.range(0));
  for (auto _ : state) {
    auto range = kPrefix ? pixelRangeToHeaderRange(rowAux(), start, start + 752)
                         : pixelRangeToHeaderRangeByWalk(rowAux(), start, start + 752);
    benchmark::DoNotOptimize(range);
  }
}
BENCHMARK(BM_VisibleRange<true>)->Name("VisibleRange/prefix")->Apply(atPercent);
BENCHMARK(BM_VisibleRange<false>)->Name("VisibleRange/walk")->Apply(atPercent);

// One step of scrolling by a row's height through the whole model: scroll
// position, both virtualizations, both axis contexts, and the rows and
// columns that enter or leave the view, as the cells view would sync them.
void BM_ScrollStep(benchmark::State& state) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  BasicVuduriController grid(kColumns, kRows, {}, customRowHeights());
  {
    TwoAxisScrollModel model(grid);
    model.setViewportSize(1200, 800);
    auto& rows = model.verticalPosition();
    auto& context = model.viewportContext();
    const double from = pixelAt(state.range(0));
    rows.jumpTo(from);
    double pixels = from;
    std::size_t changed = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
      const auto before = context.getAxisContextFor(Axis::vertical).value();
      const auto columnsBefore = context.getAxisContextFor(Axis::horizontal).value();
      pixels += 48;
      if (pixels > from + 48 * 2000) pixels = from;
      rows.jumpTo(pixels);
      const auto rowChange = diffVisibleIndices(before, context.getAxisContextFor(Axis::vertical).value());
      const auto columnChange =
          diffVisibleIndices(columnsBefore, context.getAxisContextFor(Axis::horizontal).value());
      changed += rowChange.entered.size() + rowChange.left.size() + columnChange.entered.size() +
                 columnChange.left.size();
      ++steps;
    }
    state.counters["headers_in_or_out_per_step"] = double(changed) / double(steps);
  }
  grid.dispose();
}
BENCHMARK(BM_ScrollStep)->Apply(atPercent);

// One pointer move of a row resize: the row state with one extent changed,
// placed in its controller.
void BM_ResizeStep(benchmark::State& state) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  BasicVuduriController grid(kColumns, kRows, {}, customRowHeights());
  auto& rows = grid.tableDataController().rows();
  const std::int64_t row = kRows / 2 + 37;
  runMetered(state, [&](std::size_t i) {
    const double extent = i % 2 ? 61 : 60;
    rows.updateState([&](const VuduriHeaderState& s) { return s.setHeaderExtent(row, extent); });
  });
  state.counters["custom_entries"] = double(rows.value().customSizedHeaders().size());
  grid.dispose();
}
BENCHMARK(BM_ResizeStep);

// What a resize costs when every step copies the whole custom map.
void BM_ResizeStepCopyingTheMap(benchmark::State& state) {
  std::map<std::int64_t, VuduriHeaderData> map;
  for (const auto& h : customRowHeights()) map[h.index] = h;
  const std::int64_t row = kRows / 2 + 37;
  runMetered(state, [&](std::size_t i) {
    auto copy = map;
    copy[row] = {row, i % 2 ? 61.0 : 60.0};
    benchmark::DoNotOptimize(copy);
  });
}
BENCHMARK(BM_ResizeStepCopyingTheMap);

// A batch of loaded rows as a block: it keeps one value per row here and
// makes a cell's data when the cell is read.
class RowsBlock final : public VuduriCellBlock {
public:
  RowsBlock(std::int64_t first, std::vector<std::int64_t> values) : first_(first), values_(std::move(values)) {}
  Range2D area() const override { return {{0, first_}, {kColumns, first_ + std::int64_t(values_.size())}}; }
  VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override;

private:
  std::int64_t first_;
  std::vector<std::int64_t> values_;
};

class NumberCell final : public VuduriCellData {
public:
  NumberCell(IntVector2 at, std::int64_t value)
      : id_(std::to_string(at.y) + ":" + std::to_string(at.x)), at_(at), value_(value) {}
  const std::string& id() const override { return id_; }
  IntVector2 position() const override { return at_; }
  bool isEmpty() const override { return false; }

protected:
  bool sameContent(const VuduriCellData& other) const override {
    return static_cast<const NumberCell&>(other).value_ == value_;
  }
  std::size_t contentHash() const override { return std::size_t(value_); }

private:
  std::string id_;
  IntVector2 at_;
  std::int64_t value_;
};

VuduriCellPtr RowsBlock::cellAt(std::int64_t x, std::int64_t y) const {
  return std::make_shared<NumberCell>(IntVector2{x, y}, values_[std::size_t(y - first_)] * kColumns + x);
}

// Loading a million rows in batches of 1 000, then reading the visible
// window (30 rows × 20 columns) as the cells view does after a scroll.
void BM_ReadVisibleCellsOfAMillionRows(benchmark::State& state) {
  VuduriCellsController cells;
  const AllocationMeter meter;
  std::size_t rowBytes = 0;
  for (std::int64_t first = 0; first < kRows; first += 1000) {
    std::vector<std::int64_t> values(1000);
    for (std::int64_t i = 0; i < 1000; ++i) values[std::size_t(i)] = first + i;
    rowBytes += values.size() * sizeof(std::int64_t);
    auto block = std::make_shared<RowsBlock>(first, std::move(values));
    cells.updateState([&](CellsModifier& m) { m.putBlock(block); });
  }
  const auto loaded = meter.bytes();
  const auto& store = cells.cellMatrixReadOnly();
  std::int64_t top = state.range(0) * kRows / 100;
  for (auto _ : state) {
    std::size_t seen = 0;
    store.forEachExistingItemOn(Range2D{{0, top}, {kColumns, top + 30}},
                                [&](const VuduriCellPtr& cell, std::int64_t, std::int64_t) {
                                  benchmark::DoNotOptimize(cell.get());
                                  ++seen;
                                });
    benchmark::DoNotOptimize(seen);
  }
  state.counters["store_bytes_per_row"] = double(loaded - rowBytes) / double(kRows);
  cells.dispose();
}
BENCHMARK(BM_ReadVisibleCellsOfAMillionRows)->Apply(atPercent);

}  // namespace
