#pragma once

// The grid's table: one scroll area whose viewport paints the header corner,
// both header strips and the body over the grid controller. It scrolls on
// both axes (the two-axis scroll model), builds per-cell state only for the
// cells in view, and keeps the body's cells in a pixel cache per area, so
// that scrolling within a header, selection changes and hovering only draw
// the cache again with the lines and selections over it.
//
// Pointer input turns into the grid's intents (selection starts and updates,
// opening the inline editor), which the table's default actions carry out
// unless a widget above the table overrides them. The table binds no keys.
//
// While the grid's cells controller is disposed the table paints nothing
// and ignores pointer input; no paint, event or timer handler lets an
// exception out (it goes to the uncaught-error sink).

#include "components/data_grid/two_axis_scroll.h"
#include "components/data_grid/widgets/cell_delegate.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/inline_editor.h"
#include "components/data_grid/widgets/internal_scope.h"
#include "components/data_grid/widgets/table_focus.h"
#include "components/data_grid/widgets/table_scaffold.h"
#include "components/data_grid/widgets/vuduri_style.h"
#include "core/subscription.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::data_grid {

class CellsView;
class HeaderGestures;
class HeaderStrip;
class InlineEditorPlacer;
class MouseHoverTracker;
class SelectionLayer;
class TableBodyGestures;
class TableLines;

class SliverVuduriTable final : public QAbstractScrollArea, public InternalScope, public TableFocusScope {
public:
  struct Options final {
    bool showRowHeaders = true;
    // False: physics that never scroll horizontally.
    bool horizontallyScrollable = true;
  };

  // One body area: the scrolling part, or frozen rows, columns or corner.
  struct BodyArea;

  // The controller and delegate must outlive the table.
  SliverVuduriTable(VuduriController& controller, std::shared_ptr<const CellDelegate> cellDelegate,
                    VuduriStyle style, InlineEditorBuilder inlineEditorBuilder, Options options,
                    QWidget* parent = nullptr);
  ~SliverVuduriTable() override;

  // InternalScope
  [[nodiscard]] VuduriController& controller() const override { return controller_; }
  [[nodiscard]] const VuduriStyle& style() const override { return style_; }
  [[nodiscard]] const CellDelegate& cellDelegate() const override { return *cellDelegate_; }
  // TableFocusScope
  [[nodiscard]] TableFocusProvider& tableFocus() override { return *focus_; }

  void setStyle(VuduriStyle style);
  void setShowRowHeaders(bool show);
  [[nodiscard]] const Options& options() const { return options_; }

  [[nodiscard]] TwoAxisScrollModel& scrollModel() { return *scroll_; }
  [[nodiscard]] ViewportContextProvider& viewportContext() { return scroll_->viewportContext(); }
  // Brings the parts' state up to date with the model (painting does it
  // too); the accessors below call it.
  void ensureLayout();
  [[nodiscard]] const TableScaffoldLayout& scaffold();
  [[nodiscard]] HeaderStrip& headerStrip(Axis axis);
  // The body's areas: the scrolling one first, then frozen rows, frozen
  // columns and their corner, where there are frozen headers.
  [[nodiscard]] std::size_t bodyAreaCount();
  [[nodiscard]] const CellsView& cellsView(std::size_t area = 0);
  [[nodiscard]] const SelectionLayer& selectionLayer();
  [[nodiscard]] MouseHoverTracker& hoverTracker() { return *hover_; }
  [[nodiscard]] InlineEditorPlacer& inlineEditorPlacer() { return *editor_; }
  [[nodiscard]] HeaderGestures& headerGestures(Axis axis);
  [[nodiscard]] TableBodyGestures& bodyGestures() { return *bodyGestures_; }

  // The grid can be shown and used: its cells controller is not disposed.
  [[nodiscard]] bool isGridAlive() const;

  // Geometry in viewport coordinates, for the gestures and for tests.
  [[nodiscard]] QRectF cellRectInViewport(IntVector2 cell);
  // A viewport position in the body's content coordinates.
  [[nodiscard]] QPointF bodyContentPosition(QPointF viewportPosition);
  // A viewport position along a strip's axis in its content coordinates.
  [[nodiscard]] double stripContentPosition(Axis axis, QPointF viewportPosition);
  // The cell under a viewport position, clamped to the table.
  [[nodiscard]] IntVector2 cellAt(QPointF viewportPosition);

  // Paints the whole viewport into `image` (as a frame would).
  void paintViewport(QPainter& painter);

protected:
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  enum class Region { none, corner, columnHeaders, rowHeaders, body };

  [[nodiscard]] Region regionAt(QPointF position) const;
  void onModelChanged();
  void onViewportChanged();
  void onSelectionsChanged();
  void onFocusChanged();
  void followLabelScope();
  void syncScrollBars();
  void followCoverage();
  void rebuildBody();
  void updateHeaders();
  void updateSelectionLayers();
  void paintBody(QPainter& painter);
  void paintArea(QPainter& painter, BodyArea& area, const QRectF& visible);
  void dispatchPointer(QMouseEvent* event);
  void applyOptions();

  VuduriController& controller_;
  std::shared_ptr<const CellDelegate> cellDelegate_;
  VuduriStyle style_;
  Options options_;
  std::unique_ptr<TwoAxisScrollModel> scroll_;
  TableFocusProvider* focus_ = nullptr;
  std::unique_ptr<HeaderStrip> columnStrip_;
  std::unique_ptr<HeaderStrip> rowStrip_;
  std::vector<std::unique_ptr<BodyArea>> areas_;
  std::unique_ptr<MouseHoverTracker> hover_;
  std::unique_ptr<TableBodyGestures> bodyGestures_;
  std::unique_ptr<HeaderGestures> columnGestures_;
  std::unique_ptr<HeaderGestures> rowGestures_;
  std::unique_ptr<InlineEditorPlacer> editor_;
  TableScaffoldLayout scaffold_;
  Region pressRegion_ = Region::none;
  Region hoverRegion_ = Region::none;
  bool bodyDirty_ = true;
  bool headersDirty_ = true;
  bool selectionsDirty_ = true;
  bool syncingScrollBars_ = false;
  QPointer<VuduriHeaderLabelScope> labelScope_;
  Subscription labelListener_;
  Subscription frameSurface_;
  std::vector<Subscription> listening_;
};

}  // namespace tandrel::data_grid
