#pragma once

// The holder of one axis's header state: replacing it with an equal state
// notifies nobody.

#include "components/data_grid/header_state.h"
#include "components/data_grid/value_notifier.h"

#include <cstdint>

namespace tandrel::data_grid {

class VuduriHeaderController final : public ValueNotifier<VuduriHeaderState> {
public:
  using ValueNotifier::ValueNotifier;

  // Sets the state to transform(current state); how every change of an axis
  // is made.
  template <class F>
  void updateState(F&& transform) {
    setValue(transform(value()));
  }

  // Moves the elastic count to `n` when it changes and either the new or the
  // current elastic count lies past `count`.
  void updateElasticCount(std::int64_t n);
};

}  // namespace tandrel::data_grid
