/*
 * Builds a new registry on each call: first the not-found page, then the routes that the generated
 * list of registration functions adds.
 */
#include "tandrel_studio/root/studio_routes.h"

namespace tandrel::studio {

RouteRegistry studioRoutes() {
  RouteRegistry registry;
  registry.setNotFound(PathRoute::make("notFound", framed([](QWidget* previous, const PathRouteMatch&) {
                                         return CenteredText::build(previous, "Not found");
                                       })));
  registerStudioRoutes(registry);
  return registry;
}

}  // namespace tandrel::studio
