#pragma once

// The room's services with their runtime state, read every second: a
// spinner while the first read runs, "Error: …" while the last one failed,
// "No services configured", else the table, whose "Container" and "Started"
// columns appear from 820 and 940 px. A tick is skipped while the previous
// read still runs. Rows are painted and found again by service, so a tick
// repaints only the rows that moved (a countdown, a state), and a row in
// view keeps its buttons while they show the same. Each row restarts its
// service (one request at a time per service) and opens the log of its
// container.

#include "async/clock.h"
#include "core/subscription.h"
#include "devtools/service_rows.h"
#include "session/resource.h"
#include "tandrel/services/services_client.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class Dialog;
}

namespace tandrel::devtools {

class DeveloperDataTable;
struct DeveloperTableRow;

class ServiceTable final : public QWidget {
public:
  // The columns of the table, in order, by what they show.
  enum class Column { state, name, image, container, started, restartIn, restarts, actions };

  explicit ServiceTable(RoomClient& room, QWidget* parent = nullptr);
  ~ServiceTable() override;

  [[nodiscard]] const studio::Resource<ListServicesResult>& servicesResource() const { return *resource_; }
  [[nodiscard]] bool isRefreshing() const;
  [[nodiscard]] DeveloperDataTable* table() const { return table_; }
  [[nodiscard]] QLabel* messageLabel() const { return message_; }
  // What the table shows, in order.
  [[nodiscard]] const std::vector<ServiceRow>& rows() const { return rows_; }
  [[nodiscard]] const std::vector<Column>& shownColumns() const { return columns_; }
  // The table's column that shows `column`, or -1.
  [[nodiscard]] int columnIndex(Column column) const;
  [[nodiscard]] const std::set<std::string>& restartsInFlight() const { return inFlight_; }
  // The dialog of the last "Logs", while open.
  [[nodiscard]] studio::Dialog* logsDialog() const;

  void onTick();
  // By value: the rows are rebuilt while it runs.
  void restart(ServiceRow row);
  void openLogs(const std::string& containerId);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void rebuild();
  [[nodiscard]] DeveloperTableRow tableRow(const ServiceRow& row);
  // The shown row of that key (null when none is).
  [[nodiscard]] const ServiceRow* shownRow(const std::string& key) const;

  RoomClient& room_;
  std::unique_ptr<studio::Resource<ListServicesResult>> resource_;
  Subscription resourceChanges_;
  async::Timer timer_;
  std::set<std::string> inFlight_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QLabel* message_;
  QWidget* ready_;
  QVBoxLayout* readyColumn_;
  QWidget* body_ = nullptr;
  DeveloperDataTable* table_ = nullptr;
  ServiceColumns widthColumns_;
  std::vector<Column> columns_;
  std::vector<ServiceRow> rows_;
  QPointer<QWidget> logsDialog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
