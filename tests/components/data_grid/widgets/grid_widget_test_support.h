#pragma once

// A table on the offscreen platform for the widget tests: a small grid of
// text cells in a window, on a fake clock, with helpers that give the window
// pointer input with explicit modifiers and render the viewport to an image.

#include "async/clock.h"
#include "async/event_loop.h"
#include "components/data_grid/grid_test_support.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/selection_layer.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/data_grid/widgets/text_cell_delegate.h"
#include "support/window_input.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>

namespace tandrel::data_grid::testing {

// Texts "r:c" for every cell of a `columns` × `rows` grid.
inline void fillCells(VuduriController& controller, std::int64_t columns, std::int64_t rows) {
  controller.cellsController().updateState([&](CellsModifier& m) {
    for (std::int64_t y = 0; y < rows; ++y) {
      for (std::int64_t x = 0; x < columns; ++x) {
        m.putCell(cell(x, y, std::to_string(y) + ":" + std::to_string(x)));
      }
    }
  });
}

inline std::shared_ptr<TextCellDelegate> textDelegate(TextCellLook look = {}) {
  return std::make_shared<TextCellDelegate>(
      [](const VuduriCellData& c) { return QString::fromStdString(static_cast<const TextCell&>(c).text()); },
      std::move(look));
}

struct HarnessOptions {
  std::int64_t columns = 5;
  std::int64_t rows = 8;
  std::int64_t filledColumns = 5;
  std::int64_t filledRows = 8;
  QSize size{700, 500};
  VuduriStyle style = defaultVuduriStyle();
  std::vector<VuduriHeaderData> columnHeaders;
  std::vector<VuduriHeaderData> rowHeaders;
  std::shared_ptr<const CellDelegate> delegate;
  InlineEditorBuilder editor;

  // A grid of `columns` × `rows` whose first `filledColumns` × `filledRows`
  // cells hold text.
  [[nodiscard]] static HarnessOptions grid(std::int64_t columns, std::int64_t rows, std::int64_t filledColumns,
                                           std::int64_t filledRows) {
    HarnessOptions options;
    options.columns = columns;
    options.rows = rows;
    options.filledColumns = filledColumns;
    options.filledRows = filledRows;
    return options;
  }
};

class TableHarness {
public:
  using Options = HarnessOptions;

  explicit TableHarness(Options options = Options())
      : controller(options.columns, options.rows, options.columnHeaders, options.rowHeaders) {
    fillCells(controller, options.filledColumns, options.filledRows);
    auto delegate = options.delegate ? options.delegate : textDelegate();
    window.resize(options.size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new SliverVuduriTable(controller, delegate, options.style, options.editor, {}, &window);
    layout->addWidget(table);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    async::drainMicrotasks();
    table->ensureLayout();
  }

  ~TableHarness() {
    delete table;
    table = nullptr;
  }

  [[nodiscard]] QWidget* viewport() const { return table->viewport(); }

  // The centre of a cell in viewport coordinates.
  [[nodiscard]] QPointF centerOf(IntVector2 cell) const { return table->cellRectInViewport(cell).center(); }

  // Pointer input at a point of the viewport, through the window as the
  // window system delivers it; a held button stays held through moves.
  void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             Qt::MouseButton button = Qt::LeftButton) {
    tandrel::testing::pressAt(tandrel::testing::windowOf(&window), inWindow(at), button, modifiers);
  }
  void moveTo(QPointF at) { tandrel::testing::moveTo(tandrel::testing::windowOf(&window), inWindow(at)); }
  void release(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
    tandrel::testing::releaseAt(tandrel::testing::windowOf(&window), inWindow(at), button, modifiers);
  }
  void click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    tandrel::testing::clickAt(tandrel::testing::windowOf(&window), inWindow(at), Qt::LeftButton, modifiers);
  }
  void doubleClick(QPointF at) { tandrel::testing::doubleClick(viewport(), Qt::LeftButton, at.toPoint()); }
  void hover(QPointF at) { moveTo(at); }
  void pressKey(Qt::Key key) { tandrel::testing::pressKey(table, key); }

  // A point of the viewport in the window's coordinates.
  [[nodiscard]] QPoint inWindow(QPointF at) const { return viewport()->mapTo(&window, at.toPoint()); }

  // A frame of the window: the table paints and what waits for a frame runs.
  void frame() {
    viewport()->repaint();
    async::drainMicrotasks();
  }

  // The viewport as a frame paints it.
  [[nodiscard]] QImage render() {
    async::drainMicrotasks();
    QImage image(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    table->paintViewport(painter);
    return image;
  }

  [[nodiscard]] const UserSelectionState& selections() { return controller.selection().userSelectionState(); }
  [[nodiscard]] std::size_t selectionLayerSecondaryCount() { return table->selectionLayer().secondary().size(); }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  BasicVuduriController controller;
  QWidget window;
  SliverVuduriTable* table = nullptr;
};

// The single cell selection's rectangle (anchor to focus).
[[nodiscard]] inline Range2D cellSelectionRect(const UserSelectionModel& model) {
  return static_cast<const CellUserSelectionModel&>(model).rect();
}

}  // namespace tandrel::data_grid::testing

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
