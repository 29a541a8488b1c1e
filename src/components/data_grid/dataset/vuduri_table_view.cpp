/*
 * Turns the loader's state into one content widget under an optional status bar. A loader
 * notification or a change of parameters runs rebuild(), which tests for an error, a running load,
 * a statement result and an empty result in that order, and hands over to show() or, when rows are
 * there, to showGrid(). In the other direction the grid's visible row range goes back to the
 * loader. The grid is built around the loader's controller, so it is dropped as soon as the loader
 * has a different one. Replaced widgets are hidden at once and deleted later.
 */
#include "components/data_grid/dataset/vuduri_table_view.h"

#include "async/frame_scheduler.h"
#include "async/uncaught.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/badge.h"
#include "components/ui/flow_layout.h"
#include "components/ui/page_views.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::data_grid {

namespace {

// A thin line in the theme's border colour.
QFrame* borderLine() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  // A child widget does not paint its Window colour by itself; without this the line would take up
  // its pixel but stay invisible.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, studio::color(studio::colors::kBorder));
  line->setPalette(palette);
  return line;
}

// A negative count stands for a statement without a row count; 0 is a real count and is printed as
// "Rows affected: 0".
QString statementText(std::int64_t rowsAffected) {
  if (rowsAffected < 0) return QStringLiteral("Statement executed.");
  return QStringLiteral("Statement executed. Rows affected: %1").arg(rowsAffected);
}

// The failure's alert, centred with 30 pixels around it.
QWidget* failureAlert(const QString& text) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(30, 30, 30, 30);
  layout->addStretch();
  auto* alert = new studio::InlineAlert(studio::InlineAlert::Variant::destructive, QStringLiteral("Unable to query table"),
                                        text, studio::icons::kCircleAlert);
  alert->setObjectName("TableFailure");
  layout->addWidget(alert);
  layout->addStretch();
  return holder;
}

}  // namespace

VuduriTableView::VuduriTableView(VuduriTableViewParams params, VuduriTableLimits limits, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), layout_(new QVBoxLayout(this)) {
  setObjectName("VuduriTableView");
  imageViewer_ = std::make_unique<ImageViewerOverlay>(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  // The status bar: texts and a small spinner on the left, the owner's view
  // on the right, a line under it.
  statusBar_ = new QWidget;
  statusBar_->setObjectName("TableStatusBar");
  auto* barColumn = new QVBoxLayout(statusBar_);
  barColumn->setContentsMargins(0, 0, 0, 0);
  barColumn->setSpacing(0);
  auto* barRow = new QHBoxLayout;
  barRow->setContentsMargins(15, 15, 15, 15);
  auto* texts = new QWidget;
  auto* flow = new studio::FlowLayout(12, 8, texts);
  flow->setContentsMargins(0, 0, 0, 0);
  primary_ = new QLabel;
  secondary_ = new QLabel;
  studio::setTextStyle(primary_, "small");
  studio::setTextStyle(secondary_, "muted");
  spinner_ = new studio::Spinner(14);
  flow->addWidget(primary_);
  flow->addWidget(secondary_);
  flow->addWidget(spinner_);
  barRow->addWidget(texts, 1);
  barColumn->addLayout(barRow);
  barColumn->addWidget(borderLine());
  layout_->addWidget(statusBar_);
  statusBar_->setVisible(false);

  loader_ = std::make_unique<VuduriTableLoader>(params_.source, limits);
  // The listener holds a plain `this`, so the destructor has to cancel it before it takes anything
  // apart. rebuild() reads the loader, which is why both come after the loader's creation.
  loaderListener_ = loader_->addListener([this] { async::runGuarded([this] { rebuild(); }, "table view"); });
  rebuild();
}

VuduriTableView::~VuduriTableView() {
  // Both subscriptions end first: their callbacks use the loader and the grid, which are destroyed
  // in the steps below.
  loaderListener_.cancel();
  visibleRows_.cancel();
  imageViewer_.reset();
  // The grid goes before the loader disposes its controller.
  if (grid_) delete grid_.data();
  loader_.reset();
}

void VuduriTableView::setParams(VuduriTableViewParams params) {
  // Both flags compare the old parameters with the new, so they must be worked out before the
  // move. A reload takes precedence: if the source and the cancel count change together, the new
  // source is loaded and cancel() is not called.
  const bool reload = !params.source.sameLoad(params_.source);
  const bool cancel = !reload && params.cancelCount != params_.cancelCount;
  params_ = std::move(params);
  if (reload) {
    loader_->setSource(params_.source);
  } else if (cancel) {
    loader_->cancel();
  }
  // A grid that is kept gets its new options here, because showGrid() passes options only to a
  // grid it creates and otherwise updates just the row count.
  if (grid_) grid_->setOptions(gridOptions());
  rebuild();
}

void VuduriTableView::setWatchEvents(std::optional<async::Stream<DatasetTableWatchEvent>> events) {
  loader_->setWatchEvents(std::move(events));
}

void VuduriTableView::setStatusTrailing(QWidget* trailing) {
  // Without this check, passing the current widget again would delete it and then add the dangling
  // pointer to the layout.
  if (trailing_ == trailing) return;
  delete trailing_.data();
  trailing_ = trailing;
  // Relies on the bar's row being the first item of the bar's column, as the constructor builds
  // it; an item inserted before it would make this cast wrong. A null widget just removes the
  // previous one.
  if (trailing) static_cast<QHBoxLayout*>(statusBar_->layout()->itemAt(0)->layout())->addWidget(trailing, 0, Qt::AlignRight);
}

QString VuduriTableView::statusPrimaryText() const { return primary_->text(); }
// isVisible() also needs the label's ancestors to be shown, so the text reads as empty while the
// bar is hidden. The spinner's query below uses isHidden(), which looks at the spinner's own
// state.
QString VuduriTableView::statusSecondaryText() const { return secondary_->isVisible() ? secondary_->text() : QString(); }
bool VuduriTableView::isStatusSpinnerShown() const { return !spinner_->isHidden(); }

SharedGridOptions VuduriTableView::gridOptions() {
  SharedGridOptions options;
  options.shrinkWrapWidth = params_.shrinkWrapWidth;
  options.shrinkWrapHeight = params_.shrinkWrapHeight;
  options.autoSizeColumns = params_.autoSizeColumns;
  options.autoSizeRows = params_.autoSizeRows;
  options.maxColumnWidth = params_.maxColumnWidth;
  options.maxRowHeight = params_.maxRowHeight;
  options.outerBorder = params_.outerBorder;
  options.showRowHeaders = params_.showRowHeaders;
  // The callbacks go through a QPointer, so a call that comes after the view is gone does nothing;
  // prepareRows then answers with a ready future, so its caller is not left waiting.
  QPointer<VuduriTableView> self(this);
  options.onImageOpen = [self](const QByteArray& bytes) {
    if (self) self->imageViewer_->open(bytes);
  };
  options.onOpenFile = params_.onOpenFile;
  options.prepareRows = [self](Range rows) -> async::Future<void> {
    if (!self) return async::readyFuture();
    return self->loader_->holdRows(rows);
  };
  return options;
}

void VuduriTableView::dropGrid() {
  // Cancelled before the early return, so the subscription also ends when the grid was already
  // destroyed elsewhere and grid_ has become null.
  visibleRows_.cancel();
  if (!grid_) return;
  // Hidden at once and deleted on the next turn: the grid keeps the
  // controller alive until then, and a disposed one shows nothing.
  auto* grid = grid_.data();
  // Cleared now so that showGrid() can build a successor in the same turn. content_ still points
  // to the old grid's holder, which show() or showGrid() retires when it puts in the next content.
  grid_ = nullptr;
  grid->hide();
  grid->deleteLater();
}

void VuduriTableView::show(Shown kind, const QString& text) {
  // The same kind with the same text keeps its widget, so repeated notifications do not rebuild
  // it. content_ is tested too, since it becomes null if the widget was destroyed elsewhere.
  if (kind == shown_ && text == shownText_ && content_) return;
  if (grid_ && kind != Shown::grid) dropGrid();
  shown_ = kind;
  shownText_ = text;
  QWidget* next = nullptr;
  switch (kind) {
    case Shown::alert: next = failureAlert(text); break;
    case Shown::progress: next = new studio::CenteredProgress; break;
    case Shown::statement:
    case Shown::message: next = new studio::CenteredText(text); break;
    case Shown::grid:
    case Shown::none: break;
  }
  // After dropGrid() grid_ is null, so the holder of a dropped grid is hidden and deleted here
  // like other content.
  if (content_ && content_ != grid_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = next;
  if (next) layout_->addWidget(next, 1);
}

void VuduriTableView::showGrid() {
  const auto& controller = loader_->controller();
  // The controller is fixed when a grid is constructed, so a new controller needs a new grid; with
  // the same one the existing grid stays and only its row count changes.
  if (grid_ && grid_->controller() != controller) dropGrid();
  if (!grid_) {
    if (content_) {
      content_->hide();
      content_->deleteLater();
    }
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(borderLine());
    grid_ = new SharedVuduriGrid(controller, loader_->columns(), loader_->gridRowCount(), gridOptions());
    column->addWidget(grid_, 1);
    content_ = holder;
    shown_ = Shown::grid;
    shownText_.clear();
    layout_->addWidget(holder, 1);
    // The rows in view decide which windows are read.
    auto& viewport = grid_->table().viewportContext();
    // The listener tracks the grid it was made for rather than grid_, which may already be null or
    // point to a successor.
    QPointer<SharedVuduriGrid> grid(grid_);
    visibleRows_ = viewport.addListener([this, grid] {
      if (!grid) return;
      loader_->setVisibleRows(grid->table().viewportContext().getAxisContextFor(Axis::vertical).value().scrollableRange);
    });
    // The holder follows its grid, so that the border line above it is not left standing alone.
    QObject::connect(grid_, &QObject::destroyed, holder, [holder] { holder->deleteLater(); });
  }
  // Runs for a kept grid as well, which is how it follows a row count that changes while the load
  // goes on.
  grid_->setRowCount(loader_->gridRowCount());
}

void VuduriTableView::rebuild() {
  const auto status = loader_->status();
  // Comes before the early returns below, so loading and failed states are reported to the owner
  // too.
  scheduleStatusEmit(status);
  if (grid_ && grid_->controller() != loader_->controller()) dropGrid();
  // Tested first, so a failure replaces whatever was shown, including rows that had already
  // arrived.
  if (const auto& error = loader_->error()) {
    statusBar_->setVisible(false);
    show(Shown::alert, QString::fromStdString(*error));
    return;
  }
  // An unknown total counts as still loading; this return is also what makes dereferencing
  // totalRows() further down valid.
  if (loader_->isLoading() || !loader_->totalRows()) {
    statusBar_->setVisible(false);
    show(Shown::progress);
    return;
  }
  // Tests whether a count is present, not its value, so a statement that affected 0 rows still
  // shows its message.
  if (const auto& affected = loader_->rowsAffected()) {
    statusBar_->setVisible(false);
    show(Shown::statement, statementText(*affected));
    return;
  }
  statusBar_->setVisible(params_.showStatusBar);
  updateStatusBar(status);
  // Tested before the row count: a result without columns to show gets this message whether or not
  // it has rows.
  if (loader_->columns().empty()) {
    show(Shown::message,
         QStringLiteral("This table only has binary columns. Query results are omitted to avoid large payloads."));
  } else if (*loader_->totalRows() == 0) {
    show(Shown::message, loader_->normalizedFilter() ? QStringLiteral("No rows match the current filter.")
                                                     : QStringLiteral("No rows"));
  } else if (!loader_->controller()) {
    // The total is known but there is no controller yet. Unlike the progress shown above, this one
    // keeps the status bar.
    show(Shown::progress);
  } else {
    showGrid();
  }
}

void VuduriTableView::updateStatusBar(const VuduriTableStatus& status) {
  primary_->setText(status.primaryText());
  const QString secondary = status.secondaryText();
  secondary_->setText(secondary);
  secondary_->setVisible(!secondary.isEmpty());
  spinner_->setVisible(status.isStreaming);
}

void VuduriTableView::scheduleStatusEmit(const VuduriTableStatus& status) {
  if (!params_.onStatusChanged) return;
  // Compares with the last status scheduled, so repeated rebuilds with an unchanged status queue
  // one report. With no callback set, lastStatus_ is not updated, so a first callback given later
  // receives the current status at the next rebuild.
  if (lastStatus_ && *lastStatus_ == status) return;
  lastStatus_ = status;
  // Waiting until after the frame keeps the owner's callback from running inside its own
  // setParams() call. The weak token expires with the view and must be tested before params_ is
  // read. The callback is looked up when the report is delivered, so one replaced in the meantime
  // is not called.
  async::FrameScheduler::instance().addPostFrameCallback(
      [weak = std::weak_ptr<char>(alive_), this, status] {
        if (weak.expired() || !params_.onStatusChanged) return;
        params_.onStatusChanged(status);
      });
}

}  // namespace tandrel::data_grid
