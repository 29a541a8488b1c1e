// Stand-ins for the routes of pages still to come. Each is dropped once the
// page's own folder registers its pattern.

#include "core/url_query.h"
#include "session/sign_in/sign_in_callback.h"
#include "tandrel_studio/login/login_required.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/placeholders/placeholder_page.h"

namespace tandrel::studio {
namespace {

// A parameter the match does not hold comes back as an empty string, so the page shows a blank
// value instead of the lookup failing.
QString param(const PathRouteMatch& match, const char* name) {
  return QString::fromStdString(match.parameter(name).value_or(""));
}

// Turns percent escapes back into text, so "my%20room" becomes "my room".
QString decoded(const QString& encoded) { return QUrl::fromPercentEncoding(encoded.toUtf8()); }

// A project and its tabs share one page.
PageKey projectKey(const PathRouteMatch& match) { return PageKey::value(match.parameter("project_id")); }

// The returned builder owns the name and the details function, as it runs long after this call
// returns. Details are worked out again for each match, and PlaceholderPage::build then updates
// the previous page when the name agrees.
RouteBuilder placeholder(QString name, std::function<PlaceholderPage::Details(const PathRouteMatch&)> details) {
  return [name = std::move(name), details = std::move(details)](QWidget* previous, const PathRouteMatch& match) {
    return PlaceholderPage::build(previous, name, details(match));
  };
}

// An address that does not yield a complete callback gives a plain message widget, so the fields
// below are read only from a present value.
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
  registry.addStandIn(40, PathRoute::keyBuilder("/oauth2/callback", framed(authorizationCallback), projectKey));
  registry.addStandIn(80, PathRoute::make("/projects/{project_id}/rooms/{room_name}",
                                          gated(placeholder("RoomPage", [](const PathRouteMatch& m) {
                                            // The room name is decoded for display, while
                                            // "location" keeps the fully encoded address; a query
                                            // without "p" shows "none".
                                            return PlaceholderPage::Details{
                                                {"project", param(m, "project_id")},
                                                {"room", decoded(param(m, "room_name"))},
                                                {"p", queryValue(m.uri, "p").value_or("none")},
                                                {"location", m.uri.toString(QUrl::FullyEncoded)}};
                                          }))));
}

}  // namespace tandrel::studio
