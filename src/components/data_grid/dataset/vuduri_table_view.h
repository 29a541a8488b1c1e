#pragma once

// The view of a room dataset table, or of an SQL result, in the dataset
// grid: a progress indicator while loading, the grid with an optional status
// bar above it (the row count and bytes read, what is still arriving, the
// columns left out, and a view of the owner's at the right), the statement's
// affected rows, "No rows", or the alert of a failed load. Image cells open
// the image viewer over the window. The load itself is the table loader's.
//
// The owner changes what the view shows by giving it new parameters: a new
// source (or reload count) reloads, a new cancel count cancels what runs.
// Status reports reach `onStatusChanged` after the frame in which the status
// changed.

#include "components/data_grid/dataset/image_viewer.h"
#include "components/data_grid/dataset/table_loader.h"
#include "core/subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tandrel::data_grid {

class SharedVuduriGrid;
struct SharedGridOptions;

struct VuduriTableViewParams final {
  VuduriTableSource source;
  bool shrinkWrapWidth = false;
  bool shrinkWrapHeight = false;
  bool autoSizeColumns = false;
  bool autoSizeRows = false;
  double maxColumnWidth = 300;
  double maxRowHeight = 300;
  bool outerBorder = false;
  bool showRowHeaders = true;
  bool showStatusBar = false;
  std::int64_t cancelCount = 0;
  std::function<void(const VuduriTableStatus& status)> onStatusChanged;
  // Opens a JSON cell's data URL ("View JSON").
  std::function<void(const QString& url)> onOpenFile;
};

class VuduriTableView final : public QWidget {
public:
  explicit VuduriTableView(VuduriTableViewParams params, VuduriTableLimits limits = {}, QWidget* parent = nullptr);
  ~VuduriTableView() override;

  // New parameters: a different source reloads; else a different cancel
  // count cancels the running load.
  void setParams(VuduriTableViewParams params);
  [[nodiscard]] const VuduriTableViewParams& params() const { return params_; }
  // The table's live change events (none: stop listening).
  void setWatchEvents(std::optional<async::Stream<DatasetTableWatchEvent>> events);
  // A view shown at the right end of the status bar (owned from now on).
  void setStatusTrailing(QWidget* trailing);

  [[nodiscard]] VuduriTableLoader& loader() { return *loader_; }
  // The grid while one is shown.
  [[nodiscard]] SharedVuduriGrid* grid() const { return grid_; }
  [[nodiscard]] ImageViewerOverlay& imageViewer() { return *imageViewer_; }
  // What stands in the view now.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] QWidget* statusBar() const { return statusBar_; }
  [[nodiscard]] QString statusPrimaryText() const;
  [[nodiscard]] QString statusSecondaryText() const;
  [[nodiscard]] bool isStatusSpinnerShown() const;

private:
  enum class Shown { none, alert, progress, statement, grid, message };

  void rebuild();
  void show(Shown kind, const QString& text = {});
  void showGrid();
  void updateStatusBar(const VuduriTableStatus& status);
  void scheduleStatusEmit(const VuduriTableStatus& status);
  void dropGrid();
  [[nodiscard]] SharedGridOptions gridOptions();

  VuduriTableViewParams params_;
  std::unique_ptr<VuduriTableLoader> loader_;
  std::unique_ptr<ImageViewerOverlay> imageViewer_;
  QVBoxLayout* layout_;
  QWidget* statusBar_;
  QLabel* primary_;
  QLabel* secondary_;
  QWidget* spinner_;
  QPointer<QWidget> trailing_;
  QPointer<QWidget> content_;
  QPointer<SharedVuduriGrid> grid_;
  Shown shown_ = Shown::none;
  QString shownText_;
  std::optional<VuduriTableStatus> lastStatus_;
  Subscription loaderListener_;
  Subscription visibleRows_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::data_grid
