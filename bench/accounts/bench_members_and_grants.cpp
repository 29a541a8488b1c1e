// Two administration lists against the test account server, offscreen at
// 1280 × 800 with the application's theme, each from the page's making to
// its first frame with rows (the listing's round trip over the loopback and
// its reading included):
// - the members tab over one page of 10 000 members beside one of 100; both
//   should take about the same time, since only the rows in view get views;
// - a room's user grants over 1 000 grants, each row naming its user from
//   the user's profile. The profiles are answered by the server a moment
//   after they are asked for; the counters give the most profile requests
//   that were in flight at once, as the client counts them and as the
//   server saw them (asked, not yet answered).

#include "support/bench_main.h"
#include "support/bench_widgets.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "tandrel_studio/accounts/project_members.h"
#include "tandrel_studio/accounts/room_grants.h"
#include "tandrel_studio/accounts/user_name.h"
#include "tandrel_studio/shell/studio_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::TestAccountServer;

Json memberJson(int i) {
  const std::string id = "u" + std::to_string(i);
  return {{"id", id},
          {"email", id + "@example.com"},
          {"first_name", "First " + std::to_string(i)},
          {"last_name", "Last " + std::to_string(i)},
          {"is_admin", i % 7 == 0},
          {"is_developer", i % 3 == 0},
          {"can_create_rooms", i % 2 == 0},
          {"can_create_agents", false},
          {"can_use_llm_proxy", true}};
}

Tandrel clientOf(const TestAccountServer& server) { return Tandrel(server.baseUrl().toStdString(), "token-1"); }

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void BM_MembersFirstPaint(benchmark::State& state) {
  const int count = int(state.range(0));
  TestAccountServer server;
  Json members = Json::array();
  for (int i = 0; i < count; ++i) members.push_back(memberJson(i));
  server.answer("GET", "/accounts/projects/p1/users", HttpAnswer::json(200, {{"users", members}, {"total", count}}));
  auto& top = tandrel::bench::themedWindow();
  double loadedMs = 0;
  double drawMs = 0;
  for (auto _ : state) {
    QElapsedTimer phase;
    phase.start();
    auto page = std::make_unique<ProjectMembers>(clientOf(server), QStringLiteral("p1"), &top);
    page->resize(top.size());
    page->show();
    if (!testing::pumpUntil([&] {
          auto* list = page->page()->list();
          return list && list->isVisible() && list->items().size() == std::size_t(count);
        })) {
      state.SkipWithError("the members did not load");
      break;
    }
    loadedMs += double(phase.nsecsElapsed()) / 1e6;
    phase.restart();
    tandrel::bench::drawOnce(*page);
    drawMs += double(phase.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    page.reset();
    flushDeletes();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  // Where the time goes: up to the rows shown (the round trip, the reading,
  // the page's making), then the frame.
  state.counters["loaded_ms"] = benchmark::Counter(loadedMs, benchmark::Counter::kAvgIterations);
  state.counters["frame_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
}

// The profiles asked for, answered after a millisecond each.
class DelayedProfiles {
public:
  explicit DelayedProfiles(TestAccountServer& server) {
    server.setDeferredResponder([this](const HttpRequest& request, const TestAccountServer::Reply& reply) {
      const QByteArray prefix = "/accounts/profiles/";
      if (!request.path().startsWith(prefix)) return false;
      const std::string id = request.path().mid(prefix.size()).toStdString();
      ++waiting_;
      ++asked_;
      mostAtServer_ = std::max(mostAtServer_, waiting_);
      mostAtClient_ = std::max(mostAtClient_, UserProfiles::shared().inFlight());
      QTimer::singleShot(1, [this, reply, id] {
        --waiting_;
        reply(HttpAnswer::json(200, {{"id", id}, {"email", id + "@example.com"}}));
      });
      return true;
    });
  }
  [[nodiscard]] int waiting() const { return waiting_; }
  [[nodiscard]] int asked() const { return asked_; }
  [[nodiscard]] int mostAtServer() const { return mostAtServer_; }
  [[nodiscard]] int mostAtClient() const { return mostAtClient_; }

private:
  int waiting_ = 0;
  int asked_ = 0;
  int mostAtServer_ = 0;
  int mostAtClient_ = 0;
};

void BM_RoomGrantsOpen(benchmark::State& state) {
  const int count = int(state.range(0));
  TestAccountServer server;
  Json grants = Json::array();
  for (int i = 0; i < count; ++i) {
    grants.push_back({{"room", {{"id", "id-lobby"}, {"name", "lobby"}}},
                      {"user_id", "u" + std::to_string(i)},
                      {"permissions", ApiScope::userDefault().toJson()}});
  }
  server.answer("GET", "/accounts/projects/p1/room-grants/by-room/lobby",
                HttpAnswer::json(200, {{"room_grants", grants}}));
  DelayedProfiles profiles(server);
  auto& top = tandrel::bench::themedWindow();
  double loadedMs = 0;
  double drawMs = 0;
  for (auto _ : state) {
    QElapsedTimer phase;
    phase.start();
    RoomGrantsParams params;
    params.room = Room{"lobby", "id-lobby", {}, {}};
    params.projectId = QStringLiteral("p1");
    params.client = clientOf(server);
    auto view = std::make_unique<EditRoomGrants>(std::move(params), &top);
    view->resize(top.size());
    view->show();
    if (!testing::pumpUntil([&] {
          auto* list = view->list()->list();
          return list && list->isVisible() && list->items().size() == std::size_t(count);
        })) {
      state.SkipWithError("the grants did not load");
      break;
    }
    loadedMs += double(phase.nsecsElapsed()) / 1e6;
    phase.restart();
    tandrel::bench::drawOnce(*view);
    drawMs += double(phase.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    // Every row in view names its user before the next round starts from an
    // empty cache.
    const bool named = testing::pumpUntil([&] {
      return profiles.asked() > 0 && profiles.waiting() == 0 && UserProfiles::shared().inFlight() == 0;
    });
    testing::pumpFor(std::chrono::milliseconds(5));
    view.reset();
    flushDeletes();
    UserProfiles::shared().clear();
    if (!named) {
      state.SkipWithError("the profiles were not answered");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["profiles_asked"] =
      benchmark::Counter(double(profiles.asked()), benchmark::Counter::kAvgIterations);
  state.counters["loaded_ms"] = benchmark::Counter(loadedMs, benchmark::Counter::kAvgIterations);
  state.counters["frame_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
  state.counters["most_in_flight_client"] = double(profiles.mostAtClient());
  state.counters["most_in_flight_server"] = double(profiles.mostAtServer());
}

BENCHMARK(BM_MembersFirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomGrantsOpen)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  return tandrel::bench::runBenchmarksWithRatios(
      argc, argv, {{"BM_MembersFirstPaint/10000", "BM_MembersFirstPaint/100"}});
}
