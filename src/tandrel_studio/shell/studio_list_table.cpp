/*
 * Shows a scrollable table that keeps row widgets just for the rows meeting the viewport.
 * setContent stores the content and sums the row heights into offsets_, relayout derives the
 * column widths and the scroll range, and layOutRows creates, moves and drops row widgets.
 * Scrolling repeats the last step, resizing the last two. The header and the rows read columns,
 * widths and hover state back from the table, so widths_ has to be current before a row is placed.
 * Pointer events travel the other way, through rowEntered, rowLeft and rowTapped.
 */
#include "tandrel_studio/shell/studio_list_table.h"

#include "async/uncaught.h"
#include "components/ui/studio_theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {

namespace {

constexpr int kCellPadding = 12;
constexpr int kSkeletonBarHeight = 14;

Qt::Alignment alignmentOf(const StudioListTableColumn& column) {
  return column.alignment.value_or(Qt::AlignLeft | Qt::AlignVCenter);
}

// The columns' left edges, rounded once so that cells and lines meet.
std::vector<int> columnEdges(const std::vector<double>& widths) {
  // n widths give n + 1 edges, from 0 to the total. The running sum is rounded, not each width:
  // 33.4, 33.4 and 33.2 give edges 33, 67 and 100, while widths rounded one by one would end at
  // 99.
  std::vector<int> edges{0};
  double x = 0;
  for (double w : widths) {
    x += w;
    edges.push_back(int(std::lround(x)));
  }
  return edges;
}

void paintDividers(QPainter& painter, const std::vector<StudioListTableColumn>& columns, const std::vector<int>& edges,
                   int height) {
  painter.setPen(QPen(color(colors::kBorder), 1));
  // The last column gets no divider, as the frame closes it. edges must come from the widths of
  // these same columns, since edges[c + 1] is read without a bounds check.
  for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
    if (!columns[c].divider) continue;
    // The line takes the last pixel of the column on its left, so the next cell starts clear of
    // it.
    const int x = edges[c + 1] - 1;
    painter.drawLine(x, 0, x, height);
  }
}

// The border drawn over the table's edges (children would cover a border
// that the table itself drew).
class TableFrame final : public QWidget {
public:
  // The frame covers the whole table, so it lets the mouse through; otherwise no row below it
  // would get hover or clicks.
  explicit TableFrame(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(colors::kBorder), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 pixel pen on pixel centres. On the bare rectangle the
    // antialiased line would blur over two pixels and be clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

}  // namespace

// The pinned header row.
class StudioListHeaderView final : public QWidget {
public:
  explicit StudioListHeaderView(StudioListTable* table) : QWidget(table), table_(table) {
    setAttribute(Qt::WA_StyledBackground, false);
  }

  // The header texts, for tests and accessibility.
  [[nodiscard]] QStringList headers() const {
    QStringList out;
    for (const auto& c : table_->content().columns) out << c.header;
    return out;
  }

protected:
  void enterEvent(QEnterEvent*) override { table_->rowEntered(0); }
  void leaveEvent(QEvent*) override { table_->rowLeft(0); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto& columns = table_->content().columns;
    const auto edges = columnEdges(table_->columnWidths());
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(color(colors::kMuted));
    const QFontMetrics metrics(font);
    for (std::size_t c = 0; c < columns.size() && c + 1 < edges.size(); ++c) {
      const QRect cell(edges[c] + kCellPadding, 0, edges[c + 1] - edges[c] - 2 * kCellPadding, height());
      // A column of 24 pixels or less has no room left between its paddings.
      if (cell.width() <= 0 || columns[c].header.isEmpty()) continue;
      const auto alignment = alignmentOf(columns[c]);
      // Just the horizontal half of the column's alignment counts here; header texts are
      // vertically centred whatever the column asks.
      painter.drawText(cell, int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                       metrics.elidedText(columns[c].header, Qt::ElideRight, cell.width()));
    }
    paintDividers(painter, columns, edges, height());
    painter.setPen(QPen(color(colors::kBorder), 1));
    painter.drawLine(0, height() - 1, width(), height() - 1);
  }

private:
  StudioListTable* table_;
};

// One data row (or skeleton row): its cell views at the columns' places,
// the row's background and lines.
class StudioListRowView final : public QWidget {
public:
  // Reads the table's columns and widths while it is being built, so relayout must have run for
  // the current content. The place() at the end still sees the widget's default size; layOutRows
  // then sets the real geometry, and the resize event places the views again. A skeleton row
  // leaves views_ and texts_ empty, so view() and text() answer none for it.
  StudioListRowView(StudioListTable* table, int row, bool skeleton)
      : QWidget(table->viewport()), table_(table), row_(row), skeleton_(skeleton) {
    const auto& columns = table->content().columns;
    if (!skeleton) {
      // Cell views are the row's own children, placed by place(): a box and
      // a layout per cell would double the widgets every scroll step makes.
      for (std::size_t c = 0; c < columns.size(); ++c) {
        QWidget* view = nullptr;
        std::optional<QString> text;
        // buildCell wins over text. If it returns null, or the guarded call assigns nothing, the
        // cell stays blank and does not fall back to text.
        if (columns[c].buildCell) {
          async::runGuarded([&] { view = columns[c].buildCell(row); }, "list cell");
        } else if (columns[c].text) {
          async::runGuarded([&] { text = columns[c].text(row); }, "list cell text");
          // An empty string, not none, keeps this a text cell for cellText even when the callback
          // gave nothing.
          if (!text) text = QString();
        }
        // The row becomes the view's parent and so deletes it along with itself. Views are
        // attached before the row is first shown, so they appear with it.
        if (view) view->setParent(this);
        // Both vectors get one entry per column, empty or not, so that a column index fits either.
        views_.push_back(view);
        texts_.push_back(std::move(text));
      }
      QStringList shown;
      for (const auto& text : texts_) {
        if (text && !text->isEmpty()) shown << *text;
      }
      // The drawn texts are no views a reader could find: the row names them.
      if (!shown.isEmpty()) setAccessibleName(shown.join(QStringLiteral(", ")));
    }
    const bool taps = !skeleton && bool(table->content().onRowTap);
    if (taps) setCursor(Qt::PointingHandCursor);
    place();
  }

  [[nodiscard]] int row() const { return row_; }
  [[nodiscard]] QWidget* view(std::size_t column) const { return column < views_.size() ? views_[column] : nullptr; }
  [[nodiscard]] std::optional<QString> text(std::size_t column) const {
    return column < texts_.size() ? texts_[column] : std::nullopt;
  }
  [[nodiscard]] int viewCount() const {
    return int(std::count_if(views_.begin(), views_.end(), [](QWidget* v) { return v != nullptr; }));
  }

  // Each view inside its cell (less the padding): as wide as it asks, or the
  // whole cell for views that take what they get, at most as high as the
  // row, aligned by its column.
  void place() {
    const auto& columns = table_->content().columns;
    const auto edges = columnEdges(table_->columnWidths());
    for (std::size_t c = 0; c < views_.size() && c + 1 < edges.size(); ++c) {
      QWidget* view = views_[c];
      if (!view) continue;
      const QRect inner(edges[c] + kCellPadding, 0, std::max(0, edges[c + 1] - edges[c] - 2 * kCellPadding), height());
      const QSize hint = view->sizeHint().expandedTo(view->minimumSizeHint()).boundedTo(view->maximumSize());
      const auto policy = view->sizePolicy().horizontalPolicy();
      // ExpandFlag covers Expanding and MinimumExpanding; Ignored has to be named because it lacks
      // that flag.
      const bool fills = policy == QSizePolicy::Ignored || (policy & QSizePolicy::ExpandFlag);
      // A view asking for 60 by 20 in a first column 200 wide and a row 48 high has 176 pixels
      // between the paddings. Centred, it lands at x = 12 + 58 = 70 and y = 14.
      const int w = fills ? inner.width() : std::min(hint.width(), inner.width());
      const int h = std::min(std::max(hint.height(), 0), inner.height());
      const auto alignment = alignmentOf(columns[c]);
      int x = inner.left();
      if (alignment & Qt::AlignHCenter) x = inner.left() + (inner.width() - w) / 2;
      // QRect::right() is the last pixel inside the rectangle, so the edge that w is measured from
      // lies one further.
      if (alignment & Qt::AlignRight) x = inner.right() + 1 - w;
      int y = (inner.height() - h) / 2;
      if (alignment & Qt::AlignTop) y = 0;
      if (alignment & Qt::AlignBottom) y = inner.height() - h;
      view->setGeometry(x, y, w, h);
    }
    update();
  }

protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* event) override {
    // A cell view whose size hint changed asks its row to place it again.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
  }
  void enterEvent(QEnterEvent*) override { table_->rowEntered(row_ + 1); }
  void leaveEvent(QEvent*) override { table_->rowLeft(row_ + 1); }
  // Accepting the left press makes Qt send the matching release to this row. Other buttons stay
  // unaccepted and pass on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go outside the row cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (!skeleton_) table_->rowTapped(row_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool hovered = table_->hoveredRow() == row_ + 1;
    painter.fillRect(rect(), color(hovered ? colors::kHover : colors::kBackground));
    const auto& columns = table_->content().columns;
    const auto edges = columnEdges(table_->columnWidths());
    if (skeleton_) {
      painter.setRenderHint(QPainter::Antialiasing);
      QColor bar = color(colors::kMuted);
      bar.setAlphaF(0.18);
      painter.setPen(Qt::NoPen);
      painter.setBrush(bar);
      for (std::size_t c = 0; c < columns.size() && c + 1 < edges.size(); ++c) {
        const QRectF inner(edges[c] + kCellPadding, 0, edges[c + 1] - edges[c] - 2 * kCellPadding, height());
        if (inner.width() <= 0) continue;
        // Row 0, column 1 of a 200 pixel column, not centred: 176 * 0.57, a bar of about 100
        // pixels.
        const double w = inner.width() * skeletonBarFraction(row_, int(c), columns[c].alignment);
        const auto alignment = alignmentOf(columns[c]);
        double x = inner.left();
        if (alignment & Qt::AlignHCenter) x = inner.center().x() - w / 2;
        if (alignment & Qt::AlignRight) x = inner.right() - w;
        const QRectF pill(x, (height() - kSkeletonBarHeight) / 2.0, w, kSkeletonBarHeight);
        painter.drawRoundedRect(pill, kSkeletonBarHeight / 2.0, kSkeletonBarHeight / 2.0);
      }
      // Lines at whole coordinates would smear over two pixel rows with antialiasing left on, so
      // it ends before the dividers.
      painter.setRenderHint(QPainter::Antialiasing, false);
    }
    paintTexts(painter, edges);
    paintDividers(painter, columns, edges, height());
    painter.setPen(QPen(color(colors::kBorder), 1));
    painter.drawLine(0, height() - 1, width(), height() - 1);
  }

private:
  // As a one-line label in the cell would show it: the row's font and text
  // colour (the style sheet's for every widget), one line high, centred in
  // the row, at the column's side.
  void paintTexts(QPainter& painter, const std::vector<int>& edges) {
    const auto& columns = table_->content().columns;
    const QFontMetrics metrics = fontMetrics();
    bool any = false;
    for (std::size_t c = 0; c < texts_.size() && c + 1 < edges.size(); ++c) {
      if (!texts_[c] || texts_[c]->isEmpty()) continue;
      const int w = std::max(0, edges[c + 1] - edges[c] - 2 * kCellPadding);
      const int h = std::min(metrics.height(), height());
      if (w <= 0) continue;
      // Font and pen are set once, at the first text that is really drawn; a row made up of views
      // skips the cost.
      if (!any) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        any = true;
      }
      const QRect box(edges[c] + kCellPadding, (height() - h) / 2, w, h);
      const auto horizontal = alignmentOf(columns[c]) & Qt::AlignHorizontal_Mask;
      painter.drawText(box, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                       metrics.elidedText(*texts_[c], Qt::ElideRight, w));
    }
  }

  StudioListTable* table_;
  int row_;
  bool skeleton_;
  std::vector<QWidget*> views_;
  std::vector<std::optional<QString>> texts_;
};

// The header and the frame are children of the table, so they stay put while rows move inside the
// viewport. The empty label sits in the viewport, where the rows would be.
StudioListTable::StudioListTable(QWidget* parent)
    : QAbstractScrollArea(parent),
      header_(new StudioListHeaderView(this)),
      empty_(new QLabel(viewport())),
      frame_(new TableFrame(this)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Leaves 1 pixel on each side for the frame and, at the top, the header's height as well: the
  // header takes y 1 to 48 and the viewport starts at 49.
  setViewportMargins(1, kHeaderHeight + 1, 1, 1);
  // Rows paint their own background; this fills the area below the last one.
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, color(colors::kBackground));
  viewport()->setPalette(palette);
  viewport()->setBackgroundRole(QPalette::Window);
  verticalScrollBar()->setSingleStep(kRowHeight);
  empty_->setProperty("role", "muted");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->hide();
  frame_->raise();
}

StudioListTable::~StudioListTable() = default;

// The order matters. shownRowCount and extentOf read content_, relayout takes the scroll range
// from offsets_, and layOutRows needs both offsets_ and widths_. Relayout may move the scroll bar
// and so lay out rows early; the rebuild at the end replaces those as well, since kept rows would
// still hold cell views of the former content.
void StudioListTable::setContent(Content content) {
  content_ = std::move(content);
  // The old index may not exist in the new content.
  hovered_.reset();
  const int n = shownRowCount();
  offsets_.assign(std::size_t(n) + 1, 0);
  // Heights 48, 60 and 48 give offsets 0, 48, 108 and 156, the last being the total height.
  for (int r = 0; r < n; ++r) offsets_[std::size_t(r) + 1] = offsets_[std::size_t(r)] + extentOf(r);
  empty_->setText(content_.emptyText);
  relayout();
  layOutRows(true);
}

int StudioListTable::shownRowCount() const { return content_.loading ? kSkeletonRows : std::max(0, content_.rowCount); }

int StudioListTable::extentOf(int row) const {
  if (content_.loading || !content_.rowExtent) return kRowHeight;
  // The default is set first, so a guarded call that assigns nothing leaves 48. Negative heights
  // are raised to 0, which keeps offsets_ from ever decreasing, as the binary searches in
  // layOutRows require.
  int extent = kRowHeight;
  async::runGuarded([&] { extent = content_.rowExtent(row); }, "list row extent");
  return std::max(0, extent);
}

int StudioListTable::rowTop(int row) const {
  // The row after the last is accepted too and gives the total height; anything outside gives 0.
  if (row < 0 || std::size_t(row) >= offsets_.size()) return 0;
  return offsets_[std::size_t(row)];
}

// The scroll bar limits the value to its range, and a change of value reaches layOutRows through
// scrollContentsBy.
void StudioListTable::scrollToRow(int row) { verticalScrollBar()->setValue(rowTop(row)); }

std::vector<int> StudioListTable::builtRows() const {
  std::vector<int> out;
  // The map is ordered by row, so the result ascends.
  for (const auto& [row, view] : rows_) out.push_back(row);
  return out;
}

int StudioListTable::cellViewCount() const {
  int count = 0;
  for (const auto& [row, view] : rows_) count += view->viewCount();
  return count;
}

QWidget* StudioListTable::cellView(int row, int column) const {
  auto it = rows_.find(row);
  // A negative column turns into a huge size_t, which view() answers with null.
  return it == rows_.end() ? nullptr : it->second->view(std::size_t(column));
}

std::optional<QString> StudioListTable::cellText(int row, int column) const {
  auto it = rows_.find(row);
  return it == rows_.end() || column < 0 ? std::nullopt : it->second->text(std::size_t(column));
}

QWidget* StudioListTable::rowView(int row) const {
  auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : it->second;
}

// Derives everything that depends on the viewport's size or the content, except the row widgets,
// so callers follow it with layOutRows. It reads offsets_ and must run after they are filled.
void StudioListTable::relayout() {
  std::vector<StudioListColumnSizing> sizing;
  sizing.reserve(content_.columns.size());
  // A column with an empty header text counts as headerless, so leftover width passes it by while
  // another column has a header.
  for (const auto& c : content_.columns) sizing.push_back({!c.header.isEmpty(), c.width});
  widths_ = studioListColumnWidths(sizing, {double(viewport()->width())});
  // This is in the table's coordinates, which the header shares. Taking left and width from it
  // keeps the header's columns over those of the rows when a scroll bar narrows the viewport.
  const QRect box = viewport()->geometry();
  header_->setGeometry(box.left(), 1, box.width(), kHeaderHeight);
  frame_->setGeometry(rect());
  frame_->raise();
  empty_->setGeometry(viewport()->rect().adjusted(24, 0, -24, 0));
  empty_->setVisible(!content_.loading && content_.rowCount == 0);
  const int total = offsets_.empty() ? 0 : offsets_.back();
  verticalScrollBar()->setPageStep(viewport()->height());
  // Content 1000 high in a viewport of 400 scrolls from 0 to 600. The new range can show or hide
  // the scroll bar; the viewport then changes width, and viewportEvent runs the layout again.
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  header_->update();
}

void StudioListTable::clearRows() {
  for (auto& [row, view] : rows_) {
    // deleteLater waits for the event loop, so a row is not destroyed while one of its own
    // handlers is still on the stack. Hiding it takes effect at once, so that it does not linger
    // over its successor.
    view->hide();
    view->deleteLater();
  }
  rows_.clear();
}

// Brings rows_ in line with the scroll position: rows out of view go, rows still in view are moved
// and keep their widgets, and new ones are built. With rebuild set, none is kept.
void StudioListTable::layOutRows(bool rebuild) {
  if (rebuild) clearRows();
  const int n = shownRowCount();
  const int top = verticalScrollBar()->value();
  const int height = viewport()->height();
  int first = 0;
  // last below first stands for an empty range: the loops below then drop every row and build
  // none.
  int last = -1;
  if (n > 0 && height > 0) {
    const auto begin = offsets_.begin();
    // The first row starting below top follows the one that contains it, hence the step back. For
    // rows of 48, top 100 and height 200: the first row starting after 100 is row 3 at 144, so
    // first is 2. The first starting at 300 or later is row 7 at 336, so last is 6. A row that
    // starts exactly at the bottom edge is left out.
    first = int(std::upper_bound(begin, begin + n, top) - begin) - 1;
    first = std::max(0, first);
    last = int(std::lower_bound(begin, begin + n, top + height) - begin) - 1;
  }
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (it->first < first || it->first > last) {
      it->second->hide();
      it->second->deleteLater();
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  const int width = viewport()->width();
  for (int r = first; r <= last; ++r) {
    // Indexing adds a null entry for a row that is not built yet; view is a reference into the
    // map, so the assignment below stores the new widget there.
    auto& view = rows_[r];
    const bool created = !view;
    if (created) view = new StudioListRowView(this, r, content_.loading);
    // The top comes from offsets_ but the height asks rowExtent again. The callback must keep
    // giving the same answer for a row until the next setContent, or rows would overlap or leave
    // gaps.
    view->setGeometry(0, offsets_[std::size_t(r)] - top, width, extentOf(r));
    // A kept row whose size did not change gets no resize event, yet the column widths may have
    // changed. A new row is shown only once it has its geometry.
    if (!created) view->place();
    if (created) view->show();
  }
}

void StudioListTable::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
  layOutRows(false);
}

// The distances are not needed, since layOutRows computes positions from the scroll bar's value.
void StudioListTable::scrollContentsBy(int, int) { layOutRows(false); }

bool StudioListTable::viewportEvent(QEvent* event) {
  // The viewport can change size while the table does not, as when the scroll bar comes or goes,
  // so columns and rows are fitted here too.
  if (event->type() == QEvent::Resize) {
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    relayout();
    layOutRows(false);
    return handled;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void StudioListTable::rowEntered(int tableRow) {
  if (hovered_ == tableRow) return;
  const auto previous = hovered_;
  hovered_ = tableRow;
  // Both the row left behind and the one entered need a repaint, as each picks its background by
  // comparing itself with hovered_. Index 0 is the header, which has no hover colour; data rows
  // are shifted by one.
  if (previous && *previous > 0) {
    if (auto* view = rowView(*previous - 1)) view->update();
  }
  if (tableRow > 0) {
    if (auto* view = rowView(tableRow - 1)) view->update();
  }
}

void StudioListTable::rowLeft(int tableRow) {
  // A leave reported after another row was entered must not clear that row's hover.
  if (hovered_ != tableRow) return;
  hovered_.reset();
  if (tableRow > 0) {
    if (auto* view = rowView(tableRow - 1)) view->update();
  }
}

void StudioListTable::rowTapped(int dataRow) {
  if (content_.loading || !content_.onRowTap) return;
  if (dataRow < 0 || dataRow >= content_.rowCount) return;
  async::runGuarded([&] { content_.onRowTap(dataRow); }, "list row tap");
}

}  // namespace tandrel::studio
