/*
 * Shows a top-level widget filled by a PathRouter whose pages talk to a test account server, and
 * adds helpers that find widgets, press menu entries and count requests. A location passed to go()
 * is matched by the router, and the matching builder returns either a real home page or a label
 * spelling out the matched address. Tests then read where they are from location(), from a label's
 * text or from find(), which searches below the router.
 */
#pragma once

// A window with a router over the project home's pages against the test
// account server: "/" the landing, the project page with its tabs, and
// labels for the room, session and agent pages so navigation can be read.

#include "auth/key_value_store.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel_studio/home/home_page.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/project_home_page.h"
#include "tandrel_studio/home/project_session_page.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio::home_test {

using namespace std::chrono_literals;

using testing::HttpAnswer;
using testing::TestAccountServer;

inline Json projectJson(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"project_key", id + "-key"}};
}

class HomeWindow final {
public:
  explicit HomeWindow(TestAccountServer& server, int width = 1000) : window_(std::make_unique<QWidget>()) {
    // Builds a new client on each call. The route builders keep copies of this lambda, which
    // refers to the server, so the server must outlive the window.
    auto client = [&server] { return Tandrel(server.baseUrl().toStdString(), "token-1"); };
    auto label = [](QString name) {
      return [name](QWidget*, const PathRouteMatch& match) -> QWidget* {
        return new QLabel(name + " " + match.uri.toString(QUrl::FullyEncoded));
      };
    };
    // Serves both project routes. Moving between tabs of one project updates the previous page in
    // place and returns it, so its state survives; a null previous page or another project id gets
    // a new page.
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
    // The tab is left out of the key, so /projects/p1 and /projects/p1/{tab} share one key, while
    // p2 gets another.
    auto projectKey = [](const PathRouteMatch& m) { return PageKey::value(m.parameter("project_id")); };
    auto session = [client](QWidget*, const PathRouteMatch& match) -> QWidget* {
      return new ProjectSessionPage(client(),
                                    decodedSegment(QString::fromStdString(match.parameter("project_id").value_or(""))),
                                    decodedSegment(QString::fromStdString(match.parameter("session_id").value_or(""))));
    };
    router_ = new PathRouter(
        PathRoute::make("notFound", label("not found")),
        {PathRoute::keyBuilder("/projects/{project_id}", project, projectKey),
         PathRoute::make("/projects/{project_id}/rooms/{room_name}", label("room")),
         PathRoute::make("/projects/{project_id}/sessions/{session_id}", session),
         PathRoute::make("/projects/{project_id}/agents/{agent_name}", label("agent")),
         PathRoute::keyBuilder("/projects/{project_id}/{tab}", project, projectKey),
         PathRoute::make("/", [client](QWidget*, const PathRouteMatch&) -> QWidget* { return new HomePage(client()); })});
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_);
    window_->resize(width, 760);
    window_->show();
  }

  // Runs one round of pending events only. A page still waiting for the server needs further
  // pumping by the test.
  void go(const QString& location) {
    router_->go(location);
    QApplication::processEvents();
  }
  [[nodiscard]] QWidget* window() const { return window_.get(); }
  [[nodiscard]] PathRouter* router() const { return router_; }
  [[nodiscard]] QString location() const { return router_->location().toString(QUrl::FullyEncoded); }
  template <class T>
  [[nodiscard]] T* find() const {
    return findDescendant<T>(router_);
  }

private:
  std::unique_ptr<QWidget> window_;
  // Owned by window_, which became its parent when the layout took it in.
  PathRouter* router_;
};

using shell_test::buttonWithText;
using shell_test::openDialog;

// Needs the exact text, and skips labels that are hidden themselves or sit on a hidden page. A
// null root gives null.
inline QLabel* labelWithText(const QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisible()) return label;
  }
  return nullptr;
}

// Chooses an open menu's entry with the keyboard (Space on the focused entry).
inline void chooseMenuEntry(const QWidget* window, const QString& text) {
  // Without such an entry nothing is pressed and nothing fails here; the test's next expectation
  // has to notice.
  if (auto* entry = buttonWithText(window, text)) testing::pressKey(entry, Qt::Key_Space);
}

// The requests whose path (without the query) is `path`.
inline std::size_t requestsTo(const TestAccountServer& server, const QByteArray& path) {
  std::size_t count = 0;
  // Compares whole paths whatever the method, so "/a/b" does not count towards "/a".
  for (const auto& request : server.requests()) count += request.path() == path ? 1 : 0;
  return count;
}

}  // namespace tandrel::studio::home_test
