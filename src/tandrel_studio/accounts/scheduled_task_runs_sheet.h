#pragma once

// ScheduledTaskRunsSheet: the runs of one scheduled task as the account
// server lists them, 50 a page: each run's status, when it was scheduled,
// and its error in friendly words or where it stands. It only reads, and
// refreshes only when asked.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <string>

namespace tandrel::studio {

// The trimmed error in friendly words when it is one the platform writes
// (compared without regard to letter case), else the trimmed error as it came.
[[nodiscard]] QString friendlyRunError(const std::string& error);
// "Failed" (exactly "failed") or "Completed" and the time since completion;
// else "Started " and the time since the start; else "Scheduled " and the
// time since the scheduled time.
[[nodiscard]] QString runStatusDetails(const ScheduledTaskRun& run);

class ScheduledTaskRunsSheet final : public QWidget {
public:
  using Page = AdminListPage<ScheduledTaskRunsPage, ScheduledTaskRun>;
  static constexpr int kPageSize = 50;

  ScheduledTaskRunsSheet(Tandrel client, QString projectId, ScheduledTask task, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<ScheduledTaskRun>> columns() const;

  Tandrel client_;
  QString projectId_;
  ScheduledTask task_;
  Page* page_;
};

// The sheet "Scheduled Task Runs" over `context`'s window, at most 980 wide.
async::Future<QVariant> showScheduledTaskRuns(QWidget* context, Tandrel client, QString projectId, ScheduledTask task);

}  // namespace tandrel::studio
