/*
 * Collects routes in registration order and works out the match order only when routes() is
 * called. It filters and sorts copies of the entries, so the registry stays as it was and can be
 * extended and asked again.
 */
#include "tandrel_studio/path_router/route_registry.h"

#include <algorithm>
#include <utility>

namespace tandrel::studio {

void RouteRegistry::add(int rank, PathRoutePtr route) { entries_.push_back({rank, std::move(route), false}); }

void RouteRegistry::addStandIn(int rank, PathRoutePtr route) { entries_.push_back({rank, std::move(route), true}); }

std::vector<PathRoutePtr> RouteRegistry::routes() const {
  std::vector<Entry> kept;
  for (const auto& entry : entries_) {
    const bool replaced =
        entry.standIn && std::any_of(entries_.begin(), entries_.end(), [&](const Entry& other) {
          return !other.standIn && other.route->pattern().pattern() == entry.route->pattern().pattern();
        });
    if (!replaced) kept.push_back(entry);
  }
  // Stability keeps registration order within a rank: ranks 30, 10, 30 become 10, first 30, second
  // 30.
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
  std::vector<PathRoutePtr> out;
  out.reserve(kept.size());
  for (auto& entry : kept) out.push_back(std::move(entry.route));
  return out;
}

RouteBuilder framed(std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)> content) {
  return [content = std::move(content)](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
    // The content builder gets the `child` that Page::build hands over, not the frame in
    // `previous`.
    return Page::build(previous, [&](QWidget* child) { return content(child, match); });
  };
}

}  // namespace tandrel::studio
