#pragma once

// The inline editor: while the grid's inline editor controller is open on a
// cell, a frame sits over that cell in the table's window and holds the
// editor the table's owner builds. It opens where the cell is, stays there
// when the table scrolls (its minimum size follows the cell), is kept inside
// the window, and closes when focus leaves the table.

#include "components/data_grid/int_vector2.h"
#include "components/data_grid/value_notifier.h"
#include "components/data_grid/viewport_context.h"
#include "components/data_grid/widgets/vuduri_style.h"
#include "core/subscription.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::data_grid {

// Whether the editor's frame covers the table's and the cell's rectangles;
// both true until the first placement is known.
struct InlineEditorOverlap final {
  bool overlapCell = true;
  bool overlapTable = true;
  bool operator==(const InlineEditorOverlap&) const = default;
};

struct InlineEditorArguments final {
  IntVector2 coordinate;
  std::function<void()> requestClose;
  const ValueNotifier<InlineEditorOverlap>* overlap = nullptr;
  std::optional<QString> initialText;  // always none
};

// Builds the editor's content as a child of `parent`; may return null for
// an empty editor.
using InlineEditorBuilder = std::function<QWidget*(QWidget* parent, const InlineEditorArguments& arguments)>;

// The editor that this system's grids show: nothing inside the frame.
[[nodiscard]] InlineEditorBuilder emptyInlineEditorBuilder();

struct RectPositionsState final {
  QRectF tableRect;  // in the window's coordinates
  QRectF cellRect;
  bool operator==(const RectPositionsState&) const = default;
};

// Where the cell lies in the window, kept below the column-header band of
// the table and right of the row-header width (measured from the window's
// left edge) and inside the window; none when the cell is out of view.
// `tableOrigin` is the table's top-left in the window; `rowHeaderWidth`
// and `columnHeaderHeight` are the axes' header sizes, `dx` and `dy` their
// displacements.
[[nodiscard]] std::optional<QRectF> inlineEditorCellRect(const CellPositionResult& cell,
                                                         const QSizeF& overlay, const QPointF& tableOrigin,
                                                         double rowHeaderWidth, double columnHeaderHeight,
                                                         double dx, double dy);

// The editor's top-left for a frame of `editor` size over `rect`: at the
// rect's right edge for content that leans right, else at its left edge;
// then inside the window.
[[nodiscard]] QPointF positionInlineEditor(const QRectF& rect, Qt::Alignment alignment,
                                           const QSizeF& editor, const QSizeF& overlay);

// The frame around the editor: a border in the selection colour, the
// style's shadow under it, and the editor aligned inside at least the
// cell's size. The shadow is a sibling below the frame that takes no
// pointer input, so clicks beside the frame reach the table.
class InlineEditorFrame final : public QWidget {
public:
  InlineEditorFrame(QWidget* overlay, IntVector2 coordinate, QRectF editorRect, Qt::Alignment alignment,
                    double borderWidth, QColor borderColor, std::vector<BoxShadow> shadows);
  ~InlineEditorFrame() override;

  [[nodiscard]] IntVector2 coordinate() const { return coordinate_; }
  [[nodiscard]] QRectF editorRect() const { return editorRect_; }
  [[nodiscard]] QSizeF minimumEditorSize() const { return minSize_; }
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] const ValueNotifier<InlineEditorOverlap>& overlap() const { return overlap_; }

  void setContent(QWidget* content);
  // New rectangles: the minimum size follows a cell in view; the place the
  // editor opened at stays.
  void setRects(const RectPositionsState& rects);
  // Re-reads the overlap of the frame with the last rectangles.
  void updateOverlap();

  [[nodiscard]] QWidget* shadow() const { return shadow_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void place();

  IntVector2 coordinate_;
  QRectF editorRect_;
  QSizeF minSize_;
  Qt::Alignment alignment_;
  double border_;
  QColor borderColor_;
  RectPositionsState rects_;
  QWidget* content_ = nullptr;
  QPointer<QWidget> shadow_;
  ValueNotifier<InlineEditorOverlap> overlap_{InlineEditorOverlap{}};
};

}  // namespace tandrel::data_grid
