// First paint and one scroll step of a list page of 10 000 rows beside one
// of 100 rows, drawn offscreen at 1280 × 800 with the application's theme.
// Both sizes should take about the same time (within 2×), since only the
// rows in view have views, and a frame should stay under 16 ms.

#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace tandrel::studio;

struct Row {
  QString name;
  QString email;
  QString role;
};

std::vector<Row> rows(int count) {
  std::vector<Row> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    out.push_back({QStringLiteral("Member %1").arg(i), QStringLiteral("member%1@example.com").arg(i),
                   i % 3 == 0 ? QStringLiteral("Admin") : QStringLiteral("Member")});
  }
  return out;
}

StudioListParams<Row> params(const std::vector<Row>& items) {
  StudioListParams<Row> p;
  p.items = items;
  auto fixed = [](double px) { return [px](const StudioListConstraints&) { return StudioListExtent::fixed(px); }; };
  p.columns = {
      {"Name", [](QWidget*, const Row& r) { return new ElidedLabel(r.name); }, {}, std::nullopt, true},
      {"E-mail", [](QWidget*, const Row& r) { return new ElidedLabel(r.email); }},
      {"Role", [](QWidget*, const Row& r) { return new ElidedLabel(r.role); }, fixed(120)},
      {"", [](QWidget*, const Row&) { return new QPushButton(QStringLiteral("…")); }, fixed(64), Qt::AlignRight},
  };
  p.emptyText = "No members found";
  p.onRefresh = [] {};
  p.onRowTap = [](int) {};
  p.offset = 0;
  p.pageSize = 100;
  p.total = std::int64_t(items.size());
  p.onPageSizeChanged = [](int) {};
  p.onPreviousPage = [] {};
  p.onNextPage = [] {};
  return p;
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The list made, laid out and drawn into an image: what the first frame of
// a page costs.
void BM_StudioListFirstPaint(benchmark::State& state) {
  const auto items = rows(int(state.range(0)));
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  auto& top = tandrel::bench::themedWindow();
  for (auto _ : state) {
    auto list = std::make_unique<StudioList<Row>>(params(items), &top);
    list->resize(top.size());
    list->show();
    top.render(&image);
    benchmark::DoNotOptimize(image.bits());
    list.reset();
    flushDeletes();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// One scroll step of a shown list (a row's height, down and back up in
// turn) and the frame drawn after it.
void BM_StudioListScrollStep(benchmark::State& state) {
  const auto items = rows(int(state.range(0)));
  auto& top = tandrel::bench::themedWindow();
  auto list = std::make_unique<StudioList<Row>>(params(items), &top);
  list->resize(top.size());
  list->show();
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  top.render(&image);
  auto* bar = list->table()->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    bar->setValue((step++ % 2 == 0) ? StudioListTable::kRowHeight : 0);
    top.render(&image);
    benchmark::DoNotOptimize(image.bits());
    flushDeletes();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

BENCHMARK(BM_StudioListFirstPaint)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudioListScrollStep)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return tandrel::bench::runBenchmarksWithRatios(
      argc, argv,
      {{"BM_StudioListFirstPaint/10000", "BM_StudioListFirstPaint/100"},
       {"BM_StudioListScrollStep/10000", "BM_StudioListScrollStep/100"}});
}
