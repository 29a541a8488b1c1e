#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/studio_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr int kActivityPadding = 10;
constexpr int kActivityGap = 8;
constexpr int kActivityLabelGap = 4;

QFont activityTextFont() {
  QFont font(kCodeEditorFontFamily);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  return font;
}

QFont activityLabelFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The text box of an entry inside its frame, for painting and for the
// selectable text laid over the hovered entry.
QRect activityTextRect(const QRect& itemRect, const QFont& base) {
  const QRect box = itemRect.adjusted(0, 0, 0, -kActivityGap);
  const QRect inner = box.adjusted(kActivityPadding, kActivityPadding, -kActivityPadding, -kActivityPadding);
  return inner.adjusted(0, QFontMetrics(activityLabelFont(base)).height() + kActivityLabelGap, 0, 0);
}

int activityEntryHeight(const QString& text, int width, const QFont& base) {
  const QFontMetrics metrics(activityTextFont());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, width - 2 * kActivityPadding, 1 << 20),
                                            Qt::AlignLeft | Qt::TextWrapAnywhere, text);
  const int labelHeight = QFontMetrics(activityLabelFont(base)).height();
  return 2 * kActivityPadding + labelHeight + kActivityLabelGap + std::max(bounds.height(), metrics.height()) +
         kActivityGap;
}

// The frame, its label, and its text unless the selectable text lies over it.
void paintActivityEntry(QPainter& painter, const QRect& itemRect, const QFont& base, const QString& label,
                        const QString* text) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(itemRect).adjusted(0.5, 0.5, -0.5, -kActivityGap - 0.5);
  QPainterPath frame;
  frame.addRoundedRect(box, 6, 6);
  painter.fillPath(frame, color(colors::kCard));
  painter.setPen(color(colors::kBorder));
  painter.drawPath(frame);
  const QFont labelFont = activityLabelFont(base);
  const QRect inner = box.toRect().adjusted(kActivityPadding, kActivityPadding, -kActivityPadding, -kActivityPadding);
  painter.setFont(labelFont);
  painter.setPen(color(colors::kMuted));
  const int labelHeight = QFontMetrics(labelFont).height();
  painter.drawText(QRect(inner.left(), inner.top(), inner.width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   label);
  if (text) {
    painter.setFont(activityTextFont());
    painter.setPen(color(colors::kForeground));
    painter.drawText(activityTextRect(itemRect, base), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, *text);
  }
  painter.restore();
}

}  // namespace

QString activityLabel(_ToolActivityKind kind) {
  switch (kind) {
    case _ToolActivityKind::input: return QStringLiteral("Input");
    case _ToolActivityKind::output: return QStringLiteral("Output");
    case _ToolActivityKind::system: return QStringLiteral("System");
  }
  return {};
}

void ToolActivityModel::appendEntry(const QString& text, _ToolActivityKind kind) {
  const int row = int(entries_.size());
  beginInsertRows({}, row, row);
  entries_.push_back({kind, text});
  endInsertRows();
}

void ToolActivityModel::clear() {
  if (entries_.empty()) return;
  beginResetModel();
  entries_.clear();
  endResetModel();
}

int ToolActivityModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant ToolActivityModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(entries_.size())) return {};
  const auto& entry = entries_[std::size_t(index.row())];
  if (role == Qt::DisplayRole) return entry.text;
  if (role == kLabelRole) return activityLabel(entry.kind);
  if (role == kKindRole) return int(entry.kind);
  return {};
}

ToolActivityView::ToolActivityView(ToolActivityModel* model, bool reverseFeed, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(model),
      reverseFeed_(reverseFeed) {
  setObjectName("toolActivityLog");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet("#toolActivityLog { background: transparent; }");
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(20);
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    showSelectableText(-1, false);
    tops_.assign(1, 0);
    updateScrollRange();
    viewport()->update();
  });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { appendRows(first, last); });
  appendRows(0, model->rowCount() - 1);
}

QRect ToolActivityView::entryRect(int row) const {
  if (row < 0 || row + 1 >= int(tops_.size())) return {};
  const int offset = verticalScrollBar()->value();
  return {0, tops_[std::size_t(row)] - offset, viewport()->width(),
          tops_[std::size_t(row) + 1] - tops_[std::size_t(row)]};
}

int ToolActivityView::rowAt(QPoint point) const {
  if (!viewport()->rect().contains(point)) return -1;
  const int y = point.y() + verticalScrollBar()->value();
  const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  if (after == tops_.begin() || after == tops_.end()) return -1;
  return int(after - tops_.begin()) - 1;
}

int ToolActivityView::measure(int row) const {
  return activityEntryHeight(model_->entries()[std::size_t(row)].text, std::max(40, viewport()->width()), font());
}

void ToolActivityView::appendRows(int first, int last) {
  if (last < first) return;
  // Rows only come at the end; anything else is read again whole.
  if (first != int(tops_.size()) - 1) {
    measureAll();
    return;
  }
  // Follows the newest entry unless the user scrolled up to read.
  const bool follow = reverseFeed_ && isAtEnd();
  for (int row = first; row <= last; ++row) tops_.push_back(tops_.back() + measure(row));
  updateScrollRange();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  const QRect added(0, tops_[std::size_t(first)] - verticalScrollBar()->value(), viewport()->width(),
                    tops_.back() - tops_[std::size_t(first)]);
  if (added.intersects(viewport()->rect())) viewport()->update(added);
}

void ToolActivityView::measureAll() {
  measuredWidth_ = viewport()->width();
  const int rows = model_->rowCount();
  tops_.assign(1, 0);
  tops_.reserve(std::size_t(rows) + 1);
  for (int row = 0; row < rows; ++row) tops_.push_back(tops_.back() + measure(row));
  updateScrollRange();
  viewport()->update();
}

void ToolActivityView::updateScrollRange() {
  auto* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setRange(0, std::max(0, tops_.back() - viewport()->height()));
}

bool ToolActivityView::isAtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4; }

void ToolActivityView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect dirty = event->rect();
  const int offset = verticalScrollBar()->value();
  const auto firstAfter = std::upper_bound(tops_.begin(), tops_.end(), dirty.top() + offset);
  int row = firstAfter == tops_.begin() ? 0 : int(firstAfter - tops_.begin()) - 1;
  const auto& entries = model_->entries();
  for (; row + 1 < int(tops_.size()) && tops_[std::size_t(row)] - offset <= dirty.bottom(); ++row) {
    const auto& entry = entries[std::size_t(row)];
    paintActivityEntry(painter, entryRect(row), font(), activityLabel(entry.kind),
                       selectableTextRow() == row ? nullptr : &entry.text);
  }
}

void ToolActivityView::resizeEvent(QResizeEvent* event) {
  const bool atEnd = reverseFeed_ && isAtEnd();
  QAbstractScrollArea::resizeEvent(event);
  if (viewport()->width() != measuredWidth_) {
    measureAll();
  } else {
    updateScrollRange();
  }
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  placeSelectableText();
}

void ToolActivityView::scrollContentsBy(int, int) {
  viewport()->update();
  placeSelectableText();
}

QPlainTextEdit* ToolActivityView::selectableText(int row) const {
  return text_ && textRow_ >= 0 && textRow_ == row ? text_.data() : nullptr;
}

int ToolActivityView::selectableTextRow() const { return text_ ? textRow_ : -1; }

// The selectable text is a child of the viewport laid over one entry.
void ToolActivityView::showSelectableText(int row, bool keepSelection) {
  if (row == textRow_ && text_) return;
  if (keepSelection && text_ && text_->textCursor().hasSelection()) return;
  if (textRow_ >= 0) viewport()->update(entryRect(textRow_));
  textRow_ = row;
  if (row < 0) {
    if (text_) text_->hide();
    return;
  }
  if (!text_) {
    text_ = new QPlainTextEdit(viewport());
    text_->setObjectName("toolActivityText");
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setWordWrapMode(QTextOption::WrapAnywhere);
    text_->setFont(activityTextFont());
    text_->document()->setDocumentMargin(0);
    // The kit's style sheet gives text fields its own face and size.
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; padding: 0;"
                                        " font-family: \"%3\"; font-size: 13px; }")
                             .arg(colors::kCard, colors::kForeground, kCodeEditorFontFamily));
  }
  text_->setPlainText(model_->entries()[std::size_t(row)].text);
  placeSelectableText();
  text_->show();
  viewport()->update(entryRect(row));
}

void ToolActivityView::placeSelectableText() {
  if (!text_ || textRow_ < 0) return;
  text_->setGeometry(activityTextRect(entryRect(textRow_), font()));
}

void ToolActivityView::mouseMoveEvent(QMouseEvent* event) {
  if (const int row = rowAt(event->position().toPoint()); row >= 0) showSelectableText(row, true);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void ToolActivityView::mousePressEvent(QMouseEvent* event) {
  // A press outside the text that holds a selection lets it go.
  showSelectableText(rowAt(event->position().toPoint()), false);
  QAbstractScrollArea::mousePressEvent(event);
}

}  // namespace tandrel::studio
