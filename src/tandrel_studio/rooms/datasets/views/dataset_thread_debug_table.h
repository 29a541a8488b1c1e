#pragma once

// StudioDatasetThreadDebugTable: the raw rows of the dataset table a chat
// thread is stored in, live, in the dataset grid, optionally only the rows of
// one message type. It watches the table only while active (the "debug" tab
// is current); inactive it shows nothing. A failed watch shows the alert
// "Unable to watch thread dataset" above the grid; a table that does not
// exist yet is waited for quietly (the watch in dataset_thread_debug.h).
//
// Its owner hears of the message types seen in the table (in the order of
// their first rows) through `onTypesChanged`, each time they change,
// and of file links pressed in a cell through `onOpenFile`. Usable by any
// screen that shows a dataset-backed thread; it holds no connection of its
// own and must not outlive the room client.

#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "tandrel_studio/rooms/datasets/dataset_thread_debug.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

struct StudioDatasetThreadDebugTableParams {
  RoomClient* room = nullptr;
  // "dataset://" followed by the namespace segments and the table name.
  std::string path;
  bool active = false;
  // Rows of this type only; none: all rows.
  std::optional<std::string> selectedType;
  std::function<void(const std::vector<std::string>& types)> onTypesChanged;
  // A "data:" address from a grid cell.
  std::function<void(const QString& address)> onOpenFile;
};

class StudioDatasetThreadDebugTable final : public QWidget {
public:
  static constexpr const char* kAlertTitle = "Unable to watch thread dataset";

  explicit StudioDatasetThreadDebugTable(StudioDatasetThreadDebugTableParams params, QWidget* parent = nullptr);
  ~StudioDatasetThreadDebugTable() override;

  void setParams(StudioDatasetThreadDebugTableParams params);
  [[nodiscard]] const StudioDatasetThreadDebugTableParams& params() const { return params_; }

  [[nodiscard]] StudioDatasetThreadDebugTableState& state() const { return *state_; }
  // The grid while active with a table to show, else null.
  [[nodiscard]] data_grid::VuduriTableView* grid() const { return grid_; }
  // The failure alert while one is shown, else null.
  [[nodiscard]] Alert* alert() const { return alert_; }

private:
  void refresh();
  void refreshGrid();

  StudioDatasetThreadDebugTableParams params_;
  std::unique_ptr<StudioDatasetThreadDebugTableState> state_;
  QVBoxLayout* layout_;
  QPointer<Alert> alert_;
  QPointer<data_grid::VuduriTableView> grid_;
  std::optional<std::string> alertText_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::studio
