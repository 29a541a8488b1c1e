/*
 * Compares and hashes cells through their virtual accessors, with null-aware comparison for shared
 * pointers. The type check must come before `sameContent`, which may rely on both being the same
 * kind; the hash leaves the type out, so equal cells still agree.
 */
#include "components/data_grid/cell_data.h"

#include <functional>
#include <typeinfo>

namespace tandrel::data_grid {

bool VuduriCellData::operator==(const VuduriCellData& other) const {
  if (this == &other) return true;
  return typeid(*this) == typeid(other) && id() == other.id() && position() == other.position() &&
         isEmpty() == other.isEmpty() && sameContent(other);
}

std::size_t VuduriCellData::hash() const {
  std::size_t h = std::hash<std::string>{}(id());
  h = hashCombine(h, std::hash<IntVector2>{}(position()));
  h = hashCombine(h, std::hash<bool>{}(isEmpty()));
  return hashCombine(h, contentHash());
}

bool sameCell(const VuduriCellPtr& a, const VuduriCellPtr& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace tandrel::data_grid
