/*
 * Looks up the scope around a view: maybeOf() passes a missing one on as null, and of() builds on
 * it but throws instead.
 */
#include "components/data_grid/widgets/internal_scope.h"

#include "components/ui/nearest_ancestor.h"
#include "core/errors.h"

namespace tandrel::data_grid {

InternalScope* InternalScope::maybeOf(const QWidget* view) {
  return studio::nearestAncestor<InternalScope>(view);
}

InternalScope& InternalScope::of(const QWidget* view) {
  if (auto* scope = maybeOf(view)) return *scope;
  throw StateError("No grid table around this view.");
}

}  // namespace tandrel::data_grid
