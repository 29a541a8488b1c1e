#pragma once

// The container test of a scheduled task: a dialog that starts the task's
// container in its room over a room connection of its own, shows the
// container's output live in a terminal until it exits, and reports the exit
// code. Closing it while the container runs stops and deletes the container;
// nothing of the run touches the dialog once it is gone.
//
// Output goes through ContainerTestOutput first: the runtime's time and
// stream prefix comes off every line (also when a chunk ends inside it), and
// what the container could use to reach beyond the terminal (clipboard
// writes, window titles, hyperlinks: operating-system commands) is dropped,
// so the terminal shows text and colours only.

#include "async/future.h"
#include "async/lifetime.h"
#include "core/subscription.h"
#include "devtools/terminal_emulator.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/services/log_stream.h"
#include "tandrel/specs/container_spec.h"

#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::devtools {
class TandrelTerminalView;
}

namespace tandrel::studio {

class Badge;
class Dialog;
class Spinner;

// The runtime's prefix of a container log line: an ISO-8601 time (optional
// fraction and zone), white space, and optionally "stdout"/"stderr", a tag
// "F" or "P" and white space. Multi-line: it matches at every line start.
[[nodiscard]] const QRegularExpression& containerLogPrefix();

// The log's chunks as the terminal shows them. A line's prefix is removed
// once the line has gone far enough to tell (a chunk may end inside it);
// operating-system commands (ESC ] … BEL or ESC \, also cut across chunks,
// ended by a line feed at the latest) are dropped; a line feed without a
// carriage return before it gets one, since the terminal does not return
// the carriage by itself.
class ContainerTestOutput final {
public:
  // The text to show now.
  [[nodiscard]] QString feed(const QString& chunk);
  // The end of the log: what was still held back.
  [[nodiscard]] QString finish();

private:
  void emitLineText(const QString& text, QString& out);

  QString line_;            // the current line while its prefix is undecided
  bool lineDecided_ = false;
  enum class Escape { none, escape, command, commandEscape } escape_ = Escape::none;
  bool afterCarriageReturn_ = false;
};

// The environment of a test container: the variables in order with trimmed
// names (empty names skipped, a later one replacing an earlier one in
// place), then "COLUMNS" and "LINES" unless set: the terminal's size, or 120
// by 32 while it has reported none. A variable with a secret reference fails
// with PlainException "Container tests cannot resolve secret environment
// variable NAME."; one with a token with kApiAccessRefusal: no token is made
// for a test, and the user's own never goes into a container.
[[nodiscard]] TextMap containerTestEnvironment(const ContainerSpec& container,
                                               std::optional<std::pair<int, int>> terminalSize);

inline constexpr const char* kApiAccessRefusal =
    "Container tests cannot grant API access; save the task and let its schedule run it.";

// What the dialog shows.
struct ContainerTestState {
  bool running = true;
  bool stopping = false;
  bool stopRequested = false;
  QString status = QStringLiteral("Connecting");
  std::optional<QString> containerId;
  std::optional<std::int64_t> exitCode;
  std::optional<QString> error;
};

class ScheduledTaskContainerTestDialog final : public QWidget {
public:
  static constexpr int kWidth = 920;
  static constexpr int kHeight = 520;
  static constexpr int kMaxWidth = 980;
  static constexpr int kTerminalSpacing = 12;
  static constexpr int kDefaultColumns = 120;
  static constexpr int kDefaultRows = 32;
  static constexpr std::chrono::milliseconds kTerminalReadyWait{1000};
  static constexpr std::chrono::milliseconds kExitSettle{300};

  // Opens the dialog over the window of `context` and runs the container;
  // completes when the dialog is closed. The caller has checked the image.
  [[nodiscard]] static async::Future<void> open(QWidget* context, Tandrel account, QString projectId,
                                                QString roomName, ContainerSpec container);
  // The dialog as it looks in `state`, running nothing (previews).
  static Dialog* openPreview(QWidget* context, QString roomName, const ContainerTestState& state);

  ~ScheduledTaskContainerTestDialog() override;

  [[nodiscard]] const ContainerTestState& state() const { return state_; }
  [[nodiscard]] devtools::TerminalEmulator& terminal() { return terminal_; }
  [[nodiscard]] devtools::TandrelTerminalView* terminalView() const { return view_; }
  [[nodiscard]] QPushButton* stopButton() const { return stopButton_; }
  [[nodiscard]] QPushButton* closeButton() const { return closeButton_; }
  [[nodiscard]] Dialog* dialog() const { return dialog_; }
  [[nodiscard]] bool isTerminalReady() const { return terminalReady_; }
  // The terminal's size once it reported one.
  [[nodiscard]] std::optional<std::pair<int, int>> terminalSize() const { return terminalSize_; }
  // The room client while the test holds one.
  [[nodiscard]] std::shared_ptr<RoomClient> roomClient() const { return room_; }

  // A chunk of output: shown, or kept until the terminal is ready.
  void appendLog(const QString& chunk);
  // The "Stop" button: stops and deletes the container, ends "Stopped".
  void stopTest();

private:
  ScheduledTaskContainerTestDialog(Dialog* dialog, Tandrel account, QString projectId, QString roomName,
                                   ContainerSpec container, bool run);

  async::Task<void> run();
  async::Task<void> runStop();
  // Releases the log and takes the room client out of the state; the
  // container is then stopped (with force) and deleted as asked, while the
  // client is open and the container known, and the client disposed. That
  // part runs on its own, since the dialog may be gone by then; it answers
  // the delete's failure (null when none or not asked).
  async::Future<std::exception_ptr> cleanup(bool stopContainer, bool deleteContainer);
  void onTerminalResized(int columns, int rows);
  void markTerminalReady();
  // Output for the terminal, or for the buffer until the terminal is ready.
  void write(const QString& text);
  void logFailed(const std::exception_ptr& failure);
  void setStatus(const QString& status);
  void showState();

  Tandrel account_;
  QString projectId_;
  QString roomName_;
  ContainerSpec container_;
  Dialog* dialog_;

  devtools::TerminalEmulator terminal_;
  bool terminalReady_ = false;
  async::Completer<void> terminalReadySignal_;
  QString buffered_;
  std::optional<std::pair<int, int>> terminalSize_;
  ContainerTestOutput output_;

  std::shared_ptr<RoomClient> room_;
  std::optional<LogStream> logs_;
  Subscription logSubscription_;
  bool followingLogs_ = false;
  bool logFailureShown_ = false;
  bool closing_ = false;
  ContainerTestState state_;

  Spinner* spinner_ = nullptr;
  Badge* badge_ = nullptr;
  QLabel* exitCodeLabel_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  devtools::TandrelTerminalView* view_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  Spinner* stopSpinner_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
