#pragma once

// RouteRegistry: the routes that the screen folders register, which the root
// builds its router from. Each folder has a registration function,
// `void register<Folder>Routes(RouteRegistry&)`, named in its CMakeLists by
// `tandrel_studio_routes(<target> <function>)`; the build calls every such
// function, so a new screen adds its routes without the root naming it.
//
// Routes match in rank order (equal ranks in registration order); the ranks
// of today's table are in root/studio_routes.h. A stand-in holds a place for
// a page still to come: it is dropped when a route with the same pattern is
// added, so the page's folder replaces it without touching the stand-in.

#include "components/ui/page_views.h"
#include "tandrel_studio/path_router/path_route.h"

#include <functional>
#include <vector>

namespace tandrel::studio {

class RouteRegistry final {
public:
  void add(int rank, PathRoutePtr route);
  void addStandIn(int rank, PathRoutePtr route);
  // The page for locations no route matches (the last one set).
  void setNotFound(PathRoutePtr route) { notFound_ = std::move(route); }

  [[nodiscard]] const PathRoutePtr& notFound() const { return notFound_; }
  // In match order, without the stand-ins that a route replaced.
  [[nodiscard]] std::vector<PathRoutePtr> routes() const;

private:
  struct Entry {
    int rank;
    PathRoutePtr route;
    bool standIn;
  };
  std::vector<Entry> entries_;
  PathRoutePtr notFound_;
};

// A route whose content is built inside a Page frame.
[[nodiscard]] RouteBuilder framed(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content);

}  // namespace tandrel::studio
