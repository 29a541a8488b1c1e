#pragma once

// The holder of the user's selections; `updateUserSelections` is the only
// way they change, and an equal state notifies nobody. The data contributes
// no selections in this system.

#include "components/data_grid/user_selection_state.h"
#include "components/data_grid/value_notifier.h"

#include <functional>
#include <memory>
#include <vector>

namespace tandrel::data_grid {

class VuduriSelectionController final {
public:
  VuduriSelectionController() : userSelections_(UserSelectionState::initial()) {}

  [[nodiscard]] ValueNotifier<UserSelectionState>& userSelectionsListenable() {
    return userSelections_;
  }
  [[nodiscard]] const UserSelectionState& userSelectionState() const { return userSelections_.value(); }

  template <class F>
  void updateUserSelections(F&& transform) {
    userSelections_.setValue(transform(userSelections_.value()));
  }

  [[nodiscard]] std::vector<std::shared_ptr<const Selection>> dataSelections() const { return {}; }

  // Hears every change of the user's selections.
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return userSelections_.addListener(std::move(listener));
  }

  void dispose() { userSelections_.dispose(); }

private:
  ValueNotifier<UserSelectionState> userSelections_;
};

}  // namespace tandrel::data_grid
