// The sign-in callback's route: the browser sign-in ends at "/tauth/callback",
// whose page exchanges the code and goes where the sign-in was asked for.

#include "session/sign_in/sign_in_callback.h"
#include "session/studio_shared_profiles.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/login/tauth_response_page.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/path_router/route_registry.h"

#include <QPointer>

#include <memory>

namespace tandrel::studio {
namespace {

QWidget* tauthCallback(QWidget* previous, const PathRouteMatch& match) {
  if (auto* shown = dynamic_cast<TAuthResponsePage*>(previous)) return shown;  // the exchange runs once
  const auto config = appConfig();
  if (!config) return CenteredText::build(previous, "Tandrel is not configured");
  auto callback = readSignInCallback(match.uri);
  if (const auto* problem = std::get_if<QString>(&callback)) return CenteredText::build(previous, *problem);
  auto& signIn = std::get<SignInCallback>(callback);
  const QString target = signIn.target;
  // The callbacks name the page they belong to, which exists only after them.
  auto self = std::make_shared<QPointer<TAuthResponsePage>>();
  TAuthResponsePage::Parameters parameters{{QUrl(QString::fromStdString(config->apiUrl())), config->tauthCallbackUrl(),
                                            config->oauthClientId(), std::move(signIn.code)},
                                           [self, target] {
                                             syncStudioAuthToSharedProfile();
                                             if (*self) go(self->data(), target);
                                           },
                                           [self, target] {
                                             if (*self) go(self->data(), target);
                                           }};
  auto* page = new TAuthResponsePage(std::move(parameters));
  *self = page;
  return page;
}

}  // namespace

void registerLoginRoutes(RouteRegistry& registry) {
  // The callback belongs to no project: one page for all its matches.
  registry.add(30, PathRoute::keyBuilder("/tauth/callback", framed(tauthCallback), [](const PathRouteMatch& match) {
                 return PageKey::value(match.parameter("project_id"));
               }));
}

}  // namespace tandrel::studio
