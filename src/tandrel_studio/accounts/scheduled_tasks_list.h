#pragma once

// ScheduledTasksList: the "scheduled-tasks" tab (the project's tasks, with
// their rooms) and, given a room name (and perhaps its id), the body of that
// room's scheduled-tasks sheet. A page at a time, filtered on Enter: "Room"
// (project-wide only), "Target", "Target Detail", "Schedule", "Active",
// "Once" and a row menu ("View / Edit", "Runs", "Disable"/"Enable", "Copy
// Task ID", "Delete"). A row opens its runs. A failed switch shows a toast
// and keeps the row as it was; a failed deletion is shown in the open
// confirmation, which stays for another try.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QPushButton;

namespace tandrel::studio {

class ScheduledTasksList final : public QWidget {
public:
  using Page = AdminListPage<ScheduledTasksPage, ScheduledTask>;

  ScheduledTasksList(Tandrel client, QString projectId, std::optional<QString> roomName = std::nullopt,
                     std::optional<QString> roomId = std::nullopt, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }

  void reload();
  // The editor on `task`, or on a new task.
  void showEditor(const std::optional<ScheduledTask>& task);
  void showRuns(const ScheduledTask& task);
  void toggleActive(const ScheduledTask& task);
  void remove(const ScheduledTask& task);

private:
  [[nodiscard]] std::vector<StudioListColumn<ScheduledTask>> columns();

  Tandrel client_;
  QString projectId_;
  std::optional<QString> roomName_;
  std::optional<QString> roomId_;
  QPushButton* new_;
  Page* page_;
};

}  // namespace tandrel::studio
