/*
 * Shows a repository's images as a painted table. The model keeps the shared image list, the
 * selected digests and the busy digests and tags; the header and the delegate read that state each
 * time they paint and hold no copy of it. Clicks travel from the view to the model, which updates
 * its sets and then emits dataChanged or headerDataChanged, and those signals bring the repaint.
 * The same dataChanged, along with modelReset, starts or stops the spinner timer. Row numbers are
 * valid for one list, so state that must outlast a new list is stored by digest or tag.
 */
#include "tandrel_studio/accounts/registries/repository_images_table.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "tandrel_studio/accounts/registries/repository_rules.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QStyledItemDelegate>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Pixels on each side of a cell's text. layOutColumns adds it twice to the widths it measures, so
// painting and measuring must share this value.
constexpr int kRepositoryImagesPadding = 8;
// The table's text, a little smaller than the list pages' so that the
// fixed "Updated" and "Size" columns hold their texts whole.
constexpr int kRepositoryImagesFontPixels = 13;
constexpr int kRepositoryImagesCheckSize = 14;
constexpr int kRepositoryImagesHeaderHeight = 40;

QString repositoryImagesTags(const ProjectRepositoryImage& image) {
  QStringList tags;
  for (const auto& tag : image.tags) tags << QString::fromStdString(tag);
  return tags.join(QStringLiteral(", "));
}

// The half pixel puts the one-pixel outline on whole pixels: a cell 40 wide starting at 0 has its
// centre at 19, so the box runs from 12.5 to 26.5. save() and restore() keep the reduced opacity
// from reaching later painting.
void paintRepositoryImagesCheck(QPainter& painter, const QRect& cell, bool checked, bool enabled) {
  const QRectF box(cell.center().x() - kRepositoryImagesCheckSize / 2.0 + 0.5,
                   cell.center().y() - kRepositoryImagesCheckSize / 2.0 + 0.5, kRepositoryImagesCheckSize,
                   kRepositoryImagesCheckSize);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(enabled ? 1.0 : 0.5);
  painter.setPen(QPen(color(checked ? colors::kForeground : colors::kRing), 1));
  painter.setBrush(color(checked ? colors::kForeground : colors::kBackground));
  painter.drawRoundedRect(box, 3, 3);
  if (checked) paintGlyph(painter, box, icons::kCheck, 12, color(colors::kPrimaryForeground));
  painter.restore();
}

// The header: the select-all box over the first column, muted titles.
class RepositoryImagesHeader final : public QHeaderView {
public:
  explicit RepositoryImagesHeader(RepositoryImagesModel* model, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), model_(model) {
    // QHeaderView reports sectionClicked for clickable sections, and the table's select-all
    // handler depends on that signal.
    setSectionsClickable(true);
    setHighlightSections(false);
    setFixedHeight(kRepositoryImagesHeaderHeight);
  }

protected:
  void paintSection(QPainter* painter, const QRect& rect, int section) const override {
    painter->save();
    painter->fillRect(rect, color(colors::kBackground));
    painter->setPen(color(colors::kBorder));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (section == RepositoryImagesModel::kSelectColumn) {
      // Read from the model at paint time, so a change of selection must emit headerDataChanged to
      // show here. An empty list gives an unchecked, faded box.
      paintRepositoryImagesCheck(*painter, rect, model_->allSelected(), model_->checksEnabled() && model_->rowCount() > 0);
    } else {
      painter->setPen(color(colors::kMuted));
      const QString title = model_->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
      const QRect text = rect.adjusted(kRepositoryImagesPadding, 0, -kRepositoryImagesPadding, 0);
      painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    }
    painter->restore();
  }

private:
  RepositoryImagesModel* model_;
};

// Paints cells entirely by itself, without the base class, so the style adds no selection or focus
// marks. Hover, busy state and spinner angle are not in the index data; whoever changes them must
// also ask for a repaint.
class RepositoryImagesDelegate final : public QStyledItemDelegate {
public:
  explicit RepositoryImagesDelegate(RepositoryImagesTable* table) : QStyledItemDelegate(table), table_(table) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    painter->save();
    // Each cell compares its row with the hovered one, which tints the whole row although the
    // pointer is over a single cell.
    painter->fillRect(cell, color(index.row() == table_->hoveredRow() ? colors::kHover : colors::kBackground));
    painter->setPen(color(colors::kBorder));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    auto* model = table_->images();
    switch (index.column()) {
      case RepositoryImagesModel::kSelectColumn:
        paintRepositoryImagesCheck(*painter, cell, index.data(Qt::CheckStateRole).toInt() == Qt::Checked,
                                   model->checksEnabled());
        break;
      case RepositoryImagesModel::kMenuColumn:
        paintMenu(*painter, cell, model->isBusy(index.row()));
        break;
      default: {
        // The model answers this role for placeholder texts only; an invalid value means the
        // normal text colour.
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(foreground.isValid() ? foreground.value<QColor>() : color(colors::kForeground));
        painter->setFont(option.font);
        const QRect text = cell.adjusted(kRepositoryImagesPadding, 0, -kRepositoryImagesPadding, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
      }
    }
    painter->restore();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {80, RepositoryImagesTable::kRowHeight};
  }

private:
  void paintMenu(QPainter& painter, const QRect& cell, bool busy) const {
    const QRectF button(cell.center().x() - 16, cell.center().y() - 16, 32, 32);
    if (!busy) {
      paintGlyph(painter, button, icons::kMoreVertical, 16, color(colors::kForeground));
      return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(colors::kMuted), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = button.adjusted(9, 9, -9, -9);
    // drawArc counts in sixteenths of a degree, and a negative start turns clockwise as the angle
    // grows: 30 degrees becomes -480. The span of 270 degrees leaves a quarter open, which makes
    // the turning visible.
    painter.drawArc(ring, -table_->spinnerAngle() * 16, 270 * 16);
  }

  RepositoryImagesTable* table_;
};

}  // namespace

// The reference serves the tooltip of the image column; the cells themselves show the bare digest.
RepositoryImagesModel::RepositoryImagesModel(QString repositoryReference, QObject* parent)
    : QAbstractTableModel(parent), reference_(std::move(repositoryReference)) {}

void RepositoryImagesModel::setImages(Images images) {
  beginResetModel();
  // A null list becomes an empty one, so images_ can be dereferenced everywhere without a test.
  images_ = images ? std::move(images) : std::make_shared<const std::vector<ProjectRepositoryImage>>();
  // The selection keeps the digests still listed: one look-up per image in
  // the few selected, rather than an index of every image.
  if (!selected_.empty()) {
    std::unordered_set<std::string> kept;
    for (const auto& image : *images_) {
      if (selected_.contains(image.digest)) kept.insert(image.digest);
    }
    // Replaced before endResetModel(), so that a view reading the model during the reset already
    // sees the reduced set. With a and b selected and a new list of b and c, b remains.
    selected_ = std::move(kept);
  }
  endResetModel();
  selectionChanged();
}

// Returns null outside the list, which covers the row -1 of an invalid index. The pointer leads
// into the shared list, so do not keep it across setImages().
const ProjectRepositoryImage* RepositoryImagesModel::imageAt(int row) const {
  return row >= 0 && row < int(images_->size()) ? &(*images_)[std::size_t(row)] : nullptr;
}

void RepositoryImagesModel::setSelected(const std::string& digest, bool selected) {
  // Unknown digests are ignored, which keeps the selection limited to listed images.
  if (std::none_of(images_->begin(), images_->end(),
                   [&digest](const ProjectRepositoryImage& image) { return image.digest == digest; })) {
    return;
  }
  // insert reports false in second when the digest was already there, and erase returns 0 when it
  // was not. Either means nothing changed, so neither a signal nor the callback follows.
  if (selected ? !selected_.insert(digest).second : selected_.erase(digest) == 0) return;
  // Goes on after the first match, so that rows sharing a digest are all repainted.
  for (int row = 0; row < int(images_->size()); ++row) {
    if ((*images_)[std::size_t(row)].digest == digest) {
      emit dataChanged(index(row, kSelectColumn), index(row, kSelectColumn), {Qt::CheckStateRole});
    }
  }
  selectionChanged();
}

void RepositoryImagesModel::setAllSelected(bool selected) {
  if (selected) {
    for (const auto& image : *images_) selected_.insert(image.digest);
  } else {
    selected_.clear();
  }
  // The guard is needed because an empty list would give rowCount() - 1 = -1 and thus invalid
  // indexes.
  if (!images_->empty()) emit dataChanged(index(0, kSelectColumn), index(rowCount() - 1, kSelectColumn), {Qt::CheckStateRole});
  selectionChanged();
}

// Digests that are not selected are passed over by erase. The whole check column is announced
// instead of looking up the affected rows.
void RepositoryImagesModel::deselect(const std::set<std::string>& digests) {
  for (const auto& digest : digests) selected_.erase(digest);
  if (!images_->empty()) emit dataChanged(index(0, kSelectColumn), index(rowCount() - 1, kSelectColumn), {Qt::CheckStateRole});
  selectionChanged();
}

// Returns copies, so the result stays usable after the list has been replaced.
std::vector<ProjectRepositoryImage> RepositoryImagesModel::selectedImages() const {
  std::vector<ProjectRepositoryImage> chosen;
  for (const auto& image : *images_) {
    if (selected_.contains(image.digest)) chosen.push_back(image);
  }
  return chosen;
}

// The selection holds listed digests only.
int RepositoryImagesModel::selectedCount() const { return int(selected_.size()); }

// all_of is true for an empty range, hence the separate test. Each image is looked up because
// comparing counts would fail on a repeated digest: rows a, a, b leave two entries in the set for
// three rows.
bool RepositoryImagesModel::allSelected() const {
  return !images_->empty() && std::all_of(images_->begin(), images_->end(), [this](const ProjectRepositoryImage& image) {
           return selected_.contains(image.digest);
         });
}

// Replaces both sets instead of adding to them, so pass everything still being deleted; two empty
// sets end the busy state. The dataChanged also makes the table check its spinner.
void RepositoryImagesModel::setBusy(std::set<std::string> digests, std::set<std::string> tags) {
  busyDigests_ = std::move(digests);
  busyTags_ = std::move(tags);
  if (!images_->empty()) emit dataChanged(index(0, kMenuColumn), index(rowCount() - 1, kMenuColumn));
}

// A row is busy through its own digest or through any of its tags: while "latest" is being
// deleted, the row carrying that tag counts as busy.
bool RepositoryImagesModel::isBusy(int row) const {
  const auto* image = imageAt(row);
  if (!image) return false;
  if (busyDigests_.contains(image->digest)) return true;
  return std::any_of(image->tags.begin(), image->tags.end(), [this](const std::string& tag) { return busyTags_.contains(tag); });
}

// Answers from the sets alone, without looking for a matching row in the list.
bool RepositoryImagesModel::hasBusyRows() const { return !busyDigests_.empty() || !busyTags_.empty(); }

// The flag alone does not block setSelected() or setAllSelected(); the table's click handlers test
// it before calling them. The header is announced as well because its box fades with the others.
void RepositoryImagesModel::setChecksEnabled(bool enabled) {
  if (checksEnabled_ == enabled) return;
  checksEnabled_ = enabled;
  if (!images_->empty()) emit dataChanged(index(0, kSelectColumn), index(rowCount() - 1, kSelectColumn));
  emit headerDataChanged(Qt::Horizontal, kSelectColumn, kSelectColumn);
}

// Call this after the sets are up to date: the header's box is derived from them, and the callback
// may read the model at once. setImages() comes here even if the selection stayed the same.
void RepositoryImagesModel::selectionChanged() {
  emit headerDataChanged(Qt::Horizontal, kSelectColumn, kSelectColumn);
  if (onSelectionChanged_) onSelectionChanged_();
}

// Rows have no children in a table, so a valid parent must report zero.
int RepositoryImagesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(images_->size());
}

int RepositoryImagesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant RepositoryImagesModel::data(const QModelIndex& index, int role) const {
  const auto* image = imageAt(index.row());
  if (!image) return {};
  const int column = index.column();
  if (role == Qt::CheckStateRole && column == kSelectColumn) return isSelected(image->digest) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) {
    // The check and menu columns have no text here; the delegate draws them itself.
    switch (column) {
      case kImageColumn: return QString::fromStdString(image->digest);
      case kTagsColumn: return image->tags.empty() ? QStringLiteral("Untagged") : repositoryImagesTags(*image);
      case kUpdatedColumn: return image->updated ? timeAgo(*image->updated) : QStringLiteral("—");
      case kSizeColumn: return formatManifestSize(image->imageSize);
      default: return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    switch (column) {
      case kImageColumn: return imageReference(reference_, image->digest);
      // An invalid value means no tooltip, so "Untagged" is not repeated as one.
      case kTagsColumn: return image->tags.empty() ? QVariant() : QVariant(repositoryImagesTags(*image));
      case kUpdatedColumn: return image->updated ? QVariant(formatImageUpdatedAtExact(*image->updated)) : QVariant();
      default: return {};
    }
  }
  if (role == Qt::ForegroundRole) {
    // The two conditions mirror those that choose "Untagged" and the dash above, and must change
    // together with them.
    const bool muted = (column == kTagsColumn && image->tags.empty()) || (column == kUpdatedColumn && !image->updated);
    if (muted) return color(colors::kMuted);
  }
  return {};
}

QVariant RepositoryImagesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kImageColumn: return QStringLiteral("Image");
    case kTagsColumn: return QStringLiteral("Tags");
    case kUpdatedColumn: return QStringLiteral("Updated");
    case kSizeColumn: return QStringLiteral("Size");
    default: return QString();
  }
}

// Neither selectable nor user-checkable: check marks change through cellClicked(), not through
// Qt's item handling.
Qt::ItemFlags RepositoryImagesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

// The parent goes to the region, which wraps the table, and not to the table itself.
RepositoryImagesTable::RepositoryImagesTable(RepositoryImagesModel* model, MenuFor menuFor, QWidget* parent)
    : model_(model), menuFor_(std::move(menuFor)) {
  region_ = new ContextMenuRegion(this, {}, nullptr, parent);
  // Decides for each press whether a menu belongs there, which is so on the menu cell of a row
  // that is not busy. The items are set before true is returned, so they match the row under the
  // pointer.
  region_->setSecondaryPressFilter([this](const QPointF& global) {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(global.toPoint()));
    if (!index.isValid() || index.column() != RepositoryImagesModel::kMenuColumn || model_->isBusy(index.row())) {
      return false;
    }
    region_->setItems(menuFor_(*model_->imageAt(index.row())));
    return true;
  });
  // The table owns the model from here on and deletes it with itself.
  model_->setParent(this);
  setModel(model_);
  // Must come before the settings and the connection made through horizontalHeader() below, since
  // they would otherwise go to the default header being replaced.
  setHorizontalHeader(new RepositoryImagesHeader(model_, this));
  setItemDelegate(new RepositoryImagesDelegate(this));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setStretchLastSection(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  // Set before the first layOutColumns(), which measures its sample texts in this font.
  QFont small = font();
  small.setPixelSize(kRepositoryImagesFontPixels);
  setFont(small);
  horizontalHeader()->setFont(small);
  setShowGrid(false);
  setWordWrap(false);
  // Without tracking, entered would not arrive while no button is pressed, and the hover tint
  // would not follow the pointer.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { cellClicked(index); });
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
    if (hovered_ == index.row()) return;
    hovered_ = index.row();
    viewport()->update();
  });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section != RepositoryImagesModel::kSelectColumn || !model_->checksEnabled() || model_->rowCount() == 0) return;
    // A partial selection becomes a full one; a second click then clears it.
    model_->setAllSelected(!model_->allSelected());
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { updateSpinner(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // After a reset the old row number may stand for another image.
    hovered_ = -1;
    updateSpinner();
  });
  // Steps of 30 degrees every 80 ms make a full turn in 12 ticks, or 960 ms. Each tick repaints
  // the menu column alone.
  spin_.setInterval(80);
  connect(&spin_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    viewport()->update(QRect(columnViewportPosition(RepositoryImagesModel::kMenuColumn), 0,
                             columnWidth(RepositoryImagesModel::kMenuColumn), viewport()->height()));
  });
  layOutColumns();
}

QRect RepositoryImagesTable::cellRect(int row, int column) const { return visualRect(model_->index(row, column)); }

void RepositoryImagesTable::openMenu(int row) {
  const auto* image = model_->imageAt(row);
  if (!image || model_->isBusy(row)) return;
  region_->setItems(menuFor_(*image));
  const QRect cell = cellRect(row, RepositoryImagesModel::kMenuColumn);
  // The painted button is 32 pixels high around the cell's centre, so 16 below the centre is its
  // lower edge.
  region_->openAt(QPointF(viewport()->mapToGlobal(QPoint(cell.center().x(), cell.center().y() + 16))));
}

void RepositoryImagesTable::cellClicked(const QModelIndex& index) {
  const auto* image = model_->imageAt(index.row());
  if (!image) return;
  if (index.column() == RepositoryImagesModel::kSelectColumn) {
    if (model_->checksEnabled()) model_->setSelected(image->digest, !model_->isSelected(image->digest));
  } else if (index.column() == RepositoryImagesModel::kMenuColumn) {
    openMenu(index.row());
  }
}

void RepositoryImagesTable::updateSpinner() {
  if (model_->hasBusyRows()) {
    // Starting a running timer would restart its interval, and frequent dataChanged signals could
    // then hold back the next tick.
    if (!spin_.isActive()) spin_.start();
  } else {
    spin_.stop();
  }
}

bool RepositoryImagesTable::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) layOutColumns();  // a scroll bar came or went
  // The entered signal is tied to items, so leaving the viewport has to clear the hover here.
  if (event->type() == QEvent::Leave && hovered_ != -1) {
    hovered_ = -1;
    viewport()->update();
  }
  return QTableView::viewportEvent(event);
}

void RepositoryImagesTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  layOutColumns();
}

void RepositoryImagesTable::layOutColumns() {
  // "Updated" and "Size" hold their longest texts whole in this font; what
  // they need beyond their widths comes out of "Image" and "Tags".
  const QFontMetrics metrics(font());
  const ImageColumnWidths base;
  const double updated = std::max(base.updated, double(metrics.horizontalAdvance(QStringLiteral("11 months ago")) +
                                                       2 * kRepositoryImagesPadding + 4));
  const double size = std::max(base.size, double(metrics.horizontalAdvance(QStringLiteral("10240.0 MiB")) +
                                                 2 * kRepositoryImagesPadding + 4));
  const double extra = updated - base.updated + size - base.size;
  const int available = viewport()->width();
  // imageColumnWidths subtracts the base widths, so the extra is taken off beforehand. If the two
  // columns need 10 and 6 more, a viewport of 600 is passed as 584, and the wider columns bring
  // the sum back to 600, unless the flexible part is at its minimum. Without a width yet, the
  // function's default applies.
  ImageColumnWidths widths =
      imageColumnWidths(available > 0 ? std::optional<double>(available - extra) : std::nullopt);
  widths.updated = updated;
  widths.size = size;
  // The order must follow the Column enum, as the index is used as the column number. Truncating
  // to int keeps the sum from exceeding the computed total.
  const double columns[] = {widths.select, widths.image, widths.tags, widths.updated, widths.size, widths.menu};
  for (int i = 0; i < RepositoryImagesModel::kColumnCount; ++i) setColumnWidth(i, int(columns[i]));
}

}  // namespace tandrel::studio
