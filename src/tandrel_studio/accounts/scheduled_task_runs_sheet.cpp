/*
 * Shows the past runs of one scheduled task as a paged list in a right-hand sheet.
 * showScheduledTaskRuns builds the dialog and puts a ScheduledTaskRunsSheet in it, whose
 * constructor hands a Page the callbacks that fetch a page from the client, unpack its rows and
 * total, and describe the columns. The cells turn each run into a status badge, a relative time
 * and a details text. The details show the run's error if it has one, reworded by friendlyRunError
 * and held to two lines, and otherwise the latest step the run reached.
 */
#include "tandrel_studio/accounts/scheduled_task_runs_sheet.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

StudioListWidthRule runsFixedWidth(double width) {
  return [width](const StudioListConstraints&) -> std::optional<StudioListExtent> { return StudioListExtent::fixed(width); };
}

// At most two lines, the second cut with an ellipsis when the text needs more.
class RunsTwoLineLabel final : public QLabel {
public:
  explicit RunsTwoLineLabel(QString text) : full_(std::move(text)) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(full_);
    setText(full_);
  }
  [[nodiscard]] const QString& fullText() const { return full_; }

protected:
  // Breaks the full text into lines at the new width, starting from full_ because the label's own
  // text may already be cut. With 100 characters that break at 40 and 80, a third line exists, so
  // the first 40 stay and the remaining 60 are elided onto line two.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const int width = std::max(1, contentsRect().width());
    QTextLayout layout(full_, font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    QString shown = full_;
    if (second.isValid()) {
      second.setLineWidth(width);
      const int rest = second.textStart();
      // The third line is created only to learn whether text is left over; if not, the label keeps
      // the full text and wraps it itself.
      if (layout.createLine().isValid()) {
        shown = full_.left(rest) + QStringLiteral("\n") +
                fontMetrics().elidedText(full_.mid(rest).simplified(), Qt::ElideRight, width);
      }
    }
    layout.endLayout();
    // Setting the text can cause another layout pass and resize, so an unchanged result is not set
    // again.
    if (text() != shown) setText(shown);
  }

private:
  QString full_;
};

QWidget* runsBadgeCell(const QString& text) {
  auto* cell = new QWidget;
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new Badge(text, "secondary"));
  // The stretch takes the spare width, so the badge stays at the left at its own size.
  row->addStretch();
  return cell;
}

}  // namespace

// Matches the whole message, ignoring case and outer whitespace. Any other error comes back
// trimmed, with its case kept.
QString friendlyRunError(const std::string& error) {
  const QString trimmed = QString::fromStdString(error).trimmed();
  const QString lowered = trimmed.toLower();
  if (lowered == QLatin1String("scheduled task run was not claimed before its initial timeout")) {
    return QStringLiteral("The task did not start before its timeout.");
  }
  if (lowered == QLatin1String("scheduled task run timed out before the next scheduled run")) {
    return QStringLiteral("The task did not finish before the next scheduled run.");
  }
  if (lowered == QLatin1String("scheduled task run exceeded retry limit")) {
    return QStringLiteral("The task could not be started after several attempts.");
  }
  return trimmed;
}

// The latest timestamp wins: completion, then start, then the scheduled time. A completed run with
// any status other than "failed" reads as "Completed".
QString runStatusDetails(const ScheduledTaskRun& run) {
  if (run.completedAt) {
    return (run.status == "failed" ? QStringLiteral("Failed ") : QStringLiteral("Completed ")) + timeAgo(*run.completedAt);
  }
  if (run.startedAt) return QStringLiteral("Started ") + timeAgo(*run.startedAt);
  return QStringLiteral("Scheduled ") + timeAgo(run.scheduledTime);
}

ScheduledTaskRunsSheet::ScheduledTaskRunsSheet(Tandrel client, QString projectId, ScheduledTask task, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), task_(std::move(task)) {
  setObjectName(QStringLiteral("ScheduledTaskRunsSheet"));
  Page::Spec spec;
  // Captures copies, so loading does not depend on the sheet's members. The client takes count
  // before offset, the reverse of this callback's order.
  spec.load = [client = client_, project = projectId_.toStdString(), id = task_.id](long long offset, int count,
                                                                                    const QString&) {
    return client.listScheduledTaskRunsPage(project, id, count, offset);
  };
  spec.rows = [](const ScheduledTaskRunsPage& page) { return page.runs; };
  spec.total = [](const ScheduledTaskRunsPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No runs found");
  spec.columns = [this] { return columns(); };
  spec.pageSize = kPageSize;
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the page to the layout makes it a child of this widget, which then deletes it.
  layout->addWidget(page_);
}

std::vector<StudioListColumn<ScheduledTaskRun>> ScheduledTaskRunsSheet::columns() const {
  std::vector<StudioListColumn<ScheduledTaskRun>> columns(3);
  columns[0].header = QStringLiteral("Status");
  columns[0].width = runsFixedWidth(120);
  columns[0].cellBuilder = [](QWidget*, const ScheduledTaskRun& run) {
    return runsBadgeCell(QString::fromStdString(run.status));
  };
  columns[1].header = QStringLiteral("Scheduled");
  columns[1].width = runsFixedWidth(240);
  columns[1].cellBuilder = [](QWidget*, const ScheduledTaskRun& run) -> QWidget* {
    return new ElidedLabel(timeAgo(run.scheduledTime));
  };
  columns[2].header = QStringLiteral("Details");
  columns[2].cellBuilder = [](QWidget*, const ScheduledTaskRun& run) -> QWidget* {
    // A missing or whitespace-only error counts as none, so run.error is known to hold a value
    // where it is dereferenced below.
    const QString error = QString::fromStdString(run.error.value_or(std::string())).trimmed();
    if (error.isEmpty()) return new ElidedLabel(runStatusDetails(run));
    const QString friendly = friendlyRunError(*run.error);
    auto* label = new RunsTwoLineLabel(friendly);
    label->setObjectName(QStringLiteral("RunError"));
    setTextStyle(label, "error");
    return label;
  };
  return columns;
}

async::Future<QVariant> showScheduledTaskRuns(QWidget* context, Tandrel client, QString projectId, ScheduledTask task) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("ScheduledTaskRuns"));
  sheet->setTitle(QStringLiteral("Scheduled Task Runs"));
  // The id is read here because task is moved into the body further down.
  sheet->setDescription(QString::fromStdString(task.id));
  const int windowWidth = context && context->window() ? context->window()->width() : 980;
  // A 1400 pixel window gives a 980 pixel sheet, a 700 pixel one gives 700.
  sheet->setExtent(std::min(980, windowWidth));
  sheet->setBody(new ScheduledTaskRunsSheet(std::move(client), std::move(projectId), std::move(task)));
  sheet->addAction(QStringLiteral("Close"), "secondary", [sheet] { sheet->dismiss(); });
  return sheet->open();
}

}  // namespace tandrel::studio
