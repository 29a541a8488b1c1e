// The room page against the loopback platform in this process: from the
// router's navigation to the workspace's first frame, the room ready at once
// (goal under 300 ms); and with 20 open tabs, a tab switch with the frame
// that shows it (goal under 16 ms).

#include "support/bench_widgets.h"
#include "support/test_support.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/documents_pane.h"
#include "tandrel_studio/rooms/room_page.h"
#include "tandrel_studio/rooms/room_routes.h"
#include "tandrel_studio/rooms/room_workspace.h"
#include "tools/loopback_platform/loopback_platform.h"
#include "tools/loopback_platform/platform_test_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

// The room page under a router of its own route in the themed window.
class RoomPageBench {
public:
  // Signs in once and builds the route, but no router yet: that waits for mount(). The page
  // builder captures its own copies of the address, token and config, so it can run again for each
  // later mount without signing in anew.
  RoomPageBench() {
    const std::string api = platform.apiUrl().toStdString();
    const std::string token = tandrel::testing::signInTo(platform).value("access_token", std::string());
    const auto config = studio::TandrelConfig::fromEnvironment().withApiUrlOverride(api);
    route_ = studio::PathRoute::keyBuilder(
        studio::kRoomRoutePattern, studio::roomPageBuilder([api, token, config](studio::RoomPageParams params) {
          return new studio::RoomPage(std::move(params), Tandrel(api, token), config);
        }),
        studio::roomPageKey);
    project_ = QString::fromStdString(platform.data().projects.at(0).id);
  }
  ~RoomPageBench() { close(); }

  // A fresh router in the window, not yet anywhere.
  void mount() {
    // The old router goes before a new one is made, so this object holds at most one at a time.
    close();
    QWidget& window = bench::themedWindow();
    studio::PathRoutePtr elsewhere = studio::PathRoute::make(
        "/elsewhere", [](QWidget*, const studio::PathRouteMatch&) { return new QLabel("elsewhere"); });
    router_ = new studio::PathRouter(elsewhere, std::vector<studio::PathRoutePtr>{route_});
    // The themed window outlives this object's routers, so a layout left by an earlier mount is
    // reused rather than made twice.
    if (!window.layout()) new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.layout()->addWidget(router_);
    window.show();
    QCoreApplication::processEvents();
  }
  void close() {
    // Harmless when nothing is mounted: the QPointer is null before the first mount and becomes
    // null again when its router is deleted, so mount() and the destructor may both come here.
    delete router_.data();
    // The condition is never true, so the event loop turns for the whole 20 ms and work still
    // queued after the router's deletion can run.
    tandrel::testing::pumpUntil([] { return false; }, 20ms);
  }
  [[nodiscard]] QString roomPath(const QString& room) const { return "/projects/" + project_ + "/rooms/" + room; }
  // Null before a mount, and also while the router shows something other than a room page, such as
  // the elsewhere label.
  [[nodiscard]] studio::RoomPage* page() const {
    auto* shown = router_ ? router_->delegate().page() : nullptr;
    return shown ? dynamic_cast<studio::RoomPage*>(shown->content()) : nullptr;
  }
  [[nodiscard]] studio::RoomWorkspace* workspace() const { return page() ? page()->workspace() : nullptr; }
  // Needs a mount() first; without one there is no router to dereference.
  [[nodiscard]] studio::PathRouter& router() const { return *router_; }

  // Declared first and so destroyed last: the route and the router, closed in the destructor's
  // body, are gone before the platform they talk to.
  loopback::LoopbackPlatform platform;

private:
  studio::PathRoutePtr route_;
  QString project_;
  QPointer<studio::PathRouter> router_;
};

void BM_NavigationToFirstFrame(benchmark::State& state) {
  RoomPageBench bench;
  bench.platform.setProvisioning(0ms);
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.mount();
    state.ResumeTiming();
    // With UseManualTime only the time given to SetIterationTime counts, so mounting stays out of
    // the result.
    QElapsedTimer elapsed;
    elapsed.start();
    bench.router().go(bench.roomPath("lobby"));
    // The workspace is looked up afresh on every check, because it stays null until the page has
    // been built.
    const bool ready = tandrel::testing::pumpUntil([&] { return bench.workspace() && bench.workspace()->isVisible(); }, 20s);
    bench::drawOnce(bench::themedWindow());
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    if (!ready) state.SkipWithError("the workspace never showed");
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_NavigationToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TabSwitchAmongTwentyTabs(benchmark::State& state) {
  RoomPageBench bench;
  bench.mount();
  bench.router().go(bench.roomPath("lobby"));
  if (!tandrel::testing::pumpUntil([&] { return bench.workspace() && bench.workspace()->isVisible(); }, 20s)) {
    state.SkipWithError("the workspace never showed");
    return;
  }
  auto& documents = bench.page()->documents();
  for (int i = 0; i < 20; ++i) {
    const QString path = i == 0 ? QStringLiteral("notes/todo.txt") : QStringLiteral("drafts/chapter-%1.md").arg(i);
    bench.router().go(studio::roomLocationForPath(QString::fromStdString(bench.platform.data().projects.at(0).id),
                                                  "lobby", path));
    // One tab at a time: the count must reach 1, then 2, up to 20, before the next navigation. A
    // wait that times out is caught by the check after the loop.
    tandrel::testing::pumpUntil([&] { return documents.length() == std::size_t(i + 1); }, 5s);
  }
  if (documents.length() != 20) {
    state.SkipWithError("the tabs did not open");
    return;
  }
  bench::drawOnce(bench::themedWindow());
  std::size_t next = 0;
  double slowest = 0;
  for (auto _ : state) {
    QElapsedTimer elapsed;
    elapsed.start();
    documents.setActiveDocument(documents.documents()[next]);
    // Delivers what the switch posted, such as layout requests, so that the frame drawn next shows
    // the new tab and its cost is counted.
    QCoreApplication::sendPostedEvents();
    bench::drawOnce(bench::themedWindow());
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1e3);
    // 7 and 20 share no factor, so the steps 0, 7, 14, 1, 8 and so on reach all 20 tabs before
    // repeating; 200 iterations make ten rounds.
    next = (next + 7) % documents.length();
  }
  state.counters["tabs"] = double(documents.length());
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_TabSwitchAmongTwentyTabs)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
