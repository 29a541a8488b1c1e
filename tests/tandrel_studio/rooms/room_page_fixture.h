/*
 * Builds a real room page in a window and gives tests the means to drive and inspect it.
 * Constructing the fixture starts the loopback platform and signs in to it; open() then creates
 * the window and router, shows them and goes to an address, which makes the page connect. The
 * workspace appears some time later, so tests call waitForWorkspace() or poll a lookup with
 * pumpUntil() before they touch it. The lookups read the live widget tree at each call, and the
 * request counters read the platform's own record.
 */
#pragma once

// The room page in a window under a router of its own route, against the
// loopback platform in this process, signed in as its user.

#include "components/room_scope/room_connection_scope.h"
#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/room_page.h"
#include "tandrel_studio/rooms/room_routes.h"
#include "tandrel_studio/rooms/room_workspace.h"
#include "tools/loopback_platform/loopback_platform.h"
#include "tools/loopback_platform/platform_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::testing {

using namespace std::chrono_literals;

class RoomPageTest : public ::testing::Test {
public:
  loopback::LoopbackPlatform platform;
  // The initializer uses `platform`, so it has to stay declared after it. An answer without
  // "access_token" gives an empty string.
  std::string accessToken = signInTo(platform).value("access_token", std::string());
  // Declared after the platform and so destroyed before it, which lets the page and its connection
  // go while the server they talk to still exists.
  std::unique_ptr<QWidget> window;
  // Null until open(), then owned by the window, whose layout makes it a child. It must not be
  // deleted separately.
  studio::PathRouter* router = nullptr;

  [[nodiscard]] const std::string& project() const { return platform.data().projects.at(0).id; }
  [[nodiscard]] QString roomPath(const QString& room) const {
    return "/projects/" + QString::fromStdString(project()) + "/rooms/" + room;
  }

  void open(const QString& location, QSize size = {1000, 700}) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    const std::string api = platform.apiUrl().toStdString();
    const auto config = studio::TandrelConfig::fromEnvironment().withApiUrlOverride(api);
    const std::string token = accessToken;
    // The page builder runs when the router needs a page, possibly after open() has returned, so
    // it captures the address, token and config by value.
    studio::PathRoutePtr route = studio::PathRoute::keyBuilder(
        studio::kRoomRoutePattern, studio::roomPageBuilder([api, token, config](studio::RoomPageParams params) {
          return new studio::RoomPage(std::move(params), Tandrel(api, token), config);
        }),
        studio::roomPageKey);
    studio::PathRoutePtr notFound = studio::PathRoute::make("/nowhere", [](QWidget*, const studio::PathRouteMatch&) {
      return new QLabel("not found");
    });
    router = new studio::PathRouter(notFound, std::vector<studio::PathRoutePtr>{route});
    layout->addWidget(router);
    window->resize(size);
    window->show();
    router->go(location);
  }

  [[nodiscard]] studio::RoomPage* page() const {
    auto* shown = router ? router->delegate().page() : nullptr;
    return shown ? dynamic_cast<studio::RoomPage*>(shown->content()) : nullptr;
  }
  // Null before open(), while another page shows and while the room has no workspace. It is looked
  // up anew at each call, since the page can replace its workspace.
  [[nodiscard]] studio::RoomWorkspace* workspace() const { return page() ? page()->workspace() : nullptr; }
  bool waitForWorkspace(std::chrono::milliseconds timeout = 20s) {
    return pumpUntil([&] { return workspace() && workspace()->isVisible(); }, timeout);
  }

  // The shown button with `text`, anywhere in the window.
  [[nodiscard]] QPushButton* button(const QString& text) const {
    // Gives the first visible match, or null when there is none, so tests can wait for a button to
    // appear as well as to vanish.
    for (auto* candidate : window->findChildren<QPushButton*>()) {
      if (candidate->text() == text && candidate->isVisible()) return candidate;
    }
    return nullptr;
  }
  // The whole label text has to match; a label that merely contains `text` does not count.
  [[nodiscard]] bool shows(const QString& text) const {
    for (auto* label : window->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text) return true;
    }
    return false;
  }
  [[nodiscard]] QStringList toastTexts() const {
    QStringList texts;
    if (auto* host = studio::ToastHost::of(window.get())) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }
  [[nodiscard]] int connectRequests() const {
    int count = 0;
    // The count runs from the platform's start, so a test that needs the requests of one step
    // compares with a count taken before it.
    for (const auto& request : platform.requests()) {
      count += request.method == "POST" && request.path().endsWith("/connect") ? 1 : 0;
    }
    return count;
  }
  [[nodiscard]] int requestsTo(const QByteArray& suffix) const {
    int count = 0;
    // Matches on the end of the path with any method, unlike connectRequests(), which counts POST
    // requests only.
    for (const auto& request : platform.requests()) count += request.path().endsWith(suffix) ? 1 : 0;
    return count;
  }
};

}  // namespace tandrel::testing
