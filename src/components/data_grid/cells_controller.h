#pragma once

// The grid's content. It changes in batches: `updateState` hands the caller
// a modifier to fill, commits the whole batch into the store and notifies
// once. Loading thousands of rows costs one notification per batch.
//
// After `dispose` the store is gone. `cellMatrixReadOnly` and a batch that
// holds operations then fail with the disposal error; views, whose paint,
// event and timer handlers must not throw, read through `cellMatrixIfAlive`
// and show nothing once it answers null.

#include "components/data_grid/cell_operation.h"
#include "components/data_grid/cell_store.h"
#include "core/change_emitter.h"
#include "core/errors.h"
#include "core/subscription.h"

#include <functional>
#include <memory>

namespace tandrel::data_grid {

inline constexpr const char* kCellsDisposedMessage =
    "Used Cells modifier after disposal. It is not possible to modify cells after disposal.";

class VuduriCellsController final {
public:
  // Turns a raw cell into the grid's cell data; kept for the binding, never
  // called by the grid.
  using CellDecoder = std::function<VuduriCellPtr(const VuduriCellPtr& rawCell)>;
  using OperationsListener = std::function<void(const std::shared_ptr<const CellOperations>&)>;

  explicit VuduriCellsController(CellDecoder decoder = {});
  ~VuduriCellsController();
  VuduriCellsController(const VuduriCellsController&) = delete;
  VuduriCellsController& operator=(const VuduriCellsController&) = delete;

  [[nodiscard]] const CellDecoder& cellDecoder() const { return decoder_; }

  // Throws UnsupportedError(kCellsDisposedMessage) after disposal.
  [[nodiscard]] const VuduriCellStore& cellMatrixReadOnly() const;
  // The store, or null after disposal.
  [[nodiscard]] const VuduriCellStore* cellMatrixIfAlive() const noexcept { return store_.get(); }
  [[nodiscard]] bool isDisposed() const noexcept { return !store_; }

  // One batch: empties the list the previous notification handed out (in
  // place), lets `edit` fill a new one and, unless it stays empty, makes it
  // the last operations, commits it in order (later operations win, an empty
  // cell clears its position) and notifies once.
  void updateState(const std::function<void(CellsModifier&)>& edit);

  // The operations of the most recent non-empty batch (emptied when the next
  // batch starts).
  [[nodiscard]] std::shared_ptr<const CellOperations> lastOperations() const { return last_; }

  // Called after each applied batch with its operations.
  [[nodiscard]] Subscription addCellOperationsListener(OperationsListener listener);
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener);

  // Clears and drops the store, then stops notifying.
  void dispose();

private:
  void commit(const CellOperations& operations);

  CellDecoder decoder_;
  std::unique_ptr<VuduriCellStore> store_ = std::make_unique<VuduriCellStore>();
  std::shared_ptr<CellOperations> last_ = std::make_shared<CellOperations>();
  std::unique_ptr<ChangeEmitter> emitter_ = std::make_unique<ChangeEmitter>();
};

}  // namespace tandrel::data_grid
