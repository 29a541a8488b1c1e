#pragma once

// The room page's route, "/projects/{project_id}/rooms/{room_name}": one
// page per room, so another "p" of the same room keeps the page and its
// connection. `make` builds a new page (the application's gives it the
// account client and configuration of the signed-in user).

#include "tandrel_studio/path_router/path_route.h"
#include "tandrel_studio/rooms/room_page.h"

#include <functional>

namespace tandrel::studio {

inline constexpr const char* kRoomRoutePattern = "/projects/{project_id}/rooms/{room_name}";

[[nodiscard]] RoomPageParams roomPageParams(const PathRouteMatch& match);
[[nodiscard]] RouteBuilder roomPageBuilder(std::function<RoomPage*(RoomPageParams params)> make);
[[nodiscard]] PageKey roomPageKey(const PathRouteMatch& match);

}  // namespace tandrel::studio
