#include "components/data_grid/in_memory/in_memory_table.h"

#include "components/ui/studio_theme.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tandrel::data_grid {

class InMemoryTable::Model final : public QAbstractTableModel {
public:
  explicit Model(QObject* parent) : QAbstractTableModel(parent) {}

  void reset(const QStringList& columns, const QList<QStringList>& rows) {
    beginResetModel();
    columns_ = columns;
    rows_ = rows;
    endResetModel();
  }

  [[nodiscard]] QString text(int row, int column) const {
    if (row < 0 || row >= rows_.size() || column < 0 || column >= columns_.size()) return {};
    const QStringList& fields = rows_[row];
    return column < fields.size() ? fields[column] : QString();
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return text(index.row(), index.column());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < columns_.size() ? columns_[section] : QVariant();
    return section + 1;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

private:
  QStringList columns_;
  QList<QStringList> rows_;
};

namespace {

// Cells with room around their text, wrapped lines, and a line under each row.
class CellDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kPaddingX = 8;
  static constexpr int kPaddingY = 6;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(option.rect, studio::color(studio::colors::kMutedSurface));
    }
    painter->setPen(studio::color(studio::colors::kBorder));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->setFont(option.font);
    painter->setPen(studio::color(studio::colors::kForeground));
    const QRect text = option.rect.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const QString content = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    // What does not fit the row's height is cut with an ellipsis on its last line.
    QString shown = content;
    if (metrics.boundingRect(text, Qt::TextWordWrap, content).height() > text.height()) {
      const int lines = std::max(1, text.height() / metrics.lineSpacing());
      shown = metrics.elidedText(content, Qt::ElideRight, text.width() * lines);
    }
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString content = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    const int column = view ? view->columnWidth(index.column()) : 0;
    if (column > 0 && view && !view->horizontalHeader()->sectionsMoved() && sizingRows_) {
      const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, column - 2 * kPaddingX), 100000),
                                             Qt::TextWordWrap, content);
      return {column, box.height() + 2 * kPaddingY + 1};
    }
    return {metrics.horizontalAdvance(content) + 2 * kPaddingX + 1, metrics.height() + 2 * kPaddingY + 1};
  }

  // Rows are sized at the columns' widths; columns by the text on one line.
  void setSizingRows(bool rows) { sizingRows_ = rows; }

private:
  bool sizingRows_ = false;
};

// Column titles in the kit's colours: a quiet surface, the foreground text
// in a heavier weight, border lines between and below.
class GridHeader final : public QHeaderView {
public:
  explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    painter->save();
    painter->fillRect(rect, studio::color(studio::colors::kCard));
    painter->setPen(studio::color(studio::colors::kBorder));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(studio::color(studio::colors::kForeground));
    const QString title = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QRect text = rect.adjusted(CellDelegate::kPaddingX, 0, -CellDelegate::kPaddingX, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    painter->restore();
  }
  QSize sectionSizeFromContents(int logicalIndex) const override {
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QString title = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    return {metrics.horizontalAdvance(title) + 2 * CellDelegate::kPaddingX + 1, std::max(metrics.height() + 12, 32)};
  }
};

}  // namespace

InMemoryTable::InMemoryTable(InMemoryTableOptions options, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  model_ = new Model(this);
  setOptions(std::move(options));
}

InMemoryTable::~InMemoryTable() = default;

void InMemoryTable::setOptions(InMemoryTableOptions options) {
  options_ = std::move(options);
  rebuild();
}

void InMemoryTable::rebuild() {
  model_->reset(options_.columns, options_.rows);
  if (options_.columns.isEmpty()) {
    delete view_;
    view_ = nullptr;
    setFixedHeight(0);
    updateGeometry();
    return;
  }
  if (!view_) {
    view_ = new QTableView(this);
    view_->setHorizontalHeader(new GridHeader(view_));
    delegate_ = new CellDelegate(view_);
    view_->setItemDelegate(static_cast<CellDelegate*>(delegate_));
    view_->setShowGrid(false);
    view_->setModel(model_);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Mid, studio::color(studio::colors::kBorder));
    palette.setColor(QPalette::Text, studio::color(studio::colors::kForeground));
    view_->setPalette(palette);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view_->setWordWrap(true);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->verticalHeader()->setHighlightSections(false);
    view_->viewport()->installEventFilter(this);
    layout()->addWidget(view_);
  }
  view_->verticalHeader()->setVisible(options_.showRowNumbers);
  fit();
  setFixedHeight(int(options_.height));
  updateGeometry();
}

void InMemoryTable::fit() {
  if (!view_) return;
  const int maxWidth = int(options_.maxColumnWidth);
  view_->horizontalHeader()->setMaximumSectionSize(maxWidth);
  auto* cells = static_cast<CellDelegate*>(delegate_);
  cells->setSizingRows(false);
  view_->resizeColumnsToContents();
  for (int column = 0; column < model_->columnCount(); ++column) {
    view_->setColumnWidth(column, std::min(view_->columnWidth(column), maxWidth));
  }
  if (!options_.autoSizeRows) return;
  cells->setSizingRows(true);
  view_->resizeRowsToContents();
  cells->setSizingRows(false);
  const int maxHeight = int(options_.maxRowHeight);
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (view_->rowHeight(row) > maxHeight) view_->setRowHeight(row, maxHeight);
  }
}

void InMemoryTable::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Sizes measured before the view was polished use other fonts.
  fit();
}

int InMemoryTable::rowCount() const { return model_->rowCount(); }

int InMemoryTable::columnCount() const { return model_->columnCount(); }

QString InMemoryTable::cellText(int row, int column) const { return model_->text(row, column); }

QTableView* InMemoryTable::view() const { return view_; }

QSize InMemoryTable::sizeHint() const {
  if (!view_) return {0, 0};
  return {QWidget::sizeHint().width(), int(options_.height)};
}

QSize InMemoryTable::minimumSizeHint() const { return view_ ? QSize(0, int(options_.height)) : QSize(0, 0); }

bool InMemoryTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && view_ && watched == view_->viewport() && options_.lockScroll) {
    // The grid does not scroll: the turn goes on to the enclosing view.
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void InMemoryTable::wheelEvent(QWheelEvent* event) {
  // A turn the grid did not use (it is at its end) reaches here on its way
  // to the enclosing view.
  if (options_.lockEnclosingScroll && !options_.lockScroll) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tandrel::data_grid
