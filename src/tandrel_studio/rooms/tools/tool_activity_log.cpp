#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/studio_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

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

// Heights are kept per row: entries never change, and the list lays out
// every row again whenever one is added, so measuring wrapped text each time
// would make an append cost grow with the log. The cache holds for one
// width; a new width measures again.
class ActivityEntryDelegate final : public QStyledItemDelegate {
public:
  explicit ActivityEntryDelegate(ToolActivityView* view) : QStyledItemDelegate(view), view_(view) {
    connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { heights_.clear(); });
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, [this] { heights_.clear(); });
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kActivityGap - 0.5);
    QPainterPath frame;
    frame.addRoundedRect(box, 6, 6);
    painter->fillPath(frame, color(colors::kCard));
    painter->setPen(color(colors::kBorder));
    painter->drawPath(frame);
    const QFont label = activityLabelFont(option.font);
    const QRect inner = box.toRect().adjusted(kActivityPadding, kActivityPadding, -kActivityPadding, -kActivityPadding);
    painter->setFont(label);
    painter->setPen(color(colors::kMuted));
    const int labelHeight = QFontMetrics(label).height();
    painter->drawText(QRect(inner.left(), inner.top(), inner.width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(ToolActivityModel::kLabelRole).toString());
    // The hovered entry's text is the selectable text laid over it.
    if (view_->selectableTextRow() != index.row()) {
      painter->setFont(activityTextFont());
      painter->setPen(color(colors::kForeground));
      painter->drawText(activityTextRect(option.rect, option.font), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                        index.data(Qt::DisplayRole).toString());
    }
    painter->restore();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = std::max(40, view_->viewport()->width());
    if (width != heightsWidth_) {
      heights_.clear();
      heightsWidth_ = width;
    }
    const auto row = std::size_t(index.row());
    if (row >= heights_.size()) heights_.resize(row + 1, 0);
    int& height = heights_[row];
    if (height == 0) {
      const QFontMetrics text(activityTextFont());
      const QRect bounds =
          text.boundingRect(QRect(0, 0, width - 2 * kActivityPadding, 1 << 20), Qt::AlignLeft | Qt::TextWrapAnywhere,
                            index.data(Qt::DisplayRole).toString());
      const int labelHeight = QFontMetrics(activityLabelFont(option.font)).height();
      height = 2 * kActivityPadding + labelHeight + kActivityLabelGap + std::max(bounds.height(), text.height()) +
               kActivityGap;
    }
    return {width, height};
  }

private:
  ToolActivityView* view_;
  mutable std::vector<int> heights_;
  mutable int heightsWidth_ = 0;
};

}  // namespace

QString activityLabel(_ToolActivityKind kind) {
  switch (kind) {
    case _ToolActivityKind::input:
      return QStringLiteral("Input");
    case _ToolActivityKind::output:
      return QStringLiteral("Output");
    case _ToolActivityKind::system:
      return QStringLiteral("System");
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
    : QListView(parent), reverseFeed_(reverseFeed) {
  setObjectName("toolActivityLog");
  setModel(model);
  setItemDelegate(new ActivityEntryDelegate(this));
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(false);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet("QListView { background: transparent; }");
  setMouseTracking(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) { showSelectableText(index, true); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { showSelectableText({}, false); });
  if (reverseFeed) {
    // Follows the newest entry unless the user scrolled up to read.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
      follow_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4;
    });
    // One scroll per turn of the event loop, however many entries came.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
      if (!follow_ || scrollPending_) return;
      scrollPending_ = true;
      QTimer::singleShot(0, this, [this] {
        scrollPending_ = false;
        scrollToBottom();
      });
    });
  }
}

QPlainTextEdit* ToolActivityView::selectableText(int row) const {
  return text_ && textIndex_.isValid() && textIndex_.row() == row ? text_.data() : nullptr;
}

int ToolActivityView::selectableTextRow() const { return text_ && textIndex_.isValid() ? textIndex_.row() : -1; }

// The selectable text is a child of the viewport that the list does not
// know of: an item editor would make the list lay out every row again on
// each append.
void ToolActivityView::showSelectableText(const QModelIndex& index, bool keepSelection) {
  if (index == textIndex_ && text_) return;
  if (keepSelection && text_ && text_->textCursor().hasSelection()) return;
  if (textIndex_.isValid()) viewport()->update(visualRect(textIndex_));
  textIndex_ = index;
  if (!index.isValid()) {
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
  text_->setPlainText(index.data(Qt::DisplayRole).toString());
  placeSelectableText();
  text_->show();
  viewport()->update(visualRect(index));
}

void ToolActivityView::placeSelectableText() {
  if (!text_ || !textIndex_.isValid()) return;
  text_->setGeometry(activityTextRect(visualRect(textIndex_), font()));
}

void ToolActivityView::updateGeometries() {
  QListView::updateGeometries();
  placeSelectableText();
}

void ToolActivityView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  placeSelectableText();
}

void ToolActivityView::mousePressEvent(QMouseEvent* event) {
  // A press outside the text that holds a selection lets it go.
  showSelectableText(indexAt(event->position().toPoint()), false);
  QListView::mousePressEvent(event);
}

}  // namespace tandrel::studio
