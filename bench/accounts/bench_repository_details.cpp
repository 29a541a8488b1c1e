// The repository details sheet over one repository of 10 000 images beside
// one of 100, against the test account server, offscreen at 1280 × 800 with
// the application's theme:
// - first paint: from the sheet's making to its first frame with the table
//   (the listing's round trip over the loopback and its reading included);
// - reload: "Refresh" with 7 images selected, to the next frame with the
//   new list and the selection kept.
// Counters split each into the time up to the rows shown and the frame.

#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "tandrel_studio/accounts/registries/repository_details_sheet.h"
#include "tandrel_studio/accounts/registries/repository_images_table.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Left-pads the number with 'a' to 64 characters, so 42 gives 62 a's and then "42". The digits
// can't be mistaken for padding, so each index has its own digest, and the reload benchmark can
// rebuild the digest of any row it wants to select.
std::string benchDigest(int i) {
  std::string hex = std::to_string(i);
  return "sha256:" + std::string(64 - hex.size(), 'a') + hex;
}

// Sets one fixed answer for the listing, so a reload receives the same digests as the first load.
// Every third image has a tag and the others have an empty list.
void serveImages(TestAccountServer& server, int count) {
  Json images = Json::array();
  for (int i = 0; i < count; ++i) {
    Json image = {{"digest", benchDigest(i)},
                  {"tags", i % 3 == 0 ? Json::array({"build-" + std::to_string(i)}) : Json::array()},
                  {"media_type", "application/vnd.oci.image.manifest.v1+json"},
                  {"manifest_size", 1500 + i},
                  {"image_size", std::int64_t(i) * 104'729},
                  {"updated_at", "2026-01-05T09:03:07Z"}};
    images.push_back(std::move(image));
  }
  server.answer("GET", "/accounts/projects/p1/repositories/r1/images", HttpAnswer::json(200, {{"images", images}}));
}

ProjectRepository benchRepository() {
  ProjectRepository repository;
  repository.id = "r1";
  repository.projectId = "p1";
  repository.name = "team/app";
  return repository;
}

// Deferred deletes normally wait for an event loop; sending them here destroys the objects between
// rounds instead of during the next timed one.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The sheet has a parent, but the caller's pointer owns it: destroying it there takes it out of
// the window's children.
std::unique_ptr<RepositoryDetailsSheet> makeSheet(const TestAccountServer& server, QWidget& top) {
  auto sheet = std::make_unique<RepositoryDetailsSheet>(Tandrel(server.baseUrl().toStdString(), "token-1"), "p1", "key",
                                                        benchRepository(), &top);
  sheet->resize(top.size());
  sheet->show();
  return sheet;
}

// The row count alone can't show that a reload has ended, as the old list is just as long as the
// new one; the loading flag and the state are checked too. False means the wait gave up.
bool waitForRows(RepositoryDetailsSheet& sheet, int count) {
  return testing::pumpUntil([&] { return !sheet.images().isLoading() && sheet.model()->rowCount() == count && sheet.imagesState() == 3; });
}

void BM_RepositoryDetailsFirstPaint(benchmark::State& state) {
  const int count = int(state.range(0));
  TestAccountServer server;
  serveImages(server, count);
  auto& top = tandrel::bench::themedWindow();
  double loadedMs = 0;
  double drawMs = 0;
  for (auto _ : state) {
    QElapsedTimer phase;
    phase.start();
    auto sheet = makeSheet(server, top);
    if (!waitForRows(*sheet, count)) {
      state.SkipWithError("the images did not load");
      break;
    }
    loadedMs += double(phase.nsecsElapsed()) / 1e6;
    phase.restart();
    tandrel::bench::drawOnce(*sheet);
    drawMs += double(phase.nsecsElapsed()) / 1e6;
    // Taking the sheet down is kept out of the measured time.
    state.PauseTiming();
    sheet.reset();
    flushDeletes();
    state.ResumeTiming();
  }
  // An item here is one opened sheet, not one image.
  state.SetItemsProcessed(state.iterations());
  state.counters["loaded_ms"] = benchmark::Counter(loadedMs, benchmark::Counter::kAvgIterations);
  state.counters["frame_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
}

void BM_RepositoryDetailsReload(benchmark::State& state) {
  const int count = int(state.range(0));
  TestAccountServer server;
  serveImages(server, count);
  auto& top = tandrel::bench::themedWindow();
  auto sheet = makeSheet(server, top);
  if (!waitForRows(*sheet, count)) {
    state.SkipWithError("the images did not load");
    return;
  }
  // Spreads the selection over the list: 100 images give a step of 14 and rows 0 to 84, 10000 a
  // step of 1428 and rows 0 to 8568. Below 7 images the step is 0 and the same digest is selected
  // each time.
  for (int i = 0; i < 7; ++i) sheet->model()->setSelected(benchDigest(i * (count / 7)), true);
  // Painted once before the loop, so the first reload doesn't carry the cost of the sheet's first
  // frame.
  tandrel::bench::drawOnce(*sheet);
  double loadedMs = 0;
  double drawMs = 0;
  for (auto _ : state) {
    QElapsedTimer phase;
    phase.start();
    auto done = sheet->reload();
    if (!testing::pumpUntil([&] { return done.isDone(); }) || !waitForRows(*sheet, count)) {
      state.SkipWithError("the images did not load again");
      break;
    }
    loadedMs += double(phase.nsecsElapsed()) / 1e6;
    phase.restart();
    tandrel::bench::drawOnce(*sheet);
    drawMs += double(phase.nsecsElapsed()) / 1e6;
  }
  // Checked once after all rounds, so a selection lost in any reload still shows here, since
  // nothing selects again.
  if (sheet->model()->selectedCount() != 7) state.SkipWithError("the selection was not kept");
  state.SetItemsProcessed(state.iterations());
  state.counters["loaded_ms"] = benchmark::Counter(loadedMs, benchmark::Counter::kAvgIterations);
  state.counters["frame_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
  // Destroyed by hand while the server still exists, and before the flush, so that deletes the
  // sheet posts are carried out too.
  sheet.reset();
  flushDeletes();
}

BENCHMARK(BM_RepositoryDetailsFirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepositoryDetailsReload)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the application object, because Qt picks its platform plugin when that is
  // constructed.
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  // Each pair names a benchmark with its argument, so these names must change together with the
  // registrations above.
  return tandrel::bench::runBenchmarksWithRatios(
      argc, argv,
      {{"BM_RepositoryDetailsFirstPaint/10000", "BM_RepositoryDetailsFirstPaint/100"},
       {"BM_RepositoryDetailsReload/10000", "BM_RepositoryDetailsReload/100"}});
}
