/*
 * Puts routed pages behind the sign-in gate: it fills the gate's settings from the app
 * configuration, reuses or creates the scope widget, and rebuilds it with the page to show.
 */
#include "tandrel_studio/login/login_required.h"

#include "session/sign_in/browser_sign_in.h"
#include "session/sign_in/oauth_payload_state.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/login/login_scope.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/path_router/route_registry.h"

namespace tandrel::studio {

QWidget* loginRequiredBuilder(QWidget* previous, ViewBuilder page, const QUrl& location) {
  const auto config = appConfig();
  if (!config) return CenteredText::build(previous, "Tandrel is not configured");
  auto* scope = dynamic_cast<LoginScope*>(previous);
  LoginGateSettings settings;
  settings.apiUri = QUrl(QString::fromStdString(config->apiUrl()));
  settings.redirectUri = config->tauthCallbackUrl();
  settings.clientId = config->oauthClientId();
  settings.scope = kStudioSignInScope;
  settings.queryParameters = {{"state", OAuthPayloadState::forLocation(location).encode()}};
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  settings.preferEphemeral = true;
#endif
  // A scope from the previous build is reused. A new one has to exist before the callback is set,
  // since the callback holds a guarded pointer to it.
  if (!scope) scope = new LoginScope(settings, nullptr);
  settings.onAuthorizationResult = [guard = QPointer<LoginScope>(scope)](const std::string& redirect) {
    // The pointer is null once the scope has been destroyed, so a result that arrives late
    // navigates nowhere.
    if (guard) go(guard.data(), redirect);
  };
  scope->rebuild(std::move(settings), std::move(page));
  return scope;
}

RouteBuilder gated(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content) {
  return framed([content = std::move(content)](QWidget* previous, const PathRouteMatch& match) {
    return loginRequiredBuilder(
        previous, [content, match](QWidget* page) { return content(page, match); }, match.uri);
  });
}

}  // namespace tandrel::studio
