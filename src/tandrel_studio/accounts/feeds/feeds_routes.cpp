// The "feeds" tab of the project page, and the body of the feeds sheets of
// the room list and the room page (given "room").

#include "tandrel_studio/accounts/feeds/feeds_config.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {

void registerFeedRoutes(RouteRegistry&) {
  NeighbourViews::add(QStringLiteral("FeedsConfig"), [](const NeighbourViewArguments& arguments, QWidget* parent) -> QWidget* {
    // The project page and the room list lend their client; the room page its account client.
    const Tandrel* client = arguments.object<Tandrel>("client");
    if (!client) client = arguments.object<const Tandrel>("account");
    if (!client) return new NeighbourViewStandIn(QStringLiteral("FeedsConfig"), arguments, parent);
    const QString room = arguments.value("room");
    return new FeedsConfig(*client, arguments.value("project"), room.isEmpty() ? std::nullopt : std::optional(room),
                           parent);
  });
}

}  // namespace tandrel::studio
