// Stand-ins for the routes of pages still to come. Each is dropped once the
// page's own folder registers its pattern.

#include "auth/tandrel_auth.h"
#include "core/url_query.h"
#include "session/sign_in/sign_in_callback.h"
#include "tandrel_studio/login/login_required.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/placeholders/placeholder_page.h"

namespace tandrel::studio {
namespace {

QString param(const PathRouteMatch& match, const char* name) {
  return QString::fromStdString(match.parameter(name).value_or(""));
}

// Who is signed in, for the pages that are placeholders still: the name and
// the e-mail address of the profile the sign-in gate loaded.
QString signedInUser() {
  const auto& user = auth::TandrelAuth::current().user();
  if (!user || !user->is_object()) return {};
  auto field = [&](const char* key) {
    const auto it = user->find(key);
    return it != user->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
  };
  const QString name = QStringList{field("first_name"), field("last_name")}.join(' ').trimmed();
  const QString email = field("email");
  if (name.isEmpty()) return email;
  return email.isEmpty() ? name : name + " <" + email + ">";
}

QString decoded(const QString& encoded) { return QUrl::fromPercentEncoding(encoded.toUtf8()); }

// A project and its tabs share one page.
PageKey projectKey(const PathRouteMatch& match) { return PageKey::value(match.parameter("project_id")); }

RouteBuilder placeholder(QString name, std::function<PlaceholderPage::Details(const PathRouteMatch&)> details) {
  return [name = std::move(name), details = std::move(details)](QWidget* previous, const PathRouteMatch& match) {
    return PlaceholderPage::build(previous, name, details(match));
  };
}

RouteBuilder checkoutSuccess(const QString& title, const QString& message) {
  return gated(placeholder("CheckoutSuccess", [title, message](const PathRouteMatch& m) {
    return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"title", title}, {"message", message}};
  }));
}

QWidget* authorizationCallback(QWidget* previous, const PathRouteMatch& match) {
  const auto callback = readAuthorizationCallback(match.uri);
  if (!callback) return CenteredText::build(previous, "The authorization callback is incomplete");
  return PlaceholderPage::build(previous, "OAuthResponsePage",
                                {{"project", callback->projectId},
                                 {"room", callback->roomName},
                                 {"request", callback->requestId},
                                 {"code", callback->code}});
}

}  // namespace

void registerPlaceholderRoutes(RouteRegistry& registry) {
  registry.addStandIn(10,
                      PathRoute::make("/projects/{project_id}/checkout/credits-success",
                                      checkoutSuccess("Checkout Complete", "Your credits will be available shortly")));
  registry.addStandIn(
      20, PathRoute::make("/projects/{project_id}/checkout/add-payment-method-success",
                          checkoutSuccess("Payment Method Added", "You may now add an automatic recharge")));
  registry.addStandIn(40, PathRoute::keyBuilder("/oauth2/callback", framed(authorizationCallback), projectKey));
  registry.addStandIn(
      50, PathRoute::keyBuilder(
              "/projects/{project_id}",
              gated(placeholder("ProjectHomePage",
                                [](const PathRouteMatch& m) {
                                  return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"tab", "none"}};
                                })),
              projectKey));
  registry.addStandIn(
      60, PathRoute::keyBuilder(
              "/projects/{project_id}/{tab}",
              gated(placeholder(
                  "ProjectHomePage",
                  [](const PathRouteMatch& m) {
                    return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"tab", param(m, "tab")}};
                  })),
              projectKey));
  registry.addStandIn(
      70,
      PathRoute::make(
          "/projects/{project_id}/sessions/{session_id}",
          gated(placeholder("ProjectSessionPage", [](const PathRouteMatch& m) {
            return PlaceholderPage::Details{{"project", param(m, "project_id")}, {"session", param(m, "session_id")}};
          }))));
  registry.addStandIn(80, PathRoute::make("/projects/{project_id}/rooms/{room_name}",
                                          gated(placeholder("RoomPage", [](const PathRouteMatch& m) {
                                            return PlaceholderPage::Details{
                                                {"project", param(m, "project_id")},
                                                {"room", decoded(param(m, "room_name"))},
                                                {"p", queryValue(m.uri, "p").value_or("none")},
                                                {"location", m.uri.toString(QUrl::FullyEncoded)}};
                                          }))));
  registry.addStandIn(90, PathRoute::make("/projects/{project_id}/agents/{agent_name}",
                                          gated(placeholder("ProjectAgentPlaceholderPage", [](const PathRouteMatch& m) {
                                            return PlaceholderPage::Details{{"project", param(m, "project_id")},
                                                                            {"agent", decoded(param(m, "agent_name"))}};
                                          }))));
  registry.addStandIn(
      110, PathRoute::make(
               "/", gated(placeholder("HomePage", [](const PathRouteMatch&) {
                 return PlaceholderPage::Details{{"user", signedInUser()}};
               }))));
}

}  // namespace tandrel::studio
