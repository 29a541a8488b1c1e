#pragma once

// The room's developer console: the view switcher, the filter row (logs and
// traces) and one of seven views: the live log, trace and metrics viewers
// over the room visit's event list, the container, image (with "Pull Image")
// and service tables, and the terminal sessions this console opened.
//
// Telemetry comes from the enclosing RoomDeveloperLogsScope when its list is
// this console's very list, else from a subscription of its own (a
// RoomDeveloperLogsListener: it shows a failed stream in the log view and
// subscribes again once the room has reconnected), made again only for
// another room or list.
//
// "Add Terminal" starts a private container from `terminalImage` (used as
// given) that receives the participant token only as TANDREL_TOKEN, and a
// tty exec in it. The console tracks the containers it started (and those
// the image table started for it): closing a session kills its command if it
// still runs and closes its input; when the last session of such a container
// closes, the container is stopped. Disposing the console does the same for
// everything it still holds. Sessions opened from the container table run in
// containers the console did not start, which it never stops.

#include "core/json.h"
#include "devtools/live_log_records.h"
#include "devtools/log_level_filter.h"
#include "devtools/views/developer_console_switcher.h"
#include "tandrel/specs/container_spec.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class ExecSession;
class RoomClient;
}  // namespace tandrel

namespace tandrel::studio {
class SearchableSelect;
}

namespace tandrel::devtools {

class ConsoleTerminalPane;
class RoomDeveloperLogsListener;
class RoomEventLog;

// What the console keeps for the room visit.
struct RoomDeveloperConsoleState {
  DeveloperConsoleView view = DeveloperConsoleView::logs;
  QString logSearch;
  QString traceSearch;
  LogLevelFilter logLevel = LogLevelFilter::all;
  int logClearCount = 0;
  bool startingTerminal = false;
  std::shared_ptr<ExecSession> selectedSession;
  std::vector<std::shared_ptr<ExecSession>> sessions;
  // The console's own log subscription (none under a matching scope); it
  // counts the events it appended (`eventVersion`) and knows its room.
  std::unique_ptr<RoomDeveloperLogsListener> ownSubscription;
  // Containers this console started, which it stops once done with them.
  std::set<std::string> ownContainers;
  // The log lines read by the last logs view, for the next one over the
  // same list (dropped when the list changes).
  std::optional<LiveLogRecords> keptLogRecords;
};

class RoomDeveloperConsole final : public QWidget {
public:
  static constexpr int kLevelSelectWidth = 190;
  static constexpr int kFilterGap = 12;
  inline static const QString kTokenNotice =
      QStringLiteral("The terminal's container receives your room access as TANDREL_TOKEN.");

  RoomDeveloperConsole(QString terminalImage, std::optional<Json> pricing, RoomClient& room, RoomEventLog& events,
                       QWidget* parent = nullptr);
  ~RoomDeveloperConsole() override;

  // Another room client or list: the log source is chosen again.
  void setRoom(RoomClient& room);
  void setEvents(RoomEventLog& events);
  void setPricing(std::optional<Json> pricing);

  [[nodiscard]] const RoomDeveloperConsoleState& state() const { return state_; }
  [[nodiscard]] const QString& terminalImage() const { return terminalImage_; }
  // The events the own subscription appended (0 without one).
  [[nodiscard]] std::int64_t ownVersion() const;
  [[nodiscard]] RoomClient* subscribedRoom() const;

  [[nodiscard]] DeveloperConsoleSwitcher* switcher() const { return switcher_; }
  [[nodiscard]] QWidget* filterRow() const { return filterRow_; }
  [[nodiscard]] QLineEdit* filterField() const { return filter_; }
  [[nodiscard]] studio::SearchableSelect* levelSelect() const { return level_; }
  [[nodiscard]] QPushButton* clearLogsButton() const { return clearLogs_; }
  // The view shown now (a viewer, a table, the images column, the terminal pane).
  [[nodiscard]] QWidget* currentView() const { return current_; }
  [[nodiscard]] ConsoleTerminalPane* terminalPane() const;

  void setView(DeveloperConsoleView view);
  // A session a table started (with the container it started for it, if any).
  void onRun(std::shared_ptr<ExecSession> session, std::optional<std::string> startedContainer = std::nullopt);
  void addTerminal();
  void clearLogs();
  void selectSession(const std::shared_ptr<ExecSession>& session);
  void closeSession(const std::shared_ptr<ExecSession>& session);

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void chooseLogSource();
  void startTerminal(QString command, std::optional<ContainerMountSpec> mounts);
  void openSession(std::shared_ptr<ExecSession> session);
  void finishStarting();
  void stopContainerIfDone(const std::string& containerId);
  void showCurrentView();
  void refreshFilterRow();
  void refreshTerminals();
  [[nodiscard]] QWidget* buildView(DeveloperConsoleView view);

  QString terminalImage_;
  std::optional<Json> pricing_;
  RoomClient* room_;
  RoomEventLog* events_;
  RoomDeveloperConsoleState state_;
  DeveloperConsoleSwitcher* switcher_;
  QWidget* filterRow_;
  QLineEdit* filter_;
  studio::SearchableSelect* level_;
  QWidget* levelGap_;
  QPushButton* clearLogs_;
  QVBoxLayout* viewSlot_;
  QPointer<QWidget> current_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
