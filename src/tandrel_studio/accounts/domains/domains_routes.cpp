// The "domains" tab of the project page, and the body of the routes sheets
// of the room list and the room page (given "room") and of the agent list
// and the agent page (given "agent").

#include "tandrel_studio/accounts/domains/routes_config.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {

void registerDomainRoutes(RouteRegistry&) {
  NeighbourViews::add(QStringLiteral("RoutesConfig"), [](const NeighbourViewArguments& arguments, QWidget* parent) -> QWidget* {
    // The project page and the lists lend their client; the room page its account client.
    const Tandrel* client = arguments.object<Tandrel>("client");
    if (!client) client = arguments.object<const Tandrel>("account");
    if (!client) return new NeighbourViewStandIn(QStringLiteral("RoutesConfig"), arguments, parent);
    const auto named = [&arguments](const char* key) -> std::optional<QString> {
      const QString value = arguments.value(key);
      return value.isEmpty() ? std::nullopt : std::optional(value);
    };
    return new RoutesConfig(*client, arguments.value("project"), RouteScope{named("room"), named("agent")}, parent);
  });
}

}  // namespace tandrel::studio
