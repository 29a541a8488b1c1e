#pragma once

// ContainerLogs: one container followed live, the content of the
// "Container logs" and "Service logs" dialogs. Above, the details panel,
// read again every second from the full container list (a tick is skipped
// while the previous read runs; a container missing from the list keeps its
// last details); below, ContainerLogStream.
//
// ContainerLogStream: the log's chunks, each trimmed, as items of a
// virtualized list with their terminal colours; the chunks of one frame are
// appended together and the list then kept at its end. At most kMaxLines
// are kept (the oldest go first). A log that fails ends with a muted
// "log stream ended: <error>" line. The stream is cancelled when the view
// goes.

#include "async/clock.h"
#include "core/subscription.h"
#include "tandrel/services/containers_records.h"
#include "tandrel/services/log_stream.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListView;

namespace tandrel {
class RoomClient;
}

namespace tandrel::devtools {

class ContainerDetailsPanel;
class ContainerLogModel;

class ContainerLogStream final : public QWidget {
public:
  static constexpr int kMaxLines = 100'000;

  explicit ContainerLogStream(LogStream logs, QWidget* parent = nullptr);
  // A list fed only by `append` (benchmarks).
  explicit ContainerLogStream(QWidget* parent = nullptr);
  ~ContainerLogStream() override;

  [[nodiscard]] QListView* list() const { return list_; }
  [[nodiscard]] QLabel* endedLine() const { return ended_; }
  [[nodiscard]] int lineCount() const;
  [[nodiscard]] QString line(int index) const;
  // A chunk of the log, shown (trimmed) after the next frame.
  void append(const QString& chunk);
  // Appends what arrived now rather than after the next frame (tests, benchmarks).
  void flushPending();
  // The selected lines' plain text to the clipboard.
  void copySelection();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void schedule();

  std::optional<LogStream> logs_;
  Subscription lines_;
  ContainerLogModel* model_;
  QListView* list_;
  QLabel* ended_;
  std::vector<QString> pending_;
  bool scheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ContainerLogs final : public QWidget {
public:
  ContainerLogs(RoomClient& room, std::string containerId, std::optional<RoomContainer> container = std::nullopt,
                QWidget* parent = nullptr);
  ~ContainerLogs() override;

  [[nodiscard]] ContainerDetailsPanel* details() const { return details_; }
  [[nodiscard]] ContainerLogStream* stream() const { return stream_; }
  [[nodiscard]] bool isRefreshing() const { return refreshing_; }

private:
  void refreshContainerDetails();

  RoomClient& room_;
  std::string containerId_;
  std::optional<RoomContainer> container_;
  std::optional<QString> error_;
  LogStream logs_;
  ContainerDetailsPanel* details_;
  ContainerLogStream* stream_;
  async::Timer timer_;
  bool refreshing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The "Container logs" / "Service logs" dialog: 1024 px wide, 600 to 700 px
// high, no action buttons, `ContainerLogs` as its content. Opened at once;
// the dialog (owned by the window, gone once closed).
QWidget* openContainerLogsDialog(QWidget* context, RoomClient& room, const std::string& containerId,
                                 std::optional<RoomContainer> container, const QString& title);

}  // namespace tandrel::devtools
