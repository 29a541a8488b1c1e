#include "devtools/views/developer_table.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStaticText>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tandrel::devtools {
namespace {

// A label's one line: breaks become spaces, and a line far past any width
// needs no measuring of all of it.
QString developerTableLine(const QString& text) {
  QString line = text;
  line.replace(u'\n', u' ');
  if (line.size() > 2000) line.truncate(2000);
  return line;
}

// The gap between a cell's glyph or slot and its text.
constexpr int kDeveloperCellGap = 8;

}  // namespace

DeveloperTableColumn fixedTextColumn(const QString& label, int width) { return {label, width, nullptr}; }
DeveloperTableColumn flexTextColumn(const QString& label) { return {label, 0, nullptr}; }
DeveloperTableColumn checkboxColumn(QWidget* checkbox) { return {QString(), 40, checkbox}; }

QPushButton* tableIconButtonChild(QWidget* child, std::function<void()> onPressed, const QString& tooltip) {
  auto* button = new QPushButton;
  // The new button is polished once, where it is shown; setting the style
  // properties through the theme would polish it twice more on the way.
  button->setProperty("variant", "ghost");
  button->setProperty("buttonSize", "icon-lg");
  button->setFixedSize(40, 40);
  button->setAccessibleName(tooltip);
  button->setObjectName(tooltip);
  auto* layout = new QGridLayout(button);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(child, 0, 0, Qt::AlignCenter);
  button->setEnabled(static_cast<bool>(onPressed));
  if (onPressed) QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
  studio::Tooltip::attach(button, tooltip);
  return button;
}

QPushButton* tableIconButton(char32_t icon, std::function<void()> onPressed, const QString& tooltip) {
  auto* glyph = new studio::GlyphView(icon, 18);
  // A button that cannot be pressed shows its glyph muted.
  if (!onPressed) glyph->setColor(studio::color(studio::colors::kRing));
  return tableIconButtonChild(glyph, std::move(onPressed), tooltip);
}

QCheckBox* tableCheckbox(std::function<void(bool)> onChanged, bool value) {
  auto* box = new QCheckBox;
  box->setChecked(value);
  box->setEnabled(static_cast<bool>(onChanged));
  if (onChanged) QObject::connect(box, &QCheckBox::toggled, box, [onChanged = std::move(onChanged)](bool on) { onChanged(on); });
  return box;
}

QString formatImageTimeAgo(const std::optional<Timestamp>& time) {
  return time ? studio::timeAgo(*time) : QStringLiteral("—");
}

DeveloperTableCell textCell(QString text) { return {std::move(text), 0, 0, 0}; }

DeveloperTableCell iconTextCell(char32_t icon, int size, QString text) {
  return {std::move(text), icon, size, size + kDeveloperCellGap};
}

DeveloperTableCell slotTextCell(int slot, QString text) { return {std::move(text), 0, 0, slot + kDeveloperCellGap}; }

DeveloperTableCell controlCell() { return {}; }

DeveloperDataTable::DeveloperDataTable(std::vector<DeveloperTableColumn> columns, QWidget* parent)
    : QAbstractScrollArea(parent),
      columns_(std::move(columns)),
      textLook_(new QLabel(viewport())),
      headerLook_(new QLabel(viewport())) {
  setObjectName(QStringLiteral("DeveloperDataTable"));
  setFrameShape(QFrame::NoFrame);
  // Columns that do not fit a narrow window scroll sideways rather than
  // squeeze the flexible ones to nothing and cut the controls at the right.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
  // The area shows what lies behind it, as a scroll area's does.
  viewport()->setBackgroundRole(QPalette::NoRole);
  viewport()->setAutoFillBackground(false);
  textLook_->hide();
  headerLook_->hide();
  studio::setTextStyle(headerLook_, "muted");
  for (const auto& spec : columns_) {
    CellText header;
    header.line = developerTableLine(spec.label);
    headerTexts_.push_back(std::move(header));
    if (spec.header) {
      spec.header->setParent(viewport());
      spec.header->setMinimumHeight(kHeaderHeight);
      if (spec.width > 0) spec.header->setFixedWidth(spec.width);
      spec.header->show();
    }
  }
  readLook();
  layOutColumns();
  syncScrollBar();
  followView();
}

DeveloperDataTable::~DeveloperDataTable() = default;

void DeveloperDataTable::readLook() {
  textLook_->ensurePolished();
  headerLook_->ensurePolished();
  textColor_ = textLook_->palette().color(textLook_->foregroundRole());
  headerColor_ = headerLook_->palette().color(headerLook_->foregroundRole());
  if (textLook_->font() == font_) return;
  font_ = textLook_->font();
  // Widths measured in another font.
  auto forget = [](CellText& text) {
    text.naturalWidth = -1;
    text.cutFor = -1;
    text.laidOut.reset();
  };
  for (auto& header : headerTexts_) forget(header);
  for (auto& shown : rows_) {
    for (auto& text : shown.texts) forget(text);
  }
}

int DeveloperDataTable::contentWidth(std::size_t column) {
  const QFontMetricsF metrics(font_);
  auto measure = [&](CellText& text) {
    if (text.line.isEmpty()) return 0;
    if (text.naturalWidth < 0) text.naturalWidth = metrics.horizontalAdvance(text.line);
    return int(std::ceil(text.naturalWidth));
  };
  int wanted = 0;
  if (QWidget* header = columns_[column].header) {
    wanted = std::max(header->sizeHint().width(), header->minimumSizeHint().width());
  } else {
    wanted = measure(headerTexts_[column]);
  }
  for (auto& shown : rows_) {
    if (column < shown.controlWidths.size()) wanted = std::max(wanted, shown.controlWidths[column]);
    if (column >= shown.row.cells.size()) continue;
    const auto& cell = shown.row.cells[column];
    int width = cell.iconSize;
    if (!cell.text.isEmpty()) width = std::max(width, cell.textIndent + measure(shown.texts[column]));
    wanted = std::max(wanted, width);
  }
  return wanted;
}

void DeveloperDataTable::layOutColumns() {
  // As a one-row grid with the table's margins and spacing lays them out:
  // the flexible columns share what the others leave, each at least its
  // minimum; columns wider than the view in all scroll sideways, so the
  // horizontal range is set here with them.
  std::vector<int> widths(columns_.size(), 0);
  int taken = kColumnSpacing * std::max(0, int(columns_.size()) - 1);
  int flexible = 0;
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    const int width = columns_[column].width;
    if (width == 0) {
      ++flexible;
      continue;
    }
    widths[column] = width > 0 ? width : contentWidth(column);
    taken += widths[column];
  }
  const int left = std::max(kMinimumFlexibleWidth * flexible, viewport()->width() - 2 * kMargin - taken);
  auto* bar = horizontalScrollBar();
  bar->setPageStep(viewport()->width());
  bar->setRange(0, std::max(0, 2 * kMargin + taken + left - viewport()->width()));
  int shared = 0;
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    if (columns_[column].width != 0) continue;
    const int share = left / flexible + (++shared == flexible ? left % flexible : 0);
    widths[column] = share;
  }
  std::vector<std::pair<int, int>> spans;
  int x = kMargin - bar->value();
  for (const int width : widths) {
    spans.emplace_back(x, width);
    x += width + kColumnSpacing;
  }
  if (spans == spans_) return;
  spans_ = std::move(spans);
  viewport()->update();
}

void DeveloperDataTable::syncScrollBar() {
  const int content = kHeaderHeight + kRowHeight * rowCount();
  auto* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setRange(0, std::max(0, content - viewport()->height()));
}

int DeveloperDataTable::rowTop(int row) const {
  return kHeaderHeight + kRowHeight * row - verticalScrollBar()->value();
}

QRect DeveloperDataTable::cellRect(int row, int column) const {
  if (column < 0 || std::size_t(column) >= spans_.size()) return {};
  const auto [x, width] = spans_[std::size_t(column)];
  if (row < 0) return {x, -verticalScrollBar()->value(), width, kHeaderHeight};
  return {x, rowTop(row), width, kRowHeight};
}

QString DeveloperDataTable::text(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0) return {};
  const auto& cells = rows_[std::size_t(row)].row.cells;
  return std::size_t(column) < cells.size() ? cells[std::size_t(column)].text : QString();
}

QWidget* DeveloperDataTable::control(int row, int column) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  for (const auto& control : rows_[std::size_t(row)].controls) {
    if (control.column == column) return control.widget;
  }
  return nullptr;
}

std::vector<int> DeveloperDataTable::builtRows() const {
  std::vector<int> out;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].built) out.push_back(int(row));
  }
  return out;
}

void DeveloperDataTable::setRows(std::vector<DeveloperTableRow> rows) {
  // The shown rows by key, each taken once, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  for (std::size_t i = rows_.size(); i-- > 0;) byKey[rows_[i].row.key].push_back(i);
  std::vector<ShownRow> next(rows.size());
  std::vector<bool> kept(rows_.size(), false);
  // The rows whose painting changed all over, and the cells that changed
  // in the others: a kept row repaints only those, and the controls over
  // its other cells are not painted again.
  std::vector<bool> changed(rows.size(), false);
  std::vector<std::vector<int>> changedCells(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ShownRow& shown = next[i];
    shown.texts.resize(rows[i].cells.size());
    auto found = byKey.find(rows[i].key);
    ShownRow* previous = nullptr;
    if (found != byKey.end() && !found->second.empty()) {
      const std::size_t at = found->second.back();
      found->second.pop_back();
      kept[at] = true;
      previous = &rows_[at];
      // A row that moved, or lost or gained cells, paints over all of it.
      if (at != i || rows_[at].row.cells.size() != rows[i].cells.size()) changed[i] = true;
    }
    for (std::size_t column = 0; column < rows[i].cells.size(); ++column) {
      const auto& cell = rows[i].cells[column];
      if (previous && column < previous->row.cells.size() && previous->row.cells[column] == cell) {
        shown.texts[column] = std::move(previous->texts[column]);
        continue;
      }
      shown.texts[column].line = developerTableLine(cell.text);
      if (previous && column < previous->row.cells.size()) {
        changedCells[i].push_back(int(column));
      } else {
        changed[i] = true;
      }
    }
    if (previous) shown.controlWidths = std::move(previous->controlWidths);
    if (!previous) {
      changed[i] = true;
    } else if (previous->built) {
      if (previous->row.controlState == rows[i].controlState) {
        shown.controls = std::move(previous->controls);
        shown.built = true;
      } else {
        drop(*previous);
        changed[i] = true;
      }
    }
    shown.row = std::move(rows[i]);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!kept[i]) drop(rows_[i]);
  }
  const std::size_t before = rows_.size();
  rows_ = std::move(next);
  // The columns sized by content follow the rows they now hold.
  layOutColumns();
  syncScrollBar();
  followView();
  // Only what changed in view is painted again.
  QRegion dirty;
  const QRect area = viewport()->rect();
  for (std::size_t i = 0; i < std::max(before, rows_.size()); ++i) {
    const QRect line(0, rowTop(int(i)), area.width(), kRowHeight);
    if (line.top() >= area.bottom()) break;
    if (line.bottom() < 0) continue;
    if (i >= changed.size() || changed[i] || i >= before) {
      dirty += line;
      continue;
    }
    for (const int column : changedCells[i]) dirty += cellRect(int(i), column);
  }
  if (!dirty.isEmpty()) viewport()->update(dirty);
}

void DeveloperDataTable::build(ShownRow& shown) {
  shown.built = true;
  if (!shown.row.makeControls) return;
  shown.controls = shown.row.makeControls();
  for (auto& control : shown.controls) {
    if (!control.widget) continue;
    control.widget->setParent(viewport());
    control.widget->ensurePolished();
    unshown_.push_back(control.widget);
    // A column sized by content is as wide as the widest controls it has
    // held, measured as the style sizes them; rows out of view keep theirs.
    const auto column = std::size_t(control.column);
    if (control.width > 0 || column >= columns_.size() || columns_[column].width >= 0) continue;
    if (shown.controlWidths.size() < columns_.size()) shown.controlWidths.resize(columns_.size(), 0);
    const int width = std::max(control.widget->sizeHint().width(), control.widget->minimumSizeHint().width());
    if (width > shown.controlWidths[column]) {
      shown.controlWidths[column] = width;
      columnsStale_ = true;
    }
  }
}

void DeveloperDataTable::drop(ShownRow& shown) {
  // A control may be the one whose press handler is running.
  for (auto& control : shown.controls) {
    if (!control.widget) continue;
    control.widget->hide();
    control.widget->deleteLater();
  }
  shown.controls.clear();
  shown.built = false;
}

void DeveloperDataTable::place(const DeveloperTableControl& control, int row) {
  QRect cell = cellRect(row, control.column);
  if (control.width > 0) cell.setWidth(control.width);
  // As the rows' grid placed a cell: as big as it may grow, at the cell's
  // left and in the middle of its height. The header's views keep their
  // own size in the middle of their cell.
  QWidget* widget = control.widget;
  QSize size = cell.size().boundedTo(widget->maximumSize()).expandedTo(widget->minimumSize());
  int x = cell.x();
  if (row < 0) {
    size = size.boundedTo(widget->sizeHint().expandedTo(widget->minimumSize()));
    x += (cell.width() - size.width()) / 2;
  }
  widget->setGeometry(QRect(QPoint(x, cell.y() + (cell.height() - size.height()) / 2), size));
}

int DeveloperDataTable::rowOfWidget(const QWidget* widget) const {
  if (!widget) return -1;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    for (const auto& control : rows_[row].controls) {
      if (control.widget && (control.widget == widget || control.widget->isAncestorOf(widget))) return int(row);
    }
  }
  return -1;
}

void DeveloperDataTable::followView() {
  const int count = rowCount();
  const int top = verticalScrollBar()->value();
  const int height = viewport()->height();
  // The rows in view and one past each edge, where Tab moves the focus on.
  const int first = std::max(0, (top - kHeaderHeight) / kRowHeight - 1);
  const int last = std::min(count - 1, (std::max(0, top + height - kHeaderHeight) - 1) / kRowHeight + 1);
  const int focused = rowOfWidget(QApplication::focusWidget());
  bool builtChanged = false;
  for (int row = 0; row < count; ++row) {
    ShownRow& shown = rows_[std::size_t(row)];
    const bool wanted = (row >= first && row <= last) || row == focused;
    if (wanted == shown.built) continue;
    if (wanted) {
      build(shown);
    } else {
      drop(shown);
    }
    builtChanged = true;
  }
  if (columnsStale_) {
    columnsStale_ = false;
    layOutColumns();
  }
  for (int row = 0; row < count; ++row) {
    for (const auto& control : rows_[std::size_t(row)].controls) {
      if (control.widget) place(control, row);
    }
  }
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    if (QWidget* header = columns_[column].header) place({int(column), header, 0}, -1);
  }
  // Made controls show once in place.
  for (auto& widget : unshown_) {
    if (widget) widget->show();
  }
  unshown_.clear();
  if (builtChanged) chainFocus();
}

void DeveloperDataTable::chainFocus() {
  // Rows made as they scroll into view would follow the order they were
  // made in; Tab goes through the header and then the rows in order.
  QWidget* previous = nullptr;
  auto link = [&previous](QWidget* widget) {
    if (!widget) return;
    std::vector<QWidget*> leaves;
    if (widget->focusPolicy() & Qt::TabFocus) leaves.push_back(widget);
    for (auto* child : widget->findChildren<QWidget*>()) {
      if (child->focusPolicy() & Qt::TabFocus) leaves.push_back(child);
    }
    for (auto* leaf : leaves) {
      if (previous) QWidget::setTabOrder(previous, leaf);
      previous = leaf;
    }
  };
  for (const auto& spec : columns_) link(spec.header);
  for (const auto& shown : rows_) {
    for (const auto& control : shown.controls) link(control.widget);
  }
}

void DeveloperDataTable::ensureRowVisible(int row) {
  if (row < 0 || row >= rowCount()) return;
  auto* bar = verticalScrollBar();
  const int top = kHeaderHeight + kRowHeight * row;
  if (top < bar->value()) {
    bar->setValue(top);
  } else if (top + kRowHeight > bar->value() + viewport()->height()) {
    bar->setValue(top + kRowHeight - viewport()->height());
  }
}

bool DeveloperDataTable::focusNextPrevChild(bool next) {
  const bool moved = QAbstractScrollArea::focusNextPrevChild(next);
  if (moved) ensureRowVisible(rowOfWidget(QApplication::focusWidget()));
  return moved;
}

void DeveloperDataTable::scrollContentsBy(int dx, int dy) {
  viewport()->scroll(dx, dy);
  if (dx != 0) layOutColumns();
  followView();
}

void DeveloperDataTable::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  const auto type = event->type();
  if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::PaletteChange) {
    readLook();
    layOutColumns();
    followView();
    viewport()->update();
  }
}

bool DeveloperDataTable::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize: {
      const bool handled = QAbstractScrollArea::viewportEvent(event);
      layOutColumns();
      syncScrollBar();
      followView();
      return handled;
    }
    case QEvent::Show:
      // The look of a table made before it had its place in the window.
      readLook();
      layOutColumns();
      followView();
      return QAbstractScrollArea::viewportEvent(event);
    case QEvent::Paint:
      paintRows(static_cast<QPaintEvent*>(event)->region());
      return true;
    default:
      return QAbstractScrollArea::viewportEvent(event);
  }
}

void DeveloperDataTable::paintText(QPainter& painter, CellText& text, const QRect& rect, const QColor& color) {
  if (text.line.isEmpty() || rect.width() <= 0) return;
  // Most texts fit: their width, measured once, spares the cutting.
  if (text.naturalWidth < 0) text.naturalWidth = QFontMetricsF(font_).horizontalAdvance(text.line);
  const bool cut = text.naturalWidth > rect.width();
  if (cut && text.cutFor != rect.width()) {
    text.cut = QFontMetrics(font_).elidedText(text.line, Qt::ElideRight, rect.width());
    text.cutFor = rect.width();
    if (text.laidOutCut) text.laidOut.reset();
  }
  const QString& shown = cut ? text.cut : text.line;
  // Laid out once, where drawing the text in its rectangle would lay it out
  // on every paint: a table paints a screenful of mostly unchanged cells.
  if (!text.laidOut || text.laidOutCut != cut) {
    QStaticText laidOut(shown);
    laidOut.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    laidOut.setTextOption(option);
    laidOut.prepare(painter.transform(), font_);
    text.laidOut = std::move(laidOut);
    text.laidOutCut = cut;
  }
  painter.setPen(color);
  // In the middle of the rectangle's height, as Qt::AlignVCenter places it.
  const qreal y = rect.top() + (rect.height() - text.laidOut->size().height()) / 2;
  painter.drawStaticText(QPointF(rect.left(), y), *text.laidOut);
}

void DeveloperDataTable::paintRows(const QRegion& region) {
  QPainter painter(viewport());
  painter.setFont(font_);
  const int top = verticalScrollBar()->value();
  // The region is often a few scattered cells (a spinner's slot, the rows
  // that changed): laying out the texts of the cells between them, which
  // the clip would throw away, costs most of a paint.
  const QRect area = region.boundingRect();
  if (area.top() < kHeaderHeight - top) {
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      if (columns_[column].header) continue;
      const QRect rect = cellRect(-1, int(column));
      if (region.intersects(rect)) paintText(painter, headerTexts_[column], rect, headerColor_);
    }
  }
  const int first = std::max(0, (area.top() + top - kHeaderHeight) / kRowHeight);
  const int last = std::min(rowCount() - 1, (area.bottom() + top - kHeaderHeight) / kRowHeight);
  for (int row = first; row <= last; ++row) {
    ShownRow& shown = rows_[std::size_t(row)];
    for (std::size_t column = 0; column < shown.row.cells.size() && column < spans_.size(); ++column) {
      const auto& cell = shown.row.cells[column];
      const QRect rect = cellRect(row, int(column));
      if (!region.intersects(rect)) continue;
      if (cell.icon) {
        const QRect slot(rect.x(), rect.y() + (rect.height() - cell.iconSize) / 2, cell.iconSize, cell.iconSize);
        studio::paintGlyph(painter, slot, cell.icon, cell.iconSize, textColor_);
      }
      paintText(painter, shown.texts[column], rect.adjusted(cell.textIndent, 0, 0, 0), textColor_);
    }
  }
}

void developerToast(QWidget* context, const QString& text, bool failed) {
  if (auto* host = studio::ToastHost::of(context)) {
    host->showToast({failed ? studio::ToastVariant::destructive : studio::ToastVariant::primary, text, {}});
  }
}

async::Future<bool> confirmDeveloperAction(QWidget* context, const QString& title, const QString& description,
                                           const QString& confirm) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("DeveloperConfirmation"));
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->addAction(QObject::tr("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(confirm, "destructive", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.isValid() && answer.toBool(); });
}

}  // namespace tandrel::devtools
