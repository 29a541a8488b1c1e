// The container test of a scheduled task in each of its states, over a fake
// terminal feed (the runtime's prefixes, colours and a prefix cut across two
// chunks, as a room sends them): connecting, running, stopping, completed,
// failed with exit code 3, failed before the container started, stopped.

#include "gallery_page.h"

#include "components/ui/dialog.h"
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::ContainerTestState;
using studio::ScheduledTaskContainerTestDialog;

// Holds the log text in six chunks whose borders don't match its lines. The second chunk stops
// inside a timestamp ("00:00:0") that the third finishes ("0.412Z"), and the fifth holds the start
// of a line marked P, whose rest "by region" opens the sixth. How many chunks a view plays
// therefore decides whether its log ends on a whole line.
const std::vector<QString>& taskTestsFeed() {
  static const std::vector<QString> feed = {
      "2024-01-01T00:00:00.101Z stdout F \x1b[1mnightly-report\x1b[0m 1.4.2\n",
      "2024-01-01T00:00:00.230Z stdout F reading rooms/ops/sales.csv\n2024-01-01T00:00:0",
      "0.412Z stdout F   rows: 12,480  columns: 9\n",
      "2024-01-01T00:00:01.007Z stderr F \x1b[33mwarning:\x1b[0m 3 rows without a region\n",
      "2024-01-01T00:00:01.350Z stdout P summarising ",
      "by region\n2024-01-01T00:00:02.004Z stdout F \x1b[32m✔\x1b[0m wrote reports/2024-01-01.tsv\n",
  };
  return feed;
}

// Builds the plain widget the dialog is opened over. It is returned without a parent, so the
// caller has to take it over.
QWidget* taskTestsBackdrop(QWidget*) {
  auto* backdrop = new QWidget;
  auto* column = new QVBoxLayout(backdrop);
  column->addWidget(new QLabel(QStringLiteral("Scheduled task: nightly report")));
  column->addStretch();
  return backdrop;
}

// Opens the dialog in the given state and plays the first chunks of the feed into it, then the
// tail if there is one. A count above the feed's size is cut to that size, and 0 leaves the log
// empty.
void taskTestsOpen(QWidget* view, ContainerTestState state, std::size_t chunks, QString tail = {}) {
  // The work runs after this function has returned, so the lambda holds copies of its arguments.
  // Having the view as context drops the timer if the view is destroyed within the 50 ms.
  QTimer::singleShot(50ms, view, [view, state, chunks, tail] {
    auto* dialog = ScheduledTaskContainerTestDialog::openPreview(view, QStringLiteral("ops"), state);
    auto* body = dynamic_cast<ScheduledTaskContainerTestDialog*>(dialog->body());
    if (!body) return;
    const auto& feed = taskTestsFeed();
    for (std::size_t i = 0; i < std::min(chunks, feed.size()); ++i) body->appendLog(feed[i]);
    if (!tail.isEmpty()) body->appendLog(tail);
  });
}

// Builds a state from its status text. The container defaults to an id, so a test that never got
// one must pass nullopt; the exit code and error default to absent.
ContainerTestState taskTestsState(const char* status, bool running, std::optional<QString> container = QStringLiteral("c8f1a2b3c4d5"),
                                  std::optional<std::int64_t> exitCode = std::nullopt,
                                  std::optional<QString> error = std::nullopt) {
  ContainerTestState state;
  state.status = QString::fromLatin1(status);
  state.running = running;
  // Derived from the exact status text, independent of running: the stopping view has both flags
  // set.
  state.stopping = state.status == QLatin1String("Stopping");
  state.containerId = std::move(container);
  state.exitCode = exitCode;
  state.error = std::move(error);
  return state;
}

}  // namespace

STUDIO_GALLERY_PAGE("task-tests", [](GalleryPage& page) {
  page.addView("connecting", taskTestsBackdrop,
               [](QWidget* view) { taskTestsOpen(view, taskTestsState("Connecting", true, std::nullopt), 0); }, 300ms);
  // Five chunks end on the unfinished "summarising " line, so the log stops in mid-line.
  page.addView("running", taskTestsBackdrop,
               [](QWidget* view) { taskTestsOpen(view, taskTestsState("Running", true), 5); }, 300ms);
  page.addView("stopping", taskTestsBackdrop,
               [](QWidget* view) { taskTestsOpen(view, taskTestsState("Stopping", true), 4); }, 300ms);
  // An exit code of 0 is passed explicitly, which differs from the absent code of the stopped
  // view.
  page.addView("completed", taskTestsBackdrop,
               [](QWidget* view) { taskTestsOpen(view, taskTestsState("Completed", false, "c8f1a2b3c4d5", 0), 6); },
               300ms);
  page.addView("failed-exit-code", taskTestsBackdrop,
               [](QWidget* view) {
                 // Four chunks end on a complete line, so the tail starts a line of its own. With
                 // five it would be joined to "summarising ".
                 taskTestsOpen(view,
                               taskTestsState("Failed", false, "c8f1a2b3c4d5", 3,
                                              QStringLiteral("Container exited with code 3.")),
                               4, "2024-01-01T00:00:01.500Z stderr F \x1b[31merror:\x1b[0m region table missing\n");
               },
               300ms);
  page.addView("failed-secret", taskTestsBackdrop,
               [](QWidget* view) {
                 taskTestsOpen(view,
                               taskTestsState("Failed", false, std::nullopt, std::nullopt,
                                              QStringLiteral("Exception: Container tests cannot resolve secret "
                                                             "environment variable DB.")),
                               0);
               },
               300ms);
  page.addView("stopped", taskTestsBackdrop,
               [](QWidget* view) {
                 taskTestsOpen(view, taskTestsState("Stopped", false), 3);
               },
               300ms);
});

}  // namespace tandrel::gallery
