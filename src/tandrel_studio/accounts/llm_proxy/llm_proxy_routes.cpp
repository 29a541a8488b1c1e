// The "llm-proxy" tab of the project page.

#include "tandrel_studio/accounts/llm_proxy/llm_proxy_page.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {

// Registers a builder under the name "LlmProxyPage" with NeighbourViews. With a "client" argument
// it makes the page from a copy of that client and the "project" value; without one it returns a
// NeighbourViewStandIn.
void registerLlmProxyRoutes(RouteRegistry&) {
  NeighbourViews::add(QStringLiteral("LlmProxyPage"), [](const NeighbourViewArguments& arguments, QWidget* parent) -> QWidget* {
    const Tandrel* client = arguments.object<Tandrel>("client");
    if (!client) return new NeighbourViewStandIn(QStringLiteral("LlmProxyPage"), arguments, parent);
    return new LlmProxyPage(*client, arguments.value("project"), parent);
  });
}

}  // namespace tandrel::studio
