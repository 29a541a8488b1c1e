// The "registry" tab among the neighbour views of the project page.

#include "tandrel_studio/accounts/registries/registries_config.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {

// Puts the tab's factory under its name in NeighbourViews; the RouteRegistry passed in is not
// used.
void registerRegistryRoutes(RouteRegistry&) {
  NeighbourViews::add(QStringLiteral("RegistriesConfig"),
                      [](const NeighbourViewArguments& arguments, QWidget* parent) -> QWidget* {
                        auto* client = arguments.object<Tandrel>("client");
                        if (!client) return new NeighbourViewStandIn(QStringLiteral("RegistriesConfig"), arguments, parent);
                        return new RegistriesConfig(*client, arguments.value("project"), arguments.value("project_key"),
                                                    parent);
                      });
}

}  // namespace tandrel::studio
