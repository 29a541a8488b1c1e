/*
 * Shows the children of a gallery's root as tiles and swaps to one file's detail view when a tile
 * is chosen. A tile calls select() on GalleryViewerElement, which stores the choice and rebuilds;
 * the builder's function then hands root and choice to GalleryBody::refresh(), which matches tiles
 * to items and shows either the grid or the detail. Changes of the root element take the same
 * path, so the choice survives them. The close button in the detail goes back through
 * clearSelection().
 */
#include "components/viewers/gallery_viewer.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/change_notifier_builder.h"
#include "components/viewers/element_view_column.h"
#include "components/viewers/file_viewer.h"
#include "components/viewers/viewer_files.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

constexpr double kMaxTileWidth = 600;
// Applied at the left and right of the grid; the first row starts at y 0.
constexpr int kGridInset = 10;
constexpr int kTileMargin = 5;
constexpr int kTileRadius = 5;


// One item: its file's preview in a rounded, bordered, clipped frame.
class GalleryTile final : public QWidget {
public:
  GalleryTile(RoomClient* room, VornElementPtr item, GalleryViewerElement* gallery)
      : room_(room), item_(std::move(item)), gallery_(gallery) {
    setCursor(Qt::PointingHandCursor);
    frame_ = new QWidget(this);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout_ = layout;
    // refresh() puts the preview into layout_, so the frame and its layout must exist by now.
    refresh();
  }

  void refresh() {
    // The current preview is passed in because the helper may hand the same widget back when it
    // still fits the path.
    auto* next = keyedViewerFilePreview(preview_, room_, elementText(*item_, "path"), true);
    swapChild(layout_, preview_, next);
    // Without this the preview would take the presses itself and choose() would not run. It is set
    // again here because the preview may be a new widget.
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  [[nodiscard]] QWidget* preview() const { return preview_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The frame sits one pixel inside the border, which this widget paints and a child would
    // otherwise cover. In a 600 × 450 tile the bordered area is 590 × 440 at (5, 5) and the frame
    // 588 × 438 at (6, 6). The mask has to be rebuilt at a resize because it is a fixed region,
    // and its radius is one less than the border's so the two curves run side by side.
    const QRect inner = rect().adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
    frame_->setGeometry(inner.adjusted(1, 1, -1, -1));
    QPainterPath path;
    path.addRoundedRect(QRectF(frame_->rect()), kTileRadius - 1, kTileRadius - 1);
    frame_->setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 20), 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel centres the 1 px pen on whole pixels: in a 600 px wide tile the left stroke
    // covers x 5 to 6, just outside the frame.
    const QRectF inner = QRectF(rect()).adjusted(kTileMargin + 0.5, kTileMargin + 0.5, -kTileMargin - 0.5,
                                                 -kTileMargin - 0.5);
    painter.drawRoundedRect(inner, kTileRadius, kTileRadius);
  }
  // Both the press and the release select the item.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) choose();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the pressed widget even when the pointer has moved off it, so the
    // position is checked to let a drag off the tile end without a second selection.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
  }

private:
  void choose() { gallery_->select(elementText(*item_, "path"), elementText(*item_, "description")); }

  RoomClient* room_;
  VornElementPtr item_;
  QPointer<GalleryViewerElement> gallery_;
  QWidget* frame_;
  QVBoxLayout* layout_;
  QPointer<QWidget> preview_;
};

// Tiles in rows: as many columns as keep each at most 600 px wide.
class GalleryGrid final : public QWidget {
public:
  // Rounds up, so a tile stays within the limit: 1200 gives 2 columns of 600, 1201 gives 3 of
  // about 400. The lower bound of 1 keeps the divisions by the column count valid.
  [[nodiscard]] static int columnsFor(double width) {
    return std::max(1, int(std::ceil(width / kMaxTileWidth)));
  }
  // A new number of tiles need not resize the grid, so the tiles are placed here and not left to
  // resizeEvent().
  void setTiles(std::vector<QWidget*> tiles) {
    tiles_ = std::move(tiles);
    layOut();
    updateGeometry();
  }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override {
    // For a width of 800 the inner width is 780, which makes 2 columns of 390 and a tile height of
    // 292.5. Three tiles then need 2 rows and 585 px. This must use the same arithmetic as
    // layOut(), or the last row would be cut off or followed by a gap.
    const double inner = std::max(1, width - 2 * kGridInset);
    const int columns = columnsFor(inner);
    const double tileHeight = inner / columns * 3 / 4;
    // Integer division rounded up, so a partly filled last row counts; without tiles it gives 0.
    const int rows = (int(tiles_.size()) + columns - 1) / columns;
    return int(std::ceil(rows * tileHeight));
  }
  [[nodiscard]] QSize sizeHint() const override { return {800, heightForWidth(800)}; }

  std::vector<QWidget*> tiles_;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    layOut();
    const int height = heightForWidth(width());
    // The scroll area fits the grid to its viewport but not below its minimum size, so this
    // minimum is what makes the rows scroll. It is set after a change of width because the height
    // depends on the column count.
    if (minimumHeight() != height) setMinimumHeight(height);
  }

private:
  void layOut() {
    const double inner = std::max(1, width() - 2 * kGridInset);
    const int columns = columnsFor(inner);
    const double tileWidth = inner / columns;
    const double tileHeight = tileWidth * 3 / 4;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const int row = int(i) / columns;
      const int column = int(i) % columns;
      // Edges rounded once, so neighbouring tiles meet without gaps.
      const auto x = [&](int c) { return int(std::lround(kGridInset + c * tileWidth)); };
      const auto y = [&](int r) { return int(std::lround(r * tileHeight)); };
      // This QRect constructor takes inclusive corners, hence the - 1. With an inner width of 1001
      // the 2 columns are 500.5 wide and their edges round to 10, 511 and 1011: the tiles cover 10
      // to 510 and 511 to 1010.
      tiles_[i]->setGeometry(QRect(QPoint(x(column), y(row)), QPoint(x(column + 1) - 1, y(row + 1) - 1)));
      // A tile given its parent after construction stays hidden until it is shown explicitly.
      tiles_[i]->show();
    }
  }
};

// The detail is tied to one path for its lifetime: GalleryBody compares path_ and makes a new
// detail for another file, while a new description is set in place.
class GalleryDetail final : public QWidget {
public:
  GalleryDetail(GalleryViewerElement* gallery, RoomClient* room, const QString& path, const QString& description)
      : path_(path) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    close_ = glyphButton(icons::kClose, 16, "icon", QStringLiteral("Close"));
    close_->setParent(this);
    setButtonVariant(close_, "ghost");
    QPointer<GalleryViewerElement> guarded(gallery);
    // At press-down, as the tiles choose.
    connect(close_, &QPushButton::pressed, this, [guarded] {
      if (guarded) guarded->clearSelection();
    });
    bar->addWidget(close_);
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    QFont medium = description_->font();
    medium.setWeight(QFont::Medium);
    description_->setFont(medium);
    // A label's minimum width normally follows its text, which would stop the bar from getting
    // narrower than the text already shown. With 1 it can shrink, and elide() shortens the text to
    // match.
    description_->setMinimumWidth(1);
    bar->addWidget(description_, 1);
    // Space at the right end offsets the close button at the left, which brings the centred text
    // nearer the middle of the bar.
    bar->addSpacing(60);
    column->addLayout(bar);
    body_ = new QVBoxLayout();
    column->addLayout(body_, 1);
    setDescription(description);
    QWidget* view = fileViewer(room, path);
    if (!view) view = new CenteredText(QStringLiteral("No preview available"));
    swapChild(body_, file_, view);
  }

  void setDescription(const QString& description) {
    // The label holds the shortened text, so the full one is kept to elide again at another width
    // and for detailDescription().
    fullDescription_ = description;
    elide();
  }

  QString path_;
  QString fullDescription_;
  QPushButton* close_;
  QLabel* description_;
  QVBoxLayout* body_;
  QPointer<QWidget> file_;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    elide();
  }

private:
  void elide() {
    description_->setText(description_->fontMetrics().elidedText(fullDescription_, Qt::ElideRight,
                                                                 std::max(1, description_->width())));
  }
};

// One body serves successive rebuilds of its gallery. It owns the grid and the detail as siblings
// in one layout and shows one of them at a time.
class GalleryBody final : public QWidget {
public:
  GalleryBody(GalleryViewerElement* gallery, RoomClient* room) : gallery_(gallery), room_(room) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    grid_ = new GalleryGrid();
    scroll_->setWidget(grid_);
    layout_->addWidget(scroll_);
  }

  void refresh(const VornElement& root, const std::optional<QString>& path, const QString& description) {
    // Tiles are kept per item, so their previews keep their downloads.
    std::map<const VornElement*, GalleryTile*> kept;
    // items_ and tiles_ run in parallel, so the old pairs must be collected before items_ is
    // replaced below.
    for (std::size_t i = 0; i < items_.size(); ++i) kept.emplace(items_[i].get(), tiles_[i]);
    // Every child of the root is an item, whatever its tag.
    items_ = childElements(root);
    std::vector<GalleryTile*> tiles;
    for (const auto& item : items_) {
      GalleryTile* tile = nullptr;
      if (auto found = kept.find(item.get()); found != kept.end()) {
        tile = found->second;
        // Taking matched tiles out leaves in the map just those whose item is gone. If A, B, C
        // becomes C, A, the tiles of C and A are reused in the new order and B's is deleted below.
        kept.erase(found);
        // The element is the same, but its path may have changed.
        tile->refresh();
      } else {
        tile = new GalleryTile(room_, item, gallery_);
        tile->setParent(grid_);
      }
      tiles.push_back(tile);
    }
    for (auto& [item, tile] : kept) tile->deleteLater();
    tiles_ = tiles;
    grid_->setTiles(std::vector<QWidget*>(tiles.begin(), tiles.end()));

    if (!path) {
      if (detail_) {
        // The close button inside this detail can be what led here, so the detail must outlive the
        // running signal. It is hidden at once because the deletion waits for the event loop.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
      }
      scroll_->show();
      return;
    }
    scroll_->hide();
    // For an unchanged path the open file view stays as it is, so edits elsewhere in the gallery,
    // or selecting the same item again, do not load the file anew.
    if (detail_ && detail_->path_ == *path) {
      detail_->setDescription(description);
      return;
    }
    if (detail_) detail_->deleteLater();
    detail_ = new GalleryDetail(gallery_, room_, *path, description);
    layout_->addWidget(detail_);
    detail_->show();
  }

  GalleryViewerElement* gallery_;
  RoomClient* room_;
  QVBoxLayout* layout_;
  QScrollArea* scroll_;
  GalleryGrid* grid_;
  std::vector<VornElementPtr> items_;
  std::vector<GalleryTile*> tiles_;
  QPointer<GalleryDetail> detail_;
};

}  // namespace

GalleryViewerElement::GalleryViewerElement(RoomClient* room, VornElementPtr root, QWidget* parent)
    : QWidget(parent), room_(room), root_(std::move(root)) {
  builder_ = fillWithChangeNotifierBuilder(this, root_, [this](QWidget* previous) {
    // The cast gives null on the first run, when there is no earlier body, and the existing body
    // later on.
    auto* body = dynamic_cast<GalleryBody*>(previous);
    if (!body) body = new GalleryBody(this, room_);
    body->refresh(*root_, selectedPath_, selectedDescription_);
    return body;
  });
}

GalleryViewerElement::~GalleryViewerElement() = default;

// The texts are copied, so an open detail keeps the path and description read at the press even if
// the item is edited afterwards.
void GalleryViewerElement::select(const QString& path, const QString& description) {
  selectedPath_ = path;
  selectedDescription_ = description;
  refresh();
}

void GalleryViewerElement::clearSelection() {
  // The description may stay behind, since it is not used while there is no path.
  selectedPath_.reset();
  refresh();
}

void GalleryViewerElement::refresh() { builder_->rebuild(); }

// Gives the scroll area around the tiles, also while it is hidden behind the detail, or null if no
// body has been built.
QScrollArea* GalleryViewerElement::grid() const {
  auto* body = dynamic_cast<GalleryBody*>(builder_->child());
  return body ? body->scroll_ : nullptr;
}

std::vector<QWidget*> GalleryViewerElement::tiles() const {
  auto* body = dynamic_cast<GalleryBody*>(builder_->child());
  return body ? std::vector<QWidget*>(body->tiles_.begin(), body->tiles_.end()) : std::vector<QWidget*>{};
}

QWidget* GalleryViewerElement::detail() const {
  auto* body = dynamic_cast<GalleryBody*>(builder_->child());
  return body ? body->detail_.data() : nullptr;
}

QString GalleryViewerElement::detailDescription() const {
  auto* detail = dynamic_cast<GalleryDetail*>(this->detail());
  return detail ? detail->fullDescription_ : QString();
}

QWidget* GalleryViewerElement::closeButton() const {
  auto* detail = dynamic_cast<GalleryDetail*>(this->detail());
  return detail ? detail->close_ : nullptr;
}

QWidget* GalleryViewerElement::detailFileView() const {
  auto* detail = dynamic_cast<GalleryDetail*>(this->detail());
  return detail ? detail->file_.data() : nullptr;
}

GalleryViewer::GalleryViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), room_(room), document_(std::move(document)) {
  // The selection lives with the root's view, which stays.
  builder_ = fillWithChangeNotifierBuilder(this, document_, [this](QWidget* previous) {
    // A view made here starts without a selection, so a selection lasts as long as the view it was
    // made in.
    const auto& root = document_->root();
    return keptElementView<GalleryViewerElement>(previous, root,
                                                 [&] { return new GalleryViewerElement(room_, root); });
  });
}

GalleryViewer::~GalleryViewer() = default;

GalleryViewerElement* GalleryViewer::rootView() const {
  return dynamic_cast<GalleryViewerElement*>(builder_->child());
}

}  // namespace tandrel::studio
