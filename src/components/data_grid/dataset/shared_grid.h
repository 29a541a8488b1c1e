#pragma once

// The grid of the dataset views: the grid's table over a dataset grid
// controller, with column names as labels, the cells of this binding, the
// style from the kit's theme, the cell menu, copying (Control+C or Meta+C
// while the grid has focus) and image cells that open the image viewer on a
// double click. It sizes itself to its content on an axis that is
// shrink-wrapped (and then does not scroll on it), and is never taller than a
// maximum height when one is given.

#include "async/future.h"
#include "components/data_grid/dataset/column_display.h"
#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/range.h"
#include "core/subscription.h"

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::data_grid {

class CellContextMenu;
class SliverVuduriTable;
class VuduriHeaderLabelScope;
struct VuduriStyle;

struct SharedGridOptions final {
  bool shrinkWrapWidth = false;
  bool shrinkWrapHeight = false;
  bool autoSizeColumns = false;
  bool autoSizeRows = false;
  std::optional<double> maxColumnWidth;
  std::optional<double> maxRowHeight;
  bool outerBorder = false;
  bool showRowHeaders = true;
  std::optional<double> maximumHeight;
  // The rows auto-size reads, from the first; none: its own bound
  // (grid_auto_size.h).
  std::optional<std::int64_t> autoSizeRowLimit;
  // Opens the image viewer on an image cell's bytes.
  std::function<void(const QByteArray& bytes)> onImageOpen;
  // Opens a JSON cell's data URL ("View JSON").
  std::function<void(const QString& url)> onOpenFile;
  // Makes the rows of a selection available before they are copied (the
  // table view reads the windows they lie in); none: every row is there.
  std::function<async::Future<void>(Range rows)> prepareRows;
};

// The grid's width and height on the axes it sizes itself on (none: it
// fills its place on that axis).
[[nodiscard]] double resolveTableLeadingWidth(const SharedVuduriController& controller, const VuduriStyle& style,
                                              bool showRowHeaders);
[[nodiscard]] std::optional<double> resolveGridWidth(bool shrinkWrapWidth, const SharedVuduriController& controller,
                                                     bool showRowHeaders, const VuduriStyle& style);
[[nodiscard]] std::optional<double> resolveGridHeight(bool shrinkWrapHeight, const SharedVuduriController& controller,
                                                      std::optional<double> maximumHeight);

class SharedVuduriGrid final : public QWidget {
public:
  // `controller` is the owner's; the grid keeps it alive while it shows it.
  // `rowCount`: the rows that hold data (copying stops there).
  SharedVuduriGrid(std::shared_ptr<SharedVuduriController> controller, std::vector<std::string> columns,
                   std::int64_t rowCount, SharedGridOptions options, QWidget* parent = nullptr);
  ~SharedVuduriGrid() override;

  [[nodiscard]] const std::shared_ptr<SharedVuduriController>& controller() const { return controller_; }
  [[nodiscard]] SliverVuduriTable& table() const { return *table_; }
  [[nodiscard]] CellContextMenu& cellMenu() const { return *menu_; }
  [[nodiscard]] const VuduriStyle& gridStyle() const;
  [[nodiscard]] const SharedGridOptions& options() const { return options_; }
  [[nodiscard]] std::int64_t rowCount() const { return rowCount_; }

  // New rows that hold data, or new options: auto-size runs again when they
  // change what it measures.
  void setRowCount(std::int64_t rowCount);
  // The grid now has `rowCount` rows that hold data, of which those from
  // `firstChanged` on are new or hold other data: auto-size runs again only
  // when it reads one of them.
  void setRowsChanged(std::int64_t rowCount, std::int64_t firstChanged);
  void setOptions(SharedGridOptions options);

  // Copies the primary selection to the clipboard (after its rows are
  // there); nothing without a selection.
  async::Future<void> copySelection();
  // Sizes columns and rows to their content as the options ask.
  void applyAutoSize();

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void applySizing();
  void installImageOpening();
  // The rows auto-size reads at most.
  [[nodiscard]] std::int64_t autoSizedRows() const;

  std::shared_ptr<SharedVuduriController> controller_;
  std::vector<std::string> columns_;
  std::int64_t rowCount_;
  SharedGridOptions options_;
  SliverVuduriTable* table_ = nullptr;
  VuduriHeaderLabelScope* labels_ = nullptr;
  QWidget* box_ = nullptr;
  std::unique_ptr<CellContextMenu> menu_;
  std::vector<Subscription> listening_;
  bool autoSized_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::data_grid
