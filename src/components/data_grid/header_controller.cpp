/*
 * Changes the elastic count only where that alters the total: with count 100, 0 to 50 is skipped,
 * 120 to 50 applied.
 */
#include "components/data_grid/header_controller.h"

namespace tandrel::data_grid {

void VuduriHeaderController::updateElasticCount(std::int64_t n) {
  const auto& state = value();
  if (n != state.elasticCount() && (state.count() < n || state.count() < state.elasticCount())) {
    setValue(state.copyWith(n));
  }
}

}  // namespace tandrel::data_grid
