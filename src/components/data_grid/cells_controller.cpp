/*
 * Applies batches of cell operations to the store and tells listeners once per batch. updateState
 * collects operations through a modifier, records them as the last batch, commits them in order
 * and only then notifies, so listeners see the finished store. A null store marks disposal, and
 * the emitter is dropped along with it.
 */
#include "components/data_grid/cells_controller.h"

namespace tandrel::data_grid {

VuduriCellsController::VuduriCellsController(CellDecoder decoder) : decoder_(std::move(decoder)) {}

VuduriCellsController::~VuduriCellsController() = default;

const VuduriCellStore& VuduriCellsController::cellMatrixReadOnly() const {
  if (!store_) throw UnsupportedError(kCellsDisposedMessage);
  return *store_;
}

void VuduriCellsController::updateState(const std::function<void(CellsModifier&)>& edit) {
  last_->clear();
  // A new list for each batch, so holders of the previous one never see these operations.
  auto operations = std::make_shared<CellOperations>();
  CellsModifier modifier(operations);
  edit(modifier);
  if (operations->empty()) return;
  // Set before the notification because the operations listeners read last_ when called.
  last_ = operations;
  commit(*operations);
  if (emitter_) emitter_->notifyListeners();
}

void VuduriCellsController::commit(const CellOperations& operations) {
  if (!store_) throw UnsupportedError(kCellsDisposedMessage);
  const auto length = operations.size();
  for (std::size_t i = 0; i < length; ++i) {
    // Putting a cell calls into it, and that may add to this very batch. The size is checked
    // before each operation, and once more after the loop to catch growth during the last one.
    if (operations.size() != length) {
      throw ConcurrentModificationError("Concurrent modification during iteration: cell operations");
    }
    // A copy: a cell that adds to the batch may move the list's storage.
    const CellOperation operation = operations[i];
    if (const auto* put = std::get_if<PutCellOperation>(&operation)) {
      store_->put(put->cell());
    } else {
      const auto& block = std::get<PutCellBlockOperation>(operation);
      store_->putBlock(block.block(), block.area());
    }
  }
  if (operations.size() != length) {
    throw ConcurrentModificationError("Concurrent modification during iteration: cell operations");
  }
}

Subscription VuduriCellsController::addCellOperationsListener(OperationsListener listener) {
  // After disposal there is no emitter, so the caller gets a default Subscription.
  if (!emitter_) return {};
  return emitter_->addListener([this, listener = std::move(listener)] {
    // This local pointer keeps the list alive during the call even if the listener starts a batch
    // that replaces last_.
    std::shared_ptr<const CellOperations> operations = last_;
    listener(operations);
  });
}

Subscription VuduriCellsController::addListener(ChangeEmitter::Listener listener) {
  if (!emitter_) return {};
  return emitter_->addListener(std::move(listener));
}

void VuduriCellsController::dispose() {
  if (store_) store_->clear();
  store_.reset();
  emitter_.reset();
}

}  // namespace tandrel::data_grid
