/*
 * Drives the gate through two coroutines that share one State: runLoad tests the stored login and
 * falls back to runSignIn, which does the browser round trip. Both write the state through change,
 * which notifies listeners after each update, and view turns the flags into the one thing to show.
 * The page appears only once the token store reports a login, so a finished browser sign-in shows
 * progress until then.
 */
#include "session/sign_in/login_gate.h"

#include "auth/profile_load.h"
#include "core/url_query.h"
#include "engine/platform_exception.h"
#include "core/errors.h"
#include "session/sign_in/token_exchange.h"
#include "tandrel/account/tandrel_client.h"

#include <algorithm>
#include <cctype>

namespace tandrel::studio {
namespace {

// Matches without regard to case, so "CANCELED" and "user_cancelled" both count. The lambda takes
// unsigned char because tolower is undefined for negative values.
bool mentionsCancel(std::string code) {
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return code.find("cancel") != std::string::npos;
}

// The first "state" wins if there are several; none means that the redirect is not checked.
std::optional<std::string> sentState(const QueryParameters& parameters) {
  for (const auto& [key, value] : parameters) {
    if (key == "state") return value;
  }
  return std::nullopt;
}

std::optional<std::string> returnedState(const std::string& redirect) {
  const auto state = queryValue(QUrl(QString::fromStdString(redirect)), "state");
  if (!state) return std::nullopt;
  return state->toStdString();
}

}  // namespace

LoginGate::LoginGate(LoginGateSettings settings, auth::TandrelAuth* auth, auth::KeyValueStore* store,
                     WebAuthBroker* broker)
    : settings_(std::move(settings)), auth_(auth), store_(store), broker_(broker) {}

LoginGate::~LoginGate() { lifetime_.end(); }

LoginGate::View LoginGate::view() const {
  // Work under way hides older outcomes, so flags left from an earlier attempt do not show during
  // a new one. A cancelled sign-in also sets error, hence cancelled is tested first.
  if (state_.signingIn || state_.loading) return View::progress;
  if (state_.cancelled) return View::cancelled;
  if (state_.accessDenied) return View::accessDenied;
  if (state_.stateMismatch) return View::stateMismatch;
  if (state_.error) return View::error;
  if (auth().isLoggedIn()) return View::page;
  return View::progress;
}

void LoginGate::change(const std::function<void(State&)>& apply) {
  apply(state_);
  changes_.notifyListeners();
}

const auth::OAuthSessionManager& LoginGate::session() {
  // Built on first use and then kept, with the address and client id of that moment. The minimum
  // validity of 28,800 s is 8 hours.
  if (!session_) {
    auth::OAuthSessionManager::Settings settings;
    settings.apiUri = settings_.apiUri;
    settings.clientId = settings_.clientId;
    settings.expirySkew = std::chrono::seconds(120);
    settings.minimumValidity = std::chrono::seconds(28'800);
    session_.emplace(settings, auth_);
  }
  return *session_;
}

void LoginGate::load() {
  if (loaded_) return;
  loaded_ = true;
  // load and signIn each replace work_, which is why idle follows only the work started last.
  work_ = runLoad();
}

void LoginGate::signIn() { work_ = runSignIn(); }

async::Task<void> LoginGate::runLoad() {
  co_await async::bind(lifetime_);
  if (!auth().isLoggedIn()) {
    co_await runSignIn();
    co_return;
  }
  change([](State& s) { s.loading = true; });
  std::string token;
  bool usable = true;
  try {
    auto valid = session().getValidAccessTokenOrThrow();
    token = co_await valid;
  } catch (...) {
    // Only noted here, because the sign-in that follows has to be awaited and C++ forbids co_await
    // in a handler.
    usable = false;  // no token, no refresh token, a failed refresh, an unreadable expiry
  }
  if (!usable) {
    // Without this the old tokens would still count as a login, and a browser sign-in that
    // returned no redirect would leave view at page.
    auth().signOut();
    co_await runSignIn();
    co_return;
  }
  std::exception_ptr failure;
  bool forbidden = false;
  try {
    const Tandrel client(accountBaseUrl(settings_.apiUri), token);
    // Signs the store out only when the server refuses the tokens (401, 403).
    auto loaded = auth::loadSignedInUserProfile(client, auth());
    (void)co_await loaded;
  } catch (const ForbiddenException&) {
    // Needs its own handler ahead of the catch-all: a refused account must wait for the user,
    // while other refusals go straight to a new sign-in.
    forbidden = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (forbidden) {
    // Signed out already. Another browser sign-in would pick the same account
    // again and again, so the gate waits for the "Login" button.
    change([](State& s) {
      s.accessDenied = true;
      s.loading = false;
      s.cancelled = false;
    });
  } else if (failure && !auth().isLoggedIn()) {
    // loading stays set until runSignIn finishes, so progress shows without a gap.
    co_await runSignIn();  // the tokens were refused
  } else if (failure) {
    // Offline or a server failure: the sign-in is kept for the next attempt.
    change([&](State& s) {
      s.error = failureTextForm(failure);
      s.loading = false;
      s.cancelled = false;
    });
  } else {
    change([](State& s) {
      s.error.reset();
      s.loading = false;
      s.cancelled = false;
      s.accessDenied = false;
      s.stateMismatch = false;
    });
  }
}

async::Task<void> LoginGate::runSignIn() {
  co_await async::bind(lifetime_);
  // Copied because setSettings may replace the settings during the wait, and the state compared
  // below must be the one that was sent.
  const LoginGateSettings settings = settings_;
  change([](State& s) { s.signingIn = true; });
  std::exception_ptr failure;
  std::optional<std::string> redirect;
  try {
    BrowserSignInRequest request{settings.apiUri,        settings.redirectUri, settings.clientId,
                                 settings.queryParameters, settings.scope,      settings.preferEphemeral};
    // Not awaited in place: the choice of broker (?:) inside a co_await
    // expression would be destroyed twice (see async/future.h).
    auto launched = launchOAuthLogin(std::move(request), broker_ ? *broker_ : defaultWebAuthBroker(), store());
    redirect = co_await launched;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const auto* platform = errorAs<engine::PlatformException>(failure);
    // Only a platform exception can count as a cancel; other failures show as errors.
    const bool cancelled = platform && mentionsCancel(platform->code());
    change([&](State& s) {
      s.error = failureTextForm(failure);
      s.loading = false;
      s.signingIn = false;
      s.cancelled = cancelled;
    });
    co_return;
  }
  bool mismatch = false;
  if (redirect) {
    const auto sent = sentState(settings.queryParameters);
    // With "abc" sent, a redirect carrying "abd" or no state at all is a mismatch, since an empty
    // optional never equals a filled one. The handler then does not see the redirect.
    mismatch = sent && returnedState(*redirect) != sent;
    if (!mismatch && settings.onAuthorizationResult) settings.onAuthorizationResult(*redirect);
  }
  // Also reached without a redirect: the earlier outcome is cleared and no handler has run.
  change([&](State& s) {
    s.error.reset();
    s.loading = false;
    s.cancelled = false;
    s.signingIn = false;
    s.accessDenied = false;
    s.stateMismatch = mismatch;
  });
}

}  // namespace tandrel::studio
