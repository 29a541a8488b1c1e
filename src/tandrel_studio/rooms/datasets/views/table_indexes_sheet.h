#pragma once

// "<table> Indexes": a right-side sheet listing one table's indexes (on one
// branch, in one namespace, at the latest version or an earlier one), each
// row with its "Stats..." (the record in the JSON dialog "Index Stats") and,
// at the latest version, "Drop Index" (asked first; a failure is the toast
// "Drop index failed: <error>"). At the latest version "Add Index" opens
// "Create Index"; an earlier version says "Historical view" and changes
// nothing. The list reloads after the create dialog closes, however it
// closes, and after a drop.

#include "arrow/data_types.h"
#include "async/future.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ShadMenuButton;

class TableIndexes final : public QWidget {
public:
  using IndexesResource = Resource<std::vector<TableIndex>>;

  static constexpr int kSheetWidth = 1020;

  TableIndexes(RoomClient& room, std::string table, DatasetVersionRef at, ArrowSchema schema,
               QWidget* parent = nullptr);
  ~TableIndexes() override;

  [[nodiscard]] bool isLive() const { return !at_.version.has_value(); }
  [[nodiscard]] IndexesResource& indexesResource() { return *indexes_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  [[nodiscard]] QWidget* listView() const { return list_; }
  // A ready list's row menu of the index `name`, or null.
  [[nodiscard]] ShadMenuButton* rowMenuOf(const std::string& name) const;

  // "Create Index"; the list reloads once it closes.
  void addIndex();
  void showStats(const TableIndex& index);
  // Asks, then drops and reloads.
  void dropIndex(const std::string& name);

private:
  void showIndexes();
  [[nodiscard]] QWidget* buildTable(const std::vector<TableIndex>& indexes);

  RoomClient& room_;
  std::string table_;
  DatasetVersionRef at_;
  ArrowSchema schema_;
  std::unique_ptr<IndexesResource> indexes_;
  Subscription indexesChanged_;
  QPushButton* add_;
  QVBoxLayout* column_;
  QPointer<QWidget> list_;
  std::vector<std::pair<std::string, QPointer<ShadMenuButton>>> menus_;
};

// Shows the sheet over `context`'s window; completes when it closes.
async::Future<void> showTableIndexesSheet(QWidget* context, RoomClient& room, std::string table, DatasetVersionRef at,
                                          ArrowSchema schema);

// The sheet for a table whose schema is read first, at `at` (the datasets
// viewer's entry reads the latest version): a failed read is the toast
// "Inspect table failed: <error>" and opens nothing.
async::Future<void> inspectAndShowTableIndexesSheet(QWidget* context, RoomClient& room, std::string table,
                                                    DatasetVersionRef at);

// "Create Index" for the table: the schema's columns, the thirteen index
// types and every build option. Completes when it closes (after "Add"
// succeeded, or dismissed); a failure stays in the dialog with the input.
async::Future<void> showCreateIndexDialog(QWidget* context, RoomClient& room, std::string table, DatasetBranchRef at,
                                          const ArrowSchema& schema);

// Asks "Drop index <name>?"; true only for "Drop Index".
async::Future<bool> confirmDropIndex(QWidget* context, const std::string& name);

}  // namespace tandrel::studio
