// The counter playground at "/counter", shown without sign-in.

#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/playground/counter_playground_page.h"

namespace tandrel::studio {

void registerPlaygroundRoutes(RouteRegistry& registry) {
  registry.add(100, PathRoute::make("/counter", framed([](QWidget* previous, const PathRouteMatch&) -> QWidget* {
                                      // Coming back to the route with the page already shown
                                      // returns the same widget, so its running counter and typed
                                      // velocity are kept; otherwise a fresh page starts.
                                      if (auto* shown = dynamic_cast<CounterPlaygroundPage*>(previous)) return shown;
                                      return new CounterPlaygroundPage;
                                    })));
}

}  // namespace tandrel::studio
