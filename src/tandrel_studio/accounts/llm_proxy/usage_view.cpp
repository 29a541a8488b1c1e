/*
 * Shows LLM usage as a graph over a sortable table, with a toolbar for search, period and sharing.
 * Search text, sort order, highlighted row and period live in state_; a new search or sort is
 * written there and refresh() rebuilds body_ from loaded_, after which graph, table and share menu
 * are drawn from body_. Hovering a row takes a shorter path that recolours cells and updates the
 * graph's highlighted points without a rebuild. A newly chosen period is handed to the owner
 * through actions_ and is not applied here. Table row n has to stay displayed[n], since hovering
 * looks rows up by index.
 */
#include "tandrel_studio/accounts/llm_proxy/usage_view.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/shell/usage_graph.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Lucide glyphs of the kit's icon font: calendar-clock and upload.
constexpr char32_t kUsageCalendarGlyph = 58116;
constexpr char32_t kUsageShareGlyph = 57758;
// Gaps in pixels: between picker and share button on the wide toolbar, between items and then
// between lines when the toolbar wraps, and above and below the graph.
constexpr int kUsageToolbarGap = 8;
constexpr int kUsageWrapSpacingX = 16;
constexpr int kUsageWrapSpacingY = 12;
constexpr int kUsageBodyGap = 20;

// The order of day, month and year is fixed, while the month names follow the default locale; in
// English a period reads "Dec 1, 2026 - Dec 31, 2026".
QString usagePeriodText(const UsagePeriod& period) {
  const QLocale locale;
  const QString format = QStringLiteral("MMM d, yyyy");
  return locale.toString(period.firstDay, format) + QStringLiteral(" - ") + locale.toString(period.lastDay, format);
}

// What a toolbar item takes: its hint, at least its fixed or minimum size.
QSize usageItemSize(const QWidget* item) { return item->sizeHint().expandedTo(item->minimumSize()); }

QWidget* usageCalendarColumn(const QString& caption, QCalendarWidget* calendar) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(caption);
  label->setProperty("role", "muted");
  column->addWidget(label);
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  column->addWidget(calendar);
  return box;
}

}  // namespace

// The button's text is read from period_, because the parameter has been moved into it. Without a
// period the button says "This Month" and period_ stays empty until dates are applied.
UsageDateRangePicker::UsageDateRangePicker(std::optional<UsagePeriod> period, OnChosen onChosen, QWidget* parent)
    : QWidget(parent), period_(std::move(period)), onChosen_(std::move(onChosen)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  button_ = new QPushButton(glyphIcon(kUsageCalendarGlyph), period_ ? usagePeriodText(*period_) : QStringLiteral("This Month"),
                            this);
  button_->setObjectName(QStringLiteral("UsagePeriodButton"));
  setButtonVariant(button_, "outline");
  button_->setMinimumHeight(40);
  button_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] { open(); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes the two days in either order: March 9 and March 2 become March 2 to March 9. A missing or
// invalid day leaves period, button and owner untouched. The callback comes last, when the picker
// already shows the new period, and runs even if the period is the same as before.
void UsageDateRangePicker::choose(std::optional<QDate> first, std::optional<QDate> last) {
  if (!first || !last || !first->isValid() || !last->isValid()) return;
  if (*last < *first) std::swap(*first, *last);
  period_ = UsagePeriod{*first, *last};
  button_->setText(usagePeriodText(*period_));
  if (onChosen_) onChosen_(*first, *last);
}

void UsageDateRangePicker::open() {
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("UsagePeriodDialog"));
  dialog->setTitle(QStringLiteral("Choose a period"));
  dialog->setDescription(QStringLiteral("Usage from the start of the first day to the end of the last."));
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto* from = new QCalendarWidget;
  from->setObjectName(QStringLiteral("UsagePeriodStart"));
  auto* to = new QCalendarWidget;
  to->setObjectName(QStringLiteral("UsagePeriodEnd"));
  const QDate today = QDate::currentDate();
  // With no period chosen yet the calendars start on the current month. This is a preselection and
  // leaves period_ empty if the dialog is cancelled.
  const UsagePeriod shown = period_.value_or(UsagePeriod::thisMonth(today));
  from->setSelectedDate(shown.firstDay);
  to->setSelectedDate(shown.lastDay);
  row->addWidget(usageCalendarColumn(QStringLiteral("From"), from));
  row->addWidget(usageCalendarColumn(QStringLiteral("To"), to));
  dialog->setBody(body);
  dialog->setExtent(640);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  QPointer<UsageDateRangePicker> self(this);
  dialog->addAction(QStringLiteral("Apply"), "primary", [dialog, from, to, self] {
    // Both dates are copied before finish(), as the calendars belong to the dialog that it closes.
    // The picker may have gone in the meantime, hence the check of self.
    const QDate first = from->selectedDate();
    const QDate last = to->selectedDate();
    dialog->finish(true);
    if (self) self->choose(first, last);
  });
  dialog->open().ignore();
}

// The items become children but sit in no QLayout; place() sets their geometry. The fixed vertical
// policy makes the surrounding layout take the height from sizeHint(), which depends on the
// current width.
UsageToolbar::UsageToolbar(std::vector<QWidget*> items, QWidget* parent) : QWidget(parent), items_(std::move(items)) {
  for (auto* item : items_) item->setParent(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Measures and arranges with the same arithmetic: with apply false it returns the height the width
// needs, with apply true it also moves the items. Keeping both in one place stops the reported
// height from drifting away from the real arrangement.
int UsageToolbar::place(int width, bool apply) const {
  // The wide form relies on the order search, picker, share. Another number of items falls through
  // to the wrapping form at whatever width.
  if (width >= kWideLayout && items_.size() == 3) {
    // Search at the start, the picker and the share button at the end.
    int height = 0;
    for (auto* item : items_) height = std::max(height, usageItemSize(item).height());
    if (apply) {
      const QSize search = usageItemSize(items_[0]);
      const QSize picker = usageItemSize(items_[1]);
      const QSize share = usageItemSize(items_[2]);
      // With a width of 1000, a share button of 40 and a picker of 180, the share button starts at
      // 960 and the picker at 960 - 8 - 180 = 772. Items lower than the tallest are centred
      // vertically.
      items_[0]->setGeometry(0, (height - search.height()) / 2, search.width(), search.height());
      items_[2]->setGeometry(width - share.width(), (height - share.height()) / 2, share.width(), share.height());
      items_[1]->setGeometry(width - share.width() - kUsageToolbarGap - picker.width(), (height - picker.height()) / 2,
                             picker.width(), picker.height());
    }
    return height;
  }
  // Lines of items, each item centred in its line.
  int y = 0;
  std::size_t index = 0;
  while (index < items_.size()) {
    int x = 0;
    int lineHeight = 0;
    std::size_t end = index;
    while (end < items_.size()) {
      const int w = usageItemSize(items_[end]).width();
      // The first item of a line is taken even if it is too wide, otherwise the outer loop would
      // not advance. With a width of 500 and items of 260, 180 and 40, the first two take 260 + 16
      // + 180 = 456; the third would reach 512 and starts a new line.
      if (end > index && x + kUsageWrapSpacingX + w > width) break;
      x += (end > index ? kUsageWrapSpacingX : 0) + w;
      lineHeight = std::max(lineHeight, usageItemSize(items_[end]).height());
      ++end;
    }
    if (apply) {
      int at = 0;
      for (std::size_t i = index; i < end; ++i) {
        const QSize size = usageItemSize(items_[i]);
        // An item wider than the toolbar is narrowed to its width. Such an item has its line to
        // itself, so the position computed after it is not used.
        items_[i]->setGeometry(at, y + (lineHeight - size.height()) / 2, std::min(size.width(), width), size.height());
        at += size.width() + kUsageWrapSpacingX;
      }
    }
    // The line gap is added between lines and not after the last: two lines of 40 give 40 + 12 +
    // 40 = 92. Without items the height is 0.
    y += lineHeight + (end < items_.size() ? kUsageWrapSpacingY : 0);
    index = end;
  }
  return y;
}

int UsageToolbar::heightForWidth(int width) const { return place(width, false); }

// The height the current width needs (one line before the first layout).
QSize UsageToolbar::sizeHint() const { return {kWideLayout, place(width() > 0 ? width() : kWideLayout, false)}; }

// A minimum width of 0 lets the window shrink past the items, which then wrap. The height still
// follows the current width, with 0 counted as 1.
QSize UsageToolbar::minimumSizeHint() const { return {0, place(std::max(width(), 1), false)}; }

// Arranges the items first, then compares the height they need with the height given. Once the
// layout has granted that height the two agree and no further request is made, so this does not go
// round in circles.
void UsageToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int height = place(width(), true);
  // The column asks again for the height the new width needs.
  if (height != this->height()) updateGeometry();
}

// Creates the widgets first and calls refresh() at the end, since that writes to graph, table,
// table stack and share menu. The count of uncosted records is used here alone, so the note does
// not change with the search.
LlmProxyUsageView::LlmProxyUsageView(LlmProxyUsageState& state, std::vector<LlmProxyUsageRow> loaded, int uncosted,
                                     Actions actions, QWidget* parent)
    : QWidget(parent), state_(state), loaded_(std::move(loaded)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("LlmProxyUsageView"));
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("UsageSearch"));
  search_->setPlaceholderText(QStringLiteral("Search..."));
  search_->setClearButtonEnabled(true);
  search_->setFixedSize(260, 40);
  // The text is set before the signal is connected. The other way round, a remembered search would
  // call setSearch() while graph and table do not exist yet.
  search_->setText(state_.search);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text); });

  // The choice just goes out to the owner; the view neither writes state_.period nor filters its
  // rows by the new dates.
  picker_ = new UsageDateRangePicker(state_.period, [this](QDate first, QDate last) {
    if (actions_.choosePeriod) actions_.choosePeriod(first, last);
  });

  share_ = new ShadMenuButton(
      [this](QWidget* parent, PopoverController& controller) -> QWidget* {
        auto* button = new QPushButton(glyphIcon(kUsageShareGlyph), QString(), parent);
        button->setObjectName(QStringLiteral("UsageShareButton"));
        setButtonVariant(button, "outline");
        button->setFixedSize(40, 40);
        button->setToolTip(QStringLiteral("Share"));
        button->setAccessibleName(QStringLiteral("Share"));
        button->setCursor(Qt::PointingHandCursor);
        // The controller is held by reference, so its token is tested before the click uses it.
        connect(button, &QPushButton::clicked, button, [&controller, alive = controller.aliveToken()] {
          if (!alive.expired()) controller.open();
        });
        // Kept so that updateShare() can enable or disable the button; until this builder has run
        // there is no button to change. The menu starts without entries and gets them from
        // updateShare().
        shareButton_ = button;
        return button;
      },
      {});

  // The order is a contract with UsageToolbar::place(), which puts the first item at the start and
  // the last at the far end.
  toolbar_ = new UsageToolbar({search_, picker_, share_});

  graph_ = new UsageGraph({}, QStringLiteral("Total Spend"), [](double value) { return formatUsageAmount(value); });
  graph_->setFixedHeight(UsageGraph::kHeight);

  // A column's index is also its index in kLlmProxyUsageColumns; titles, cells, widths and sorting
  // by header click rely on that.
  table_ = new QTableWidget(0, int(std::size(kLlmProxyUsageColumns)));
  table_->setObjectName(QStringLiteral("UsageTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->verticalHeader()->hide();
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid %1; border-radius: 8px; background: transparent; }"
                                       "QHeaderView::section { background: %2; color: %3; border: none;"
                                       " border-bottom: 1px solid %1; padding: 0 8px; }"
                                       "QTableWidget::item { padding: 0 8px; border-bottom: 1px solid %1; }")
                            .arg(QString::fromLatin1(colors::kBorder), QString::fromLatin1(colors::kBackground),
                                 QString::fromLatin1(colors::kForeground)));
  // Without mouse tracking Qt reports moves only while a button is pressed, and hovering would
  // highlight nothing. The filter sits on the viewport because that is the widget receiving the
  // mouse events over the cells.
  table_->setMouseTracking(true);
  table_->viewport()->setMouseTracking(true);
  table_->viewport()->installEventFilter(this);
  // A vertical bar that stays visible keeps the viewport equally wide for few and many rows, so
  // the columns do not jump during a search. The horizontal one is not needed, as fitColumns()
  // divides up the viewport's width.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->horizontalHeader()->setCursor(Qt::PointingHandCursor);
  table_->horizontalHeader()->installEventFilter(this);
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int index) { toggleSort(kLlmProxyUsageColumns[index]); });
  // The row is checked against the displayed rows before it is used as an index. The key, not the
  // row number, is remembered, so the highlight can follow its row through a new sort.
  connect(table_, &QTableWidget::cellEntered, this, [this](int row, int) {
    if (row >= 0 && row < int(body_.displayed.size())) setHighlightedKey(usageRowKey(body_.displayed[std::size_t(row)]));
  });

  empty_ = new CenteredText(QStringLiteral("No matching usage results"));
  empty_->setTextStyle("muted");
  auto* tableArea = new QWidget;
  tableStack_ = new QStackedLayout(tableArea);
  tableStack_->addWidget(table_);
  tableStack_->addWidget(empty_);

  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("UsageLeftOutNote"));
  note_->setProperty("role", "muted");
  note_->setWordWrap(true);
  // One record has its own sentence, more go in as a number, and with none the note stays hidden.
  if (uncosted > 0) {
    note_->setText(uncosted == 1
                       ? QStringLiteral("1 record without a cost (a credit, refund or free usage) is not shown.")
                       : QStringLiteral("%1 records without a cost (credits, refunds or free usage) are not shown.")
                             .arg(uncosted));
  }
  note_->setVisible(uncosted > 0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar_);
  layout->addSpacing(kUsageBodyGap);
  layout->addWidget(graph_);
  layout->addSpacing(kUsageBodyGap);
  layout->addWidget(tableArea, 1);
  layout->addWidget(note_);
  refresh();
}

QString LlmProxyUsageView::headerText(LlmProxyUsageColumn column, const LlmProxyUsageSort& sort) {
  // The arrow of the other columns is a space as wide, so titles stay put.
  const QString arrow = sort.column == column ? (sort.ascending ? QStringLiteral("\u2191") : QStringLiteral("\u2193"))
                                              : QStringLiteral("\u2002");
  return usageColumnTitle(column) + QStringLiteral(" ") + arrow;
}

// Serves both typing and calls from code. The state is written before the field, so the
// textChanged that setText() raises comes back here, finds the text equal and returns; refresh()
// runs once.
void LlmProxyUsageView::setSearch(const QString& text) {
  if (state_.search == text) return;
  state_.search = text;
  if (search_->text() != text) search_->setText(text);
  refresh();
}

void LlmProxyUsageView::toggleSort(LlmProxyUsageColumn column) {
  // The new order takes effect through the rebuild of body_. The table's own sorting stays off,
  // because it would move rows away from their place in body_.displayed.
  state_.sort = toggledUsageSort(state_.sort, column);
  refresh();
}

// The light path for hovering: an unchanged key returns at once, and otherwise the existing cells
// are recoloured instead of rebuilt. No key clears the highlight.
void LlmProxyUsageView::setHighlightedKey(std::optional<std::string> key) {
  if (state_.highlightedKey == key) return;
  state_.highlightedKey = std::move(key);
  body_.highlighted =
      highlightedUsageGraphPoints(body_.filteredOf(loaded_), body_.displayed, state_.highlightedKey, state_.period);
  graph_->setPoints(body_.points, body_.highlighted);
  for (int row = 0; row < table_->rowCount(); ++row) {
    // Indexing by table row holds because fillTable() gives the table as many rows as
    // body_.displayed has. A default QBrush takes the highlight off a cell again.
    const bool hovered = state_.highlightedKey && usageRowKey(body_.displayed[std::size_t(row)]) == *state_.highlightedKey;
    for (int column = 0; column < table_->columnCount(); ++column) {
      if (auto* item = table_->item(row, column)) item->setBackground(hovered ? color(colors::kAccent) : QBrush());
    }
  }
}

// Replaces body_ first, since the three steps after it read from it.
void LlmProxyUsageView::refresh() {
  body_ = buildUsageBody(loaded_, state_.search, state_.sort, state_.highlightedKey, state_.period);
  graph_->setPoints(body_.points, body_.highlighted);
  fillTable();
  updateShare();
}

// Header items are made anew because the sort arrow is part of their text. The table owns the
// items it is given and deletes those they replace.
void LlmProxyUsageView::fillTable() {
  auto* header = table_->horizontalHeader();
  for (int column = 0; column < table_->columnCount(); ++column) {
    const LlmProxyUsageColumn which = kLlmProxyUsageColumns[column];
    auto* item = new QTableWidgetItem(headerText(which, state_.sort));
    item->setTextAlignment((usageColumnIsNumeric(which) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    QFont font = item->font();
    font.setWeight(QFont::DemiBold);
    item->setFont(font);
    table_->setHorizontalHeaderItem(column, item);
  }
  header->setMinimumHeight(40);
  // Reducing the count also deletes the cells of the surplus rows, so a narrower search leaves
  // nothing behind.
  table_->setRowCount(int(body_.displayed.size()));
  for (int row = 0; row < int(body_.displayed.size()); ++row) {
    const LlmProxyUsageRow& group = body_.displayed[std::size_t(row)];
    const bool hovered = state_.highlightedKey && usageRowKey(group) == *state_.highlightedKey;
    for (int column = 0; column < table_->columnCount(); ++column) {
      const LlmProxyUsageColumn which = kLlmProxyUsageColumns[column];
      auto* item = new QTableWidgetItem(usageCellText(which, group));
      item->setTextAlignment((usageColumnIsNumeric(which) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      // Cells are cut with an ellipsis when the column is too narrow, so the tooltip holds the
      // full text.
      item->setToolTip(item->text());
      // The highlight is found by key while filling, so the same row keeps it after a sort or
      // search has moved it.
      if (hovered) item->setBackground(color(colors::kAccent));
      table_->setItem(row, column, item);
    }
    table_->setRowHeight(row, 40);
  }
  // The cast gives both branches one type; the two widget classes do not convert to each other.
  tableStack_->setCurrentWidget(body_.displayed.empty() ? static_cast<QWidget*>(empty_) : table_);
  fitColumns();
}

// Widths are rounded down and the last column takes the rest, so the columns fill the viewport
// without a gap. In a viewport of 1003, a share of 0.125 gives 125; if the columns before the last
// use 900, the last gets 103. It gets 0 when nothing is left.
void LlmProxyUsageView::fitColumns() {
  const int available = table_->viewport()->width();
  int used = 0;
  for (int column = 0; column < table_->columnCount(); ++column) {
    int width = int(available * usageColumnWidthShare(kLlmProxyUsageColumns[column]));
    if (column == table_->columnCount() - 1) width = std::max(0, available - used);
    table_->setColumnWidth(column, width);
    used += width;
  }
}

// Both entries read body_.displayed at the click instead of keeping a copy, so the report holds
// the rows then on display, filtered and sorted. They are disabled for an empty table, and the
// click tests again that the view, the action and the rows are there.
void LlmProxyUsageView::updateShare() {
  const bool any = !body_.displayed.empty();
  if (shareButton_) shareButton_->setEnabled(any);
  MenuItems items;
  QPointer<LlmProxyUsageView> self(this);
  auto save = MenuItem::action(QStringLiteral("Save to Room"), icons::kSave, [self] {
    if (self && self->actions_.saveToRoom && !self->body_.displayed.empty()) self->actions_.saveToRoom(self->body_.displayed);
  });
  auto download = MenuItem::action(QStringLiteral("Download"), icons::kDownload, [self] {
    if (self && self->actions_.download && !self->body_.displayed.empty()) self->actions_.download(self->body_.displayed);
  });
  save.enabled = any;
  download.enabled = any;
  items.push_back(std::move(save));
  items.push_back(std::move(download));
  share_->setItems(std::move(items));
}

void LlmProxyUsageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitColumns();
}

// Clears the highlight when the mouse is no longer over a row and refits the columns. Events are
// looked at and passed on, so the table still handles them itself.
bool LlmProxyUsageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport()) {
    if (event->type() == QEvent::Leave) setHighlightedKey(std::nullopt);
    if (event->type() == QEvent::MouseMove) {
      const auto* move = static_cast<QMouseEvent*>(event);
      // Below the last row rowAt() gives -1 and cellEntered is not raised, so without this the
      // last hovered row would stay highlighted.
      if (table_->rowAt(int(move->position().y())) < 0) setHighlightedKey(std::nullopt);
    }
    // The viewport can change width without the view being resized, for instance when the table is
    // first laid out, so resizeEvent() alone is not enough.
    if (event->type() == QEvent::Resize) fitColumns();
  } else if (watched == table_->horizontalHeader() && event->type() == QEvent::Enter) {
    setHighlightedKey(std::nullopt);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
