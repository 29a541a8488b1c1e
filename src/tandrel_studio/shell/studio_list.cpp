/*
 * Builds the list's widgets once, then fits them to each new set of options. applyOptions() stores
 * the options first, since the placing methods and the signal handlers read them from options_,
 * and handlers connected once thus reach the page's latest callbacks. It then places the controls
 * and the filter, measures them to decide between one toolbar row and two, and finally chooses
 * between table and error view and fills the footer. A resize repeats just the choice of one row
 * or two.
 */
#include "tandrel_studio/shell/studio_list.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "tandrel_studio/shell/paging_footer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {

namespace {

constexpr int kFilterWidth = 260;
// placeTrailingRow() counts this width too, so changing it also moves the point where the trailing
// controls drop to their own row.
constexpr int kFilterMinimumWidth = 140;

// The filter's slot: 260 wide where there is room, narrower before the
// toolbar's buttons are cut; its clear button stays at its right end.
class StudioListFilterBox final : public QWidget {
public:
  StudioListFilterBox() {
    setMinimumWidth(kFilterMinimumWidth);
    setMaximumWidth(kFilterWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  void setClearButton(QWidget* button) { clear_ = button; }
  [[nodiscard]] QSize sizeHint() const override { return {kFilterWidth, QWidget::sizeHint().height()}; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The button is 20 square and sits 8 from the right edge, centred in height: a box of 260 by
    // 40 puts it at x 232, y 10.
    if (clear_) clear_->move(width() - 20 - 8, (height() - 20) / 2);
  }

private:
  QWidget* clear_ = nullptr;
};

// Runs a page's callback; a copy, since the page may pass new parameters
// (and so new callbacks) from inside it.
template <class F, class... Args>
void call(const F& callback, const char* what, Args&&... args) {
  // A page may leave out any callback, so the signal handlers can call through here without
  // testing first.
  if (!callback) return;
  auto copy = callback;
  async::runGuarded([&] { copy(std::forward<Args>(args)...); }, what);
}

}  // namespace

StudioListView::StudioListView(QWidget* parent)
    : QWidget(parent),
      actionsRow_(nullptr),
      actionsBox_(new QWidget),
      trailingRow_(new QHBoxLayout),
      filterBox_(new StudioListFilterBox),
      clear_(glyphButton(icons::kClose, 16, nullptr, QStringLiteral("Clear filter"), color(colors::kMuted))),
      refresh_(new QPushButton),
      table_(new StudioListTable),
      errorView_(new QWidget),
      errorTitle_(new QLabel),
      errorDescription_(new QLabel),
      footer_(new PagingFooter({})) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new QHBoxLayout;
  toolbar_ = toolbar;
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(0);
  auto* actionsScroll = new QScrollArea;
  actionsScroll_ = actionsScroll;
  actionsScroll->setFrameShape(QFrame::NoFrame);
  actionsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  actionsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The inner widget grows with the scroll area, which lets the stretch at the end of its row hold
  // the buttons to the left.
  actionsScroll->setWidgetResizable(true);
  actionsScroll->setFixedHeight(40);
  actionsRow_ = new QHBoxLayout(actionsBox_);
  actionsRow_->setContentsMargins(0, 0, 0, 0);
  actionsRow_->setSpacing(0);
  actionsRow_->addStretch(1);
  actionsScroll->setWidget(actionsBox_);
  toolbar->addWidget(actionsScroll, 1);
  trailingRow_->setContentsMargins(0, 0, 0, 0);
  trailingRow_->setSpacing(0);
  // This is index 1 of the toolbar, right after the scroll area; placeTrailingRow() puts the row
  // back at that index.
  toolbar->addLayout(trailingRow_);

  auto* filterLayout = new QHBoxLayout(filterBox_);
  filterLayout->setContentsMargins(0, 0, 0, 0);
  // The clear button is a child of the box but not in its layout, so it can lie over the field.
  // Its position is therefore set by hand, on a resize and in placeFilter().
  clear_->setParent(filterBox_);
  static_cast<StudioListFilterBox*>(filterBox_)->setClearButton(clear_);
  clear_->setFixedSize(20, 20);
  clear_->hide();
  QObject::connect(clear_, &QPushButton::clicked, this, [this] { call(options_.onFilterCleared, "filter cleared"); });
  toolbar->addWidget(filterBox_);
  toolbar->addSpacing(12);
  filterBox_->hide();

  setButtonVariant(refresh_, "outline");
  setButtonSize(refresh_, "icon-lg");
  refresh_->setIcon(glyphIcon(icons::kRefresh));
  refresh_->setIconSize(QSize(16, 16));
  refresh_->setCursor(Qt::PointingHandCursor);
  refresh_->setAccessibleName(QStringLiteral("Refresh"));
  Tooltip::attach(refresh_, QStringLiteral("Refresh"));
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] { call(options_.onRefresh, "refresh"); });
  toolbar->addWidget(refresh_);
  column->addLayout(toolbar);
  belowRow_ = new QHBoxLayout;
  belowRow_->setContentsMargins(0, 0, 0, 0);
  belowRow_->setSpacing(0);
  // The trailing controls are inserted before this stretch, which keeps them at the left when they
  // move down.
  belowRow_->addStretch(1);
  column->addLayout(belowRow_);
  column->addSpacing(12);

  column->addWidget(table_, 1);
  auto* errorColumn = new QVBoxLayout(errorView_);
  errorColumn->setContentsMargins(24, 24, 24, 24);
  errorColumn->setSpacing(8);
  errorColumn->addStretch(1);
  auto* icon = new GlyphView(icons::kTriangleAlert, 28);
  icon->setColor(color(colors::kMuted));
  errorColumn->addWidget(icon, 0, Qt::AlignHCenter);
  errorTitle_->setProperty("role", "label");
  errorTitle_->setAlignment(Qt::AlignCenter);
  errorTitle_->setWordWrap(true);
  errorColumn->addWidget(errorTitle_);
  errorDescription_->setProperty("role", "muted");
  errorDescription_->setAlignment(Qt::AlignCenter);
  errorDescription_->setWordWrap(true);
  errorColumn->addWidget(errorDescription_);
  errorColumn->addStretch(1);
  // Table and error view have the same stretch and are shown in turn, so whichever is visible
  // takes the whole space between toolbar and footer.
  column->addWidget(errorView_, 1);
  errorView_->hide();
  column->addWidget(footer_);
  footer_->hide();
}

StudioListView::~StudioListView() = default;

QString StudioListView::errorTitleText() const { return errorTitle_->text(); }
QString StudioListView::errorDescriptionText() const { return errorDescription_->text(); }

// Controls in both lists survive, those only in the old one are deleted: going from A, B to B, C
// drops A, keeps B and adds C. The page must not use a dropped control again, and must not pass
// null entries.
void StudioListView::placeControls(std::vector<QWidget*>& shown, const std::vector<QWidget*>& next,
                                   QHBoxLayout* row) {
  for (auto* view : shown) {
    if (std::find(next.begin(), next.end(), view) != next.end()) continue;
    // Deletion waits for the event loop, so the control is hidden at once.
    view->hide();
    view->deleteLater();
  }
  // Take the row apart (its spacers too) and lay it out again in the new order.
  while (auto* item = row->takeAt(0)) delete item;
  const bool leading = row == actionsRow_;
  for (auto* view : next) {
    row->addWidget(view);
    row->addSpacing(leading ? 8 : 12);
    view->show();
  }
  if (leading) {
    // The stretch went away with the other items and has to be added again.
    row->addStretch(1);
    // The page's own buttons are never cut: the view tabs and the filter
    // beside them give way first.
    actionsScroll_->setMinimumWidth(actionsBox_->sizeHint().width());
  }
  shown = next;
}

void StudioListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTrailingRow();
}

void StudioListView::placeTrailingRow() {
  // One row while the page's buttons, the trailing controls at their
  // narrowest, the filter at its narrowest and the refresh button fit;
  // below that the trailing controls (the view tabs) take a row of their own.
  const int trailingWidth = trailingRow_->minimumSize().width();
  // With buttons of 300, trailing controls of 200, a refresh button of 40 and the filter shown,
  // one row needs 300 + 200 + 40 + 152 = 692. The minimum width becomes 492, and at a width of 600
  // the trailing controls go below.
  int oneRow = actionsBox_->sizeHint().width() + trailingWidth + refresh_->sizeHint().width();
  // isHidden() tells whether the box itself was hidden; isVisible() would also be false before the
  // list is first shown, and the filter would be left out of the sum.
  if (!filterBox_->isHidden()) oneRow += kFilterMinimumWidth + 12;
  // The list may be narrower than the one row: the window then gives it
  // less, and the trailing controls move down instead of being squeezed.
  if (!trailing_.empty()) setMinimumWidth(std::max(oneRow - trailingWidth, trailingWidth));
  const bool below = !trailing_.empty() && width() < oneRow;
  if (below == trailingBelow_) return;
  trailingBelow_ = below;
  QHBoxLayout* from = below ? toolbar_ : belowRow_;
  from->removeItem(trailingRow_);
  // Qt does not adopt a layout that still has a parent, so the link to the old row is cut before
  // the insertion.
  trailingRow_->setParent(nullptr);
  if (below) {
    belowRow_->insertLayout(0, trailingRow_);
    belowRow_->setContentsMargins(0, 8, 0, 0);
  } else {
    toolbar_->insertLayout(1, trailingRow_);
    belowRow_->setContentsMargins(0, 0, 0, 0);
  }
}

void StudioListView::placeFilter() {
  QLineEdit* field = options_.filterController;
  if (field != filter_) {
    if (filter_) {
      // Without this the old field would keep reporting its edits to the page. The field belongs
      // to the page, so it is hidden, not deleted, and only if the page has not already moved it
      // elsewhere.
      QObject::disconnect(filter_, nullptr, this, nullptr);
      if (filter_->parentWidget() == filterBox_) filter_->hide();
    }
    filter_ = field;
    if (field) {
      filterBox_->layout()->addWidget(field);
      field->show();
      // textEdited fires for the user's typing but not for setText, so a page that sets the text
      // itself gets no callback from it.
      QObject::connect(field, &QLineEdit::textEdited, this,
                       [this](const QString& text) { call(options_.onFilterChanged, "filter changed", text); });
      QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
        if (filter_) call(options_.onFilterSubmitted, "filter submitted", filter_->text());
      });
    }
  }
  filterBox_->setVisible(field != nullptr);
  if (!field) return;
  field->setPlaceholderText(options_.filterPlaceholder);
  // This goes by the text the page passed, not by what the field holds, so the button follows the
  // page's own filter state.
  const bool clearable = !options_.filterText.isEmpty() && options_.onFilterCleared;
  clear_->setVisible(clearable);
  // A field just added would lie on top of the button and cover it.
  clear_->raise();
  field->setTextMargins(0, 0, clearable ? 22 : 0, 0);
  // New options need not resize the box, so the position is set here as well; 40 is the field's
  // fixed height.
  clear_->move(filterBox_->width() - 20 - 8, (40 - 20) / 2);
  field->setFixedHeight(40);
}

void StudioListView::applyOptions(StudioListOptions options, std::vector<StudioListTableColumn> columns,
                                  int rowCount) {
  options_ = std::move(options);
  placeControls(actions_, options_.actions, actionsRow_);
  placeControls(trailing_, options_.trailingActions, trailingRow_);
  placeFilter();
  // Must follow the controls and the filter, since it measures them.
  placeTrailingRow();
  refresh_->setEnabled(bool(options_.onRefresh));

  // A page that is loading shows the skeleton, even while an old error is set.
  const bool showError = !options_.loading && options_.error;
  table_->setVisible(!showError);
  errorView_->setVisible(showError);
  errorTitle_->setText(options_.errorTitle);
  errorDescription_->setText(options_.errorDescription.value_or(QStringLiteral("Try refreshing this view.")));

  StudioListTable::Content content;
  content.columns = std::move(columns);
  content.rowCount = rowCount;
  content.rowExtent = options_.rowExtent;
  content.loading = options_.loading;
  content.emptyText = options_.emptyText;
  // Left empty when the page handles no taps, so the table can tell the two cases apart.
  if (options_.onRowTap) content.onRowTap = [this](int row) { call(options_.onRowTap, "row tap", row); };
  table_->setContent(std::move(content));

  // The footer needs all six values; leaving out a single one means no paging.
  const bool paged = options_.offset && options_.pageSize && options_.total && options_.onPageSizeChanged &&
                     options_.onPreviousPage && options_.onNextPage;
  const bool showFooter = paged && !options_.loading && !options_.error;
  footer_->setVisible(showFooter);
  if (showFooter) {
    PagingFooter::Params paging;
    paging.offset = *options_.offset;
    paging.pageSize = *options_.pageSize;
    // The rows really there, not the page size: offset 50 and page size 25 with a total of 60
    // gives 10 here.
    paging.shown = rowCount;
    paging.total = *options_.total;
    paging.onPageSizeChanged = [this](int size) { call(options_.onPageSizeChanged, "page size", size); };
    paging.onPreviousPage = [this] { call(options_.onPreviousPage, "previous page"); };
    paging.onNextPage = [this] { call(options_.onNextPage, "next page"); };
    footer_->setParams(std::move(paging));
  }
}

}  // namespace tandrel::studio
