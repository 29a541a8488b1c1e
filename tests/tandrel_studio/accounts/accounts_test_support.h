#pragma once

// A signed-in window for the administration pages against the test account
// server: the configuration points at the server (the studio address at
// "https://studio.test"), the token store holds a token, so pages that take
// a fresh client reach it too, and the URL launcher's channel records what
// it is asked to open. "/show" shows the page under test; other locations
// show a label naming them, so navigation can be read.

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "engine/app_binding.h"
#include "engine/method_channel.h"
#include "session/tandrel_config.h"
#include "support/fake_app_context.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::studio::accounts_test {

using namespace std::chrono_literals;

using shell_test::buttonWithText;
using shell_test::openDialog;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::TestAccountServer;

inline const QString kStudioUrl = QStringLiteral("https://studio.test");

class AccountsFixture : public ::testing::Test {
protected:
  AccountsFixture() {
    auth_.setAccessToken("token-1");
    engine::MethodChannel("tandrel/url_launcher", context_.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          if (call.method == "launch") launched.push_back(call.arguments.at("url").get<std::string>());
          return async::Future<Json>::value(true);
        });
  }
  ~AccountsFixture() override {
    window_.reset();
    shell_test::flushDeletes();
    async::drainMicrotasks();
  }

  [[nodiscard]] Tandrel client() const { return Tandrel(server.baseUrl().toStdString(), "token-1"); }

  // Shows the view `build` makes at "/show" in a window `width` wide.
  template <class View>
  View* show(std::function<View*()> build, int width = 1000) {
    window_ = std::make_unique<QWidget>();
    auto label = [](QWidget*, const PathRouteMatch& match) -> QWidget* {
      return new QLabel("at " + match.uri.toString(QUrl::FullyEncoded));
    };
    router_ = new PathRouter(PathRoute::make("notFound", label),
                             {PathRoute::make("/show", [build](QWidget*, const PathRouteMatch&) -> QWidget* {
                                return build();
                              }),
                              PathRoute::make("/projects/{project_id}", label),
                              PathRoute::make("/projects/{project_id}/{tab}", label)});
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_);
    window_->resize(width, 760);
    window_->show();
    router_->go("/show");
    QApplication::processEvents();
    return findDescendant<View>(router_);
  }

  [[nodiscard]] QWidget* window() const { return window_.get(); }
  // The platform's end of the app's channels (to answer a plugin's calls).
  [[nodiscard]] engine::BinaryMessenger& platform() { return context_.platform(); }
  [[nodiscard]] QString location() const { return router_->location().toString(QUrl::FullyEncoded); }

  // The dialog named `name` once it is open.
  Dialog* waitForDialog(const QString& name) {
    Dialog* found = nullptr;
    testing::pumpUntil([&] {
      found = nullptr;
      for (auto* dialog : findDescendants<Dialog>(window_.get())) {
        if (dialog->isOpen() && dialog->objectName() == name) found = dialog;
      }
      return found != nullptr;
    });
    return found;
  }
  bool waitUntilClosed(const QString& name) {
    return testing::pumpUntil([&] {
      for (auto* dialog : findDescendants<Dialog>(window_.get())) {
        if (dialog->isOpen() && dialog->objectName() == name) return false;
      }
      return true;
    });
  }
  // Clicks the shown button of that text inside `root`, through the window.
  bool press(const QWidget* root, const QString& text) {
    QPushButton* button = nullptr;
    if (!testing::pumpUntil([&] { return (button = buttonWithText(root, text)) != nullptr; })) return false;
    testing::click(button);
    return true;
  }

  // The requests of a method to a path (without the query).
  [[nodiscard]] std::vector<HttpRequest> requestsTo(const QByteArray& method, const QByteArray& path) const {
    std::vector<HttpRequest> found;
    for (const auto& request : server.requests()) {
      if (request.method == method && request.path() == path) found.push_back(request);
    }
    return found;
  }

  TestAccountServer server;
  std::vector<std::string> launched;

private:
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_{TandrelConfig::fromEnvironment()
                              .withApiUrlOverride(server.baseUrl().toStdString())
                              .copyWith(server.baseUrl().toStdString(),
                                        websocketUrlForApiUrl(server.baseUrl().toStdString()),
                                        {.studioUrl = kStudioUrl.toStdString()})};
  testing::FakeAppContext context_;
  engine::ScopedAppBinding binding_{context_};
  std::unique_ptr<QWidget> window_;
  PathRouter* router_ = nullptr;
};

inline QString queryValue(const HttpRequest& request, const char* key) {
  return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

inline QLabel* labelWithText(const QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisible()) return label;
  }
  return nullptr;
}

}  // namespace tandrel::studio::accounts_test
