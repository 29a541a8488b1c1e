#pragma once

// What sign-in tests share: an engine binding whose platform end answers the
// web-authentication channel with a fake broker (it plays the account
// server's authorization page and redirects at once, or fails as told), and
// the test account server's sign-in answers.

#include "async/clock.h"
#include "async/future.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "core/json.h"
#include "engine/app_binding.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "engine/platform_exception.h"
#include "support/fake_app_context.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class FakeWebAuthBroker final {
public:
  // What the broker does with one "authenticate" call; the default answers
  // the redirect of an account server that accepted the sign-in.
  using Behaviour = std::function<async::Future<Json>(const QUrl& authorizationUrl)>;

  explicit FakeWebAuthBroker(engine::BinaryMessenger& platform) : channel_("tandrel/web_auth", platform) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call) -> async::Future<Json> {
      if (call.method != "authenticate") throw engine::MethodNotImplemented();
      calls.push_back(call.arguments);
      const QUrl url(QString::fromStdString(call.arguments.at("url").get<std::string>()));
      if (behaviour) return behaviour(url);
      return async::Future<Json>::value(redirectFor(url));
    });
  }
  ~FakeWebAuthBroker() { channel_.setMethodCallHandler({}); }

  // The callback address with "code" and the request's "state".
  [[nodiscard]] static Json redirectFor(const QUrl& url, const std::string& code = "the-code") {
    const QUrlQuery query(url);
    QUrlQuery back;
    back.addQueryItem("code", QString::fromStdString(code));
    if (query.hasQueryItem("state")) {
      back.addQueryItem("state", QString::fromUtf8(QUrl::toPercentEncoding(
                                     query.queryItemValue("state", QUrl::FullyDecoded))));
    }
    QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    redirect.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return redirect.toString(QUrl::FullyEncoded).toStdString();
  }
  [[nodiscard]] static Behaviour failing(const std::string& code) {
    return [code](const QUrl&) {
      return async::Future<Json>::failed(engine::PlatformException(code, "The sign-in did not finish"));
    };
  }
  // Never answers until `release` runs.
  [[nodiscard]] Behaviour holding() {
    return [this](const QUrl& url) {
      held_.emplace_back();
      heldUrls_.push_back(url);
      return held_.back().future();
    };
  }
  void release() {
    for (std::size_t i = 0; i < held_.size(); ++i) held_[i].complete(redirectFor(heldUrls_[i]));
    held_.clear();
    heldUrls_.clear();
  }

  [[nodiscard]] QUrl lastUrl() const {
    return QUrl(QString::fromStdString(calls.back().at("url").get<std::string>()));
  }

  std::vector<Json> calls;
  Behaviour behaviour;

private:
  engine::MethodChannel channel_;
  std::vector<async::Completer<Json>> held_;
  std::vector<QUrl> heldUrls_;
};

// What a sign-in view test runs in: a fake clock, the engine binding with the
// fake broker, the test account server and a token store over memory. Test
// fixtures derive from it next to ::testing::Test.
struct SignInEnvironment {
  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  FakeAppContext context_;
  engine::ScopedAppBinding binding_{context_};
  FakeWebAuthBroker broker_{context_.platform()};
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
};

inline const Json kTestProfile = {{"id", "user-1"}, {"email", "ada@example.com"}, {"first_name", "Ada"}};

// The token endpoint granting a code or a refresh, and the profile.
inline void answerSignIn(TestAccountServer& server, const Json& tokens = {{"access_token", "access-new"},
                                                                          {"refresh_token", "refresh-new"},
                                                                          {"expires_in", 36000}}) {
  server.answer("POST", "/oauth/token", HttpAnswer::json(200, tokens));
  server.answer("GET", "/accounts/profiles/me", HttpAnswer::json(200, kTestProfile));
}

[[nodiscard]] inline std::vector<HttpRequest> requestsTo(const TestAccountServer& server, const QByteArray& path) {
  std::vector<HttpRequest> out;
  for (const auto& r : server.requests()) {
    if (r.path() == path) out.push_back(r);
  }
  return out;
}

}  // namespace tandrel::testing
