// A tab switch inside a project: a click on a navigation item, the route's
// rebuild of the project page with a fresh client (which asks for the
// project list, status and role again, showing the previous answers
// meanwhile) and the new tab's page, up to its first frame. The tab's own
// requests are still running then: the account server answers only after
// the frame, outside the measured time. Rooms and Sessions alternate, each
// with 50 rows.

#include "components/ui/nearest_ancestor.h"
#include "support/bench_widgets.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/project_home_page.h"
#include "tandrel_studio/home/room_list.h"
#include "tandrel_studio/home/room_sessions_list.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/studio_list.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>


#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::studio;
using testing::HttpAnswer;

constexpr int kRows = 50;

void answerProject(testing::TestAccountServer& server) {
  server.answer("GET", "/accounts/projects",
                HttpAnswer::json(200, {{"projects", {{{"id", "p1"}, {"name", "Alpha"}, {"project_key", "p1-key"}}}}}));
  server.answer("GET", "/accounts/projects/p1/status", HttpAnswer::json(200, {{"enabled", true}}));
  server.answer("GET", "/accounts/projects/p1/role",
                HttpAnswer::json(200, {{"role", "admin"}, {"is_developer", true}}));
  Json rooms = Json::array();
  Json grants = Json::array();
  Json sessions = Json::array();
  for (int i = 0; i < kRows; ++i) {
    const std::string name = "room-" + std::to_string(i);
    const Json room = {
        {"id", "id-" + name}, {"name", name}, {"metadata", Json::object()}, {"annotations", Json::object()}};
    rooms.push_back(room);
    grants.push_back({{"room", room}, {"user_id", "me-id"}, {"permissions", Json::object()}});
    sessions.push_back({{"id", "s" + std::to_string(i)},
                        {"room_name", name},
                        {"created_at", "2026-01-01T00:00:00Z"},
                        {"is_active", true}});
  }
  server.answer("GET", "/accounts/projects/p1/rooms", HttpAnswer::json(200, {{"rooms", rooms}, {"total", kRows}}));
  server.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                HttpAnswer::json(200, {{"room_grants", grants}, {"total", kRows}}));
  server.answer("GET", "/accounts/projects/p1/sessions/active", HttpAnswer::json(200, {{"sessions", sessions}}));
}

// The project routes over a router, as the application registers them,
// filling the themed window.
PathRouter* projectRouter(const testing::TestAccountServer& server, QWidget& window) {
  auto client = [&server] { return Tandrel(server.baseUrl().toStdString(), "token-1"); };
  auto project = [client](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
    const QString id = decodedSegment(QString::fromStdString(match.parameter("project_id").value_or("")));
    std::optional<QString> tab;
    if (auto t = match.parameter("tab")) tab = decodedSegment(QString::fromStdString(*t));
    if (auto* page = dynamic_cast<ProjectHomePage*>(previous); page && page->projectId() == id) {
      page->updateParameters(client(), id, tab);
      return page;
    }
    return new ProjectHomePage(client(), id, tab);
  };
  auto key = [](const PathRouteMatch& m) { return PageKey::value(m.parameter("project_id")); };
  auto* router = new PathRouter(
      PathRoute::make("notFound", [](QWidget*, const PathRouteMatch&) -> QWidget* { return new QWidget; }),
      {PathRoute::keyBuilder("/projects/{project_id}", project, key),
       PathRoute::keyBuilder("/projects/{project_id}/{tab}", project, key)},
      &window);
  router->resize(window.size());
  router->show();
  return router;
}

// The tab's list shows its rows: its requests were answered.
bool tabLoaded(const ProjectHomePage& page) {
  if (auto* rooms = dynamic_cast<RoomList*>(page.tabPage())) return rooms->list()->items().size() == kRows;
  if (auto* sessions = dynamic_cast<RoomSessionsList*>(page.tabPage()))
    return sessions->list()->items().size() == kRows;
  return false;
}

void BM_ProjectTabSwitch(benchmark::State& state) {
  testing::TestAccountServer server;
  answerProject(server);
  auto& window = tandrel::bench::themedWindow();
  auto* router = projectRouter(server, window);
  router->go("/projects/p1/rooms");
  auto* page = findDescendant<ProjectHomePage>(router);
  if (!page || !testing::pumpUntil([&] { return page->navigationItems().size() > 3 && tabLoaded(*page); })) {
    state.SkipWithError("the project page did not load");
    return;
  }
  const QString tabs[] = {QStringLiteral("Sessions"), QStringLiteral("Rooms")};
  int next = 0;
  for (auto _ : state) {
    auto* item = page->navigationItem(tabs[next]);
    next = 1 - next;
    const auto asked = server.requests().size();
    item->click();
    QCoreApplication::sendPostedEvents();
    tandrel::bench::drawOnce(*router);
    state.PauseTiming();
    // The project list, status, role and the tab's list, answered.
    if (!testing::pumpUntil([&] { return server.requests().size() >= asked + 4 && tabLoaded(*page); })) {
      state.SkipWithError("the tab did not load");
      break;
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  delete router;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_ProjectTabSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
