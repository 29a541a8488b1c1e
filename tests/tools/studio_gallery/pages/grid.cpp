// The data grid's table: a 1 000 000 × 20 grid of cells made when read,
// scrolled far down (six-digit row numbers widen the row headers), with a
// resized column whose texts end in "...", a 3 × 3 primary selection with
// its clear active cell, two overlapping secondary selections, a hovered
// cell and the inline editor's frame open. Once in the built-in look and
// once in the application's dark theme with named columns.

#include "gallery_page.h"

#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/hover_tracker.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/data_grid/widgets/text_cell_delegate.h"
#include "components/ui/studio_theme.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace tandrel::gallery {
namespace {

using namespace data_grid;
using namespace std::chrono_literals;

constexpr std::int64_t kColumns = 20;
constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kNarrowColumn = 2;
constexpr std::int64_t kFirstShownRow = 654'320;

class GalleryCell final : public VuduriCellData {
public:
  GalleryCell(std::int64_t x, std::int64_t y) : id_(std::to_string(y) + ":" + std::to_string(x)), at_{x, y} {}
  [[nodiscard]] const std::string& id() const override { return id_; }
  [[nodiscard]] IntVector2 position() const override { return at_; }
  [[nodiscard]] bool isEmpty() const override { return false; }
  [[nodiscard]] QString text() const {
    if (at_.x == kNarrowColumn) return QStringLiteral("a longer value in row %1").arg(at_.y + 1);
    return generateLabelForIndex(Axis::horizontal, at_.x) + QString::number(at_.y + 1);
  }

protected:
  [[nodiscard]] bool sameContent(const VuduriCellData&) const override { return true; }
  [[nodiscard]] std::size_t contentHash() const override { return 0; }

private:
  std::string id_;
  IntVector2 at_;
};

// Every cell of the grid, made when it is read.
class GalleryCells final : public VuduriCellBlock {
public:
  [[nodiscard]] Range2D area() const override { return {{0, 0}, {kColumns, kRows}}; }
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override {
    return std::make_shared<GalleryCell>(x, y);
  }
};

std::vector<VuduriHeaderData> customRowHeights() {
  std::vector<VuduriHeaderData> out;
  for (std::int64_t i = 0; i < 10'000; ++i) out.push_back({i * 100 + 7, 30.0 + double(i % 9) * 10});
  return out;
}

// The grid in the application's dark colours.
VuduriStyle themedStyle() {
  VuduriStyle::Changes c;
  c.lineColor = studio::color(studio::colors::kBorder);
  c.headerSeparatorColor = studio::color(studio::colors::kBorder);
  c.normalHeaderPalette = VuduriHeaderPalette{studio::color(studio::colors::kBackground),
                                              studio::color(studio::colors::kMuted)};
  c.selectedHeaderPalette = VuduriHeaderPalette{studio::color(studio::colors::kSelection),
                                                studio::color(studio::colors::kForeground)};
  c.highlightedHeaderPalette = VuduriHeaderPalette{studio::color(studio::colors::kMutedSurface),
                                                   studio::color(studio::colors::kForeground)};
  c.bodyBackgroundColor = studio::color(studio::colors::kCard);
  c.selectionStyle = SelectionStyle::semiTransparent(studio::color(studio::colors::kLink));
  return defaultVuduriStyle().copyWith(c);
}

// The table with its controller, the state the page shows, and a caption
// that follows the hovered cell (the grid itself paints nothing for it).
class GridScene final : public QWidget {
public:
  explicit GridScene(bool themed)
      : controller_(kColumns, kRows, {{kNarrowColumn, 72}}, customRowHeights()) {
    controller_.cellsController().updateState([](CellsModifier& m) { m.putBlock(std::make_shared<GalleryCells>()); });
    TextCellLook look;
    if (themed) look.color = studio::color(studio::colors::kForeground);
    auto delegate = std::make_shared<TextCellDelegate>(
        [](const VuduriCellData& cell) { return static_cast<const GalleryCell&>(cell).text(); }, look);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(8);
    caption_ = new QLabel(this);
    studio::setTextStyle(caption_, "caption");
    layout->addWidget(caption_);
    auto* scope = new VuduriHeaderLabelScope(this);
    if (themed) {
      scope->setLabels({{0, "id"}, {1, "name"}, {kNarrowColumn, "a column with a long name"}, {3, "kind"}});
    }
    layout->addWidget(scope, 1);
    table_ = new SliverVuduriTable(controller_, delegate, themed ? themedStyle() : defaultVuduriStyle(),
                                   emptyInlineEditorBuilder(), {});
    scope->setChild(table_);
    hovering_ = table_->hoverTracker().notifier().valueNotifier().addListener([this] { showCaption(); });
    showCaption();

    // Far down, with the selections and the editor of the page.
    auto& rows = controller_.tableDataController().rows().value();
    table_->scrollModel().verticalPosition().jumpTo(rows.headerOffset(kFirstShownRow));
    const std::int64_t top = kFirstShownRow;
    controller_.selection().updateUserSelections([&](const UserSelectionState& s) {
      return s.resetSelectionsToACellSelection({5, top + 6}, {7, top + 9})
          .addSelection(CellUserSelectionModel::fromAnchorFocus({6, top + 8}, {8, top + 11}))
          .addSelection(CellUserSelectionModel::fromAnchorFocus({1, top + 1}, {3, top + 3}));
    });
  }

  ~GridScene() override {
    // The table goes before the controller it shows.
    hovering_.cancel();
    delete table_;
  }

  // What a user would do once the window is up: hover a cell and
  // double-click another one, which opens the editor's frame.
  void act() {
    const std::int64_t top = kFirstShownRow;
    QWidget* viewport = table_->viewport();
    auto send = [viewport](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    const QPointF editAt = table_->cellRectInViewport({0, top + 5}).center();
    send(QEvent::MouseButtonPress, editAt, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, editAt, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, editAt, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, editAt, Qt::LeftButton, Qt::NoButton);
    // The click put the primary selection on the edited cell; bring the
    // page's selections back, the editor staying open.
    controller_.selection().updateUserSelections([&](const UserSelectionState& s) {
      return s.resetSelectionsToACellSelection({5, top + 6}, {7, top + 9})
          .addSelection(CellUserSelectionModel::fromAnchorFocus({6, top + 8}, {8, top + 11}))
          .addSelection(CellUserSelectionModel::fromAnchorFocus({1, top + 1}, {3, top + 3}));
    });
    const QPointF hoverAt = table_->cellRectInViewport({2, top + 10}).center();
    send(QEvent::MouseMove, hoverAt, Qt::NoButton, Qt::NoButton);
  }

private:
  void showCaption() {
    const auto& hovered = table_->hoverTracker().hoveredCell();
    const QString cell = hovered ? generateLabelForIndex(Axis::horizontal, hovered->x) +
                                       QString::number(hovered->y + 1)
                                 : QStringLiteral("none");
    caption_->setText(QStringLiteral("1 000 000 rows × 20 columns, cells made when shown · hovered cell: %1").arg(cell));
  }

  BasicVuduriController controller_;
  QLabel* caption_ = nullptr;
  SliverVuduriTable* table_ = nullptr;
  Subscription hovering_;
};

void act(QWidget* view) { static_cast<GridScene*>(view)->act(); }

}  // namespace

STUDIO_GALLERY_PAGE("grid", [](GalleryPage& page) {
  page.addView("scrolled", [](QWidget*) { return new GridScene(false); }, act, 120ms);
  page.addView("themed", [](QWidget*) { return new GridScene(true); }, act, 120ms);
});

}  // namespace tandrel::gallery
