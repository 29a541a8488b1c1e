#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/studio_theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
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

class ActivityEntryDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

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
                      index.data(Qt::DisplayRole + 100).toString());
    painter->setFont(activityTextFont());
    painter->setPen(color(colors::kForeground));
    painter->drawText(inner.adjusted(0, labelHeight + kActivityLabelGap, 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = std::max(40, option.rect.width() > 0 ? option.rect.width() : 400);
    const QFontMetrics text(activityTextFont());
    const QRect bounds = text.boundingRect(QRect(0, 0, width - 2 * kActivityPadding, 1 << 20),
                                           Qt::AlignLeft | Qt::TextWrapAnywhere, index.data(Qt::DisplayRole).toString());
    const int labelHeight = QFontMetrics(activityLabelFont(option.font)).height();
    return {width, 2 * kActivityPadding + labelHeight + kActivityLabelGap + std::max(bounds.height(), text.height()) +
                       kActivityGap};
  }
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
  if (role == Qt::DisplayRole + 100) return activityLabel(entry.kind);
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

}  // namespace tandrel::studio
