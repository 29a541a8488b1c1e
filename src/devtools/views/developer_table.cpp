#include "devtools/views/developer_table.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

namespace tandrel::devtools {

DeveloperTableColumn fixedTextColumn(const QString& label, int width) { return {label, width, nullptr}; }
DeveloperTableColumn flexTextColumn(const QString& label) { return {label, 0, nullptr}; }
DeveloperTableColumn checkboxColumn(QWidget* checkbox) { return {QString(), 40, checkbox}; }

EllipsisText::EllipsisText(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setToolTip({});
  // Cut once the layout gives a width: measuring against the default size
  // of a label not yet laid out is work thrown away at the first resize.
  setText(oneLine());
}

QString EllipsisText::oneLine() const {
  QString line = full_;
  line.replace(u'\n', u' ');
  // A line far past any width needs no measuring of all of it.
  if (line.size() > 2000) line.truncate(2000);
  return line;
}

void EllipsisText::setFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  // A label not shown yet is cut when it shows.
  if (isVisible()) {
    elide();
  } else {
    setText(oneLine());
  }
}

QSize EllipsisText::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void EllipsisText::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void EllipsisText::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  elide();
}

void EllipsisText::elide() { setText(fontMetrics().elidedText(oneLine(), Qt::ElideRight, std::max(0, width()))); }

QLabel* ellipsisText(const QString& text) { return new EllipsisText(text); }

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

DeveloperDataTable::DeveloperDataTable(std::vector<DeveloperTableColumn> columns, QWidget* parent)
    : QScrollArea(parent), columns_(std::move(columns)), grid_(new QGridLayout) {
  setObjectName(QStringLiteral("DeveloperDataTable"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(kMargin, 0, kMargin, 0);
  grid_->setHorizontalSpacing(kColumnSpacing);
  grid_->setVerticalSpacing(0);
  outer->addLayout(grid_);
  outer->addStretch(1);
  for (int column = 0; column < int(columns_.size()); ++column) {
    const auto& spec = columns_[std::size_t(column)];
    QWidget* header = spec.header;
    if (!header) {
      auto* label = ellipsisText(spec.label);
      studio::setTextStyle(label, "muted");
      header = label;
    }
    header->setMinimumHeight(40);
    grid_->addWidget(header, 0, column, spec.header ? Qt::AlignCenter : Qt::Alignment());
    if (spec.width > 0) {
      grid_->setColumnMinimumWidth(column, spec.width);
      header->setFixedWidth(spec.width);
    }
    grid_->setColumnStretch(column, spec.width == 0 ? 1 : 0);
  }
  setWidget(content);
}

void DeveloperDataTable::addRow(const std::vector<QWidget*>& cells) {
  ++rows_;
  placeRow(rows_, cells);
}

void DeveloperDataTable::placeRow(int gridRow, const std::vector<QWidget*>& cells) {
  for (int column = 0; column < int(cells.size()) && column < int(columns_.size()); ++column) {
    QWidget* cell = cells[std::size_t(column)];
    if (!cell) continue;
    const int width = columns_[std::size_t(column)].width;
    if (width > 0) cell->setFixedWidth(width);
    cell->setMinimumHeight(48);
    grid_->addWidget(cell, gridRow, column);
  }
}

void DeveloperDataTable::dropRow(int gridRow) {
  for (int column = 0; column < int(columns_.size()); ++column) {
    auto* item = grid_->itemAtPosition(gridRow, column);
    if (!item || !item->widget()) continue;
    QWidget* cell = item->widget();
    grid_->removeWidget(cell);
    cell->hide();
    cell->deleteLater();
  }
}

void DeveloperDataTable::replaceRow(int row, const std::vector<QWidget*>& cells) {
  if (row < 0 || row >= rows_) return;
  dropRow(row + 1);
  placeRow(row + 1, cells);
}

void DeveloperDataTable::truncateRows(int count) {
  while (rows_ > std::max(0, count)) dropRow(rows_--);
}

QWidget* DeveloperDataTable::cell(int row, int column) const {
  auto* item = grid_->itemAtPosition(row + 1, column);
  return item ? item->widget() : nullptr;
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
