#pragma once

// The sign-in gate's state machine, below the view that shows it
// (LoginScope). `load` decides, when the gate is first shown, between showing
// the page and signing in: a stored token that stays valid for long enough
// (refreshed otherwise) and a profile the account server hands out show the
// page; no usable token starts the browser sign-in. `signIn` runs one browser
// sign-in and hands the redirect address to `onAuthorizationResult`, after
// checking that it carries the "state" this sign-in sent.
//
// Two outcomes stop with a message and a "Login" button instead of opening
// the browser again on their own: an account the server refuses (403 on its
// profile), and a redirect whose state is not the one sent. Results that
// arrive after the gate went change nothing.

#include "async/future.h"
#include "auth/key_value_store.h"
#include "auth/oauth_session_manager.h"
#include "auth/tandrel_auth.h"
#include "core/change_emitter.h"
#include "session/sign_in/browser_sign_in.h"
#include "session/sign_in/web_auth_broker.h"

#include <functional>
#include <optional>
#include <string>

namespace tandrel::studio {

struct LoginGateSettings {
  QUrl apiUri;
  QUrl redirectUri;
  std::string clientId;
  std::function<void(const std::string& redirect)> onAuthorizationResult;
  QueryParameters queryParameters;
  std::string scope;
  bool preferEphemeral = false;
};

class LoginGate final {
public:
  // What the gate shows, decided in this order.
  enum class View { progress, cancelled, accessDenied, stateMismatch, error, page };

  struct State {
    std::optional<std::string> error;
    bool loading = true;
    bool signingIn = false;
    bool cancelled = false;
    bool accessDenied = false;
    bool stateMismatch = false;
  };

  // Null arguments: the process's token store, local store and broker.
  explicit LoginGate(LoginGateSettings settings, auth::TandrelAuth* auth = nullptr,
                     auth::KeyValueStore* store = nullptr, WebAuthBroker* broker = nullptr);
  ~LoginGate();
  LoginGate(const LoginGate&) = delete;
  LoginGate& operator=(const LoginGate&) = delete;

  // A rebuild's settings; a sign-in under way keeps those it started with.
  void setSettings(LoginGateSettings settings) { settings_ = std::move(settings); }
  [[nodiscard]] const LoginGateSettings& settings() const { return settings_; }

  [[nodiscard]] const State& state() const { return state_; }
  [[nodiscard]] View view() const;
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return changes_.addListener(std::move(listener));
  }

  // Runs once, when the gate is first shown.
  void load();
  // One browser sign-in (also the "Login" button's action).
  void signIn();

  // Completes when the work started last has ended (tests).
  [[nodiscard]] async::Future<void> idle() const { return work_; }

private:
  async::Task<void> runLoad();
  async::Task<void> runSignIn();
  void change(const std::function<void(State&)>& apply);
  [[nodiscard]] auth::TandrelAuth& auth() const { return auth_ ? *auth_ : auth::TandrelAuth::current(); }
  [[nodiscard]] auth::KeyValueStore& store() const { return store_ ? *store_ : auth::localStore(); }
  [[nodiscard]] const auth::OAuthSessionManager& session();

  LoginGateSettings settings_;
  auth::TandrelAuth* auth_;
  auth::KeyValueStore* store_;
  WebAuthBroker* broker_;
  std::optional<auth::OAuthSessionManager> session_;
  State state_;
  bool loaded_ = false;
  ChangeEmitter changes_;
  async::Future<void> work_ = async::readyFuture();
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
