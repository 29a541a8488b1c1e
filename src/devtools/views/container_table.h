#pragma once

// The room's containers, read every second: a spinner while the first read
// runs, "Error: …" while the last one failed, else "include stopped
// containers" above the table (or "No running containers"). A tick is
// skipped while the previous read still runs (the table marks itself
// refreshing meanwhile), so lists apply in the order they were asked for
// and a slow room gets no pile of reads. Rows are painted and found again
// by container id: a row in view keeps its buttons while its container's
// state allows the same ones. Each row runs a terminal in its container,
// opens its logs, stops or deletes it (asking first); outcomes are toasts.

#include "async/clock.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/services/containers_records.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tandrel {
class ExecSession;
class RoomClient;
}  // namespace tandrel

namespace tandrel::studio {
class Dialog;
}

namespace tandrel::devtools {

class DeveloperDataTable;
struct DeveloperTableRow;

class ContainerTable final : public QWidget {
public:
  using OnRun = std::function<void(std::shared_ptr<ExecSession> session)>;
  using Containers = std::vector<RoomContainer>;

  ContainerTable(RoomClient& room, OnRun onRun, QWidget* parent = nullptr);
  ~ContainerTable() override;

  [[nodiscard]] const studio::Resource<Containers>& containersResource() const { return *resource_; }
  [[nodiscard]] bool includesStopped() const { return includeStopped_; }
  [[nodiscard]] bool isRefreshing() const;
  [[nodiscard]] DeveloperDataTable* table() const { return table_; }
  [[nodiscard]] QCheckBox* includeStoppedBox() const { return includeStoppedBox_; }
  [[nodiscard]] QLabel* messageLabel() const { return message_; }
  // The dialog of the last "Logs", while open.
  [[nodiscard]] studio::Dialog* logsDialog() const;

  void onTick();
  void setIncludeStopped(bool include);

  void runIn(const RoomContainer& container);
  void openLogs(const RoomContainer& container, const QString& title = tr("Container logs"));
  void stop(const RoomContainer& container);
  void deleteContainer(const RoomContainer& container);

private:
  void rebuild();
  [[nodiscard]] DeveloperTableRow tableRow(const RoomContainer& container);
  // The container of that id as last listed (null when it is not).
  [[nodiscard]] const RoomContainer* listed(const std::string& id) const;
  void toast(const QString& text, bool failed);

  RoomClient& room_;
  OnRun onRun_;
  bool includeStopped_ = false;
  std::unique_ptr<studio::Resource<Containers>> resource_;
  Subscription resourceChanges_;
  async::Timer timer_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QLabel* message_;
  QWidget* ready_;
  QCheckBox* includeStoppedBox_;
  QLabel* refreshing_;
  QVBoxLayout* readyColumn_;
  QWidget* body_ = nullptr;
  DeveloperDataTable* table_ = nullptr;
  QPointer<QWidget> logsDialog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
