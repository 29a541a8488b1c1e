/*
 * Turns a matched address into a room page. The project and room names decoded from the path serve
 * twice: in the page key, and in the builder's test of whether the page already shown can take the
 * new address through setParams or a new one has to be made. Registration adds the neighbour views
 * first, then the route with its gated builder and its key.
 */
#include "tandrel_studio/rooms/room_routes.h"

#include "core/url_query.h"
#include "session/get_tandrel_client.h"
#include "tandrel_studio/login/login_required.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/rooms/room_neighbour_views.h"

namespace tandrel::studio {
namespace {

// A parameter missing from the match becomes an empty string; "my%20room" becomes "my room".
QString routeParameter(const PathRouteMatch& match, const char* name) {
  return QUrl::fromPercentEncoding(QByteArray::fromStdString(match.parameter(name).value_or("")));
}

}  // namespace

RoomPageParams roomPageParams(const PathRouteMatch& match) {
  return RoomPageParams{routeParameter(match, "project_id"), routeParameter(match, "room_name"),
                        queryValue(match.uri, "p"), match.uri};
}

RouteBuilder roomPageBuilder(std::function<RoomPage*(RoomPageParams params)> make) {
  return [make = std::move(make)](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
    auto params = roomPageParams(match);
    if (auto* shown = dynamic_cast<RoomPage*>(previous);
        shown && shown->params().projectId == params.projectId && shown->params().roomName == params.roomName) {
      shown->setParams(std::move(params));
      return shown;
    }
    return make(std::move(params));
  };
}

PageKey roomPageKey(const PathRouteMatch& match) {
  const auto params = roomPageParams(match);
  // The line breaks keep project "ab" with room "c" apart from project "a" with room "bc". "p"
  // stays out, so changing the tab leaves the key the same.
  return PageKey::value(("room\n" + params.projectId + "\n" + params.roomName).toStdString());
}

void registerRoomRoutes(RouteRegistry& registry) {
  registerRoomNeighbourViews();
  registry.add(80, PathRoute::keyBuilder(kRoomRoutePattern, gated(roomPageBuilder([](RoomPageParams params) {
                                           auto account = getTandrelClient();
                                           return new RoomPage(std::move(params), std::move(account),
                                                               appConfig().value());
                                         })),
                                         roomPageKey));
}

}  // namespace tandrel::studio
