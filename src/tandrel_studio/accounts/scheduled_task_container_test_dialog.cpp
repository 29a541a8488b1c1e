/*
 * Runs a container once in a project room and shows its output in a terminal inside a dialog. The
 * run connects to the room, starts the container, follows its log and waits for its exit, while
 * each chunk of log passes a filter that removes log prefixes and operating-system commands before
 * it reaches the terminal. Run, stop and close share one state record and one room client; whoever
 * cleans up first takes the client, so it is released once. Since a stop can happen during any
 * wait, the run looks at the stop request again after its waits and leaves the final status to the
 * stop.
 */
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"

#include "async/clock.h"
#include "async/waiting.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/views/terminal_view.h"
#include "tandrel/client/room_client.h"
#include "tandrel/client/short_lived_room.h"
#include "tandrel/services/containers_client.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tandrel::studio {

namespace {

constexpr QChar kContainerTestEscape = QChar(0x1B);
constexpr QChar kContainerTestBell = QChar(0x07);
// Past this, a line that could still be a prefix (a time and endless white
// space) is shown as it is: what is held back stays small.
constexpr qsizetype kContainerTestHeldLineLimit = 4096;
// The one-character (C1) forms of "operating-system command" and "string terminator".
constexpr QChar kContainerTestC1Command = QChar(0x9D);
constexpr QChar kContainerTestC1Terminator = QChar(0x9C);

// Gives the room connection of a test back: the container stopped (with
// force) and deleted as asked while the client is still open, then the
// client disposed. Touches nothing of the dialog, which may be gone; the
// delete's failure is the answer, every other failure is ignored.
async::Task<std::exception_ptr> releaseContainerTestRoom(std::shared_ptr<RoomClient> room,
                                                         std::optional<std::string> containerId, bool stopContainer,
                                                         bool deleteContainer) {
  // Stopping comes before deleting, and both need the open client, so disposing comes last. The
  // closed test is repeated for the delete because the connection can close while the stop is
  // awaited. A null room, as after an earlier cleanup, makes the whole call a no-op with no
  // failure.
  std::exception_ptr deleteFailure;
  if (room && containerId && stopContainer && !room->isClosed()) {
    auto stopping = async::settled(room->containers().stop(*containerId, true));
    (void)co_await stopping;
  }
  if (room && containerId && deleteContainer && !room->isClosed()) {
    auto deleting = async::settled(room->containers().deleteContainer(*containerId));
    deleteFailure = co_await deleting;
  }
  if (room) room->dispose();
  co_return deleteFailure;
}

const char* containerTestBadgeVariant(const QString& status) {
  if (status == QLatin1String("Failed")) return "destructive";
  if (status == QLatin1String("Running") || status == QLatin1String("Completed")) return "primary";
  if (status == QLatin1String("Stopped")) return "outline";
  // Statuses in between, such as "Starting container" and "Stopping", end up here.
  return "secondary";
}

}  // namespace

const QRegularExpression& containerLogPrefix() {
  // Matches a time at the start of a line, the white space after it and, if present, a stream name
  // with an F or P mark. From "TIME stdout F hello" it leaves "hello", and from "TIME hello" also
  // "hello". The white space is matched greedily, so indentation right after the time goes with
  // the prefix.
  static const QRegularExpression pattern(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})?\s+(?:(?:stdout|stderr)\s+[FP]\s+)?)"),
      QRegularExpression::MultilineOption);
  return pattern;
}

// ---- Output

QString ContainerTestOutput::feed(const QString& chunk) {
  // Chunks may break anywhere, so the start of a line is held in line_ until its prefix is
  // settled. With "TIME std" and then "out F hi\n", the first call returns nothing and the second
  // returns "hi" and the line break. Once a line is decided, its further pieces pass straight on.
  QString out;
  qsizetype position = 0;
  while (position < chunk.size()) {
    const qsizetype lineFeed = chunk.indexOf(QLatin1Char('\n'), position);
    const qsizetype end = lineFeed < 0 ? chunk.size() : lineFeed;
    const QStringView piece = QStringView(chunk).mid(position, end - position);
    if (lineDecided_) {
      emitLineText(piece.toString(), out);
    } else {
      line_ += piece;
      if (lineFeed >= 0) {
        // The line is complete, so an ordinary match settles it and nothing more needs to be held.
        const auto match = containerLogPrefix().match(line_);
        emitLineText(match.hasMatch() ? line_.mid(match.capturedEnd()) : line_, out);
        line_.clear();
      } else {
        // The prefix is settled once no longer match could still come: the
        // text after it has begun, or the line cannot be one.
        const auto match =
            containerLogPrefix().match(line_, 0, QRegularExpression::PartialPreferFirstMatch);
        // A full match that reaches the end of the held text is still open, as a stream name could
        // follow the time. The partial match mode reports "TIME std" as unfinished instead of
        // accepting the time alone and letting "std" out as text. A line such as "hello" cannot
        // become a prefix and goes out at once.
        const bool open = (match.hasPartialMatch() || (match.hasMatch() && match.capturedEnd() == line_.size())) &&
                          line_.size() < kContainerTestHeldLineLimit;
        if (!open) {
          emitLineText(match.hasMatch() ? line_.mid(match.capturedEnd()) : line_, out);
          line_.clear();
          lineDecided_ = true;
        }
      }
    }
    if (lineFeed < 0) break;
    // The line feed takes the same way as the text, so it also ends an unfinished command, and the
    // next line is searched for a prefix again.
    emitLineText(QStringLiteral("\n"), out);
    lineDecided_ = false;
    position = lineFeed + 1;
  }
  return out;
}

// Gives out what is still held at the end of the stream: an undecided line, and an escape
// character whose successor never came. An unfinished command is dropped. The state is reset, so a
// second call returns an empty text; both the end of the log and cleanup() may call it.
QString ContainerTestOutput::finish() {
  QString out;
  if (!lineDecided_ && !line_.isEmpty()) {
    const auto match = containerLogPrefix().match(line_);
    emitLineText(match.hasMatch() ? line_.mid(match.capturedEnd()) : line_, out);
  }
  line_.clear();
  lineDecided_ = false;
  if (escape_ == Escape::escape) out += kContainerTestEscape;
  escape_ = Escape::none;
  return out;
}

void ContainerTestOutput::emitLineText(const QString& text, QString& out) {
  auto put = [&](QChar c) {
    // A terminal moves straight down at a bare line feed, so a carriage return is put before it:
    // "a\nb" becomes "a\r\nb", while "a\r\nb" stays. The flag is a member so that a pair split
    // between two chunks is not doubled.
    if (c == QLatin1Char('\n') && !afterCarriageReturn_) out += QLatin1Char('\r');
    out += c;
    afterCarriageReturn_ = c == QLatin1Char('\r');
  };
  for (const QChar c : text) {
    // Removes operating-system commands, which run from escape and "]" to a bell, a string
    // terminator or escape and a backslash: a window title followed by "ok" leaves "ok". The state
    // is kept between calls, so a command may be split over chunks.
    switch (escape_) {
      case Escape::none:
        if (c == kContainerTestEscape) {
          escape_ = Escape::escape;
        } else if (c == kContainerTestC1Command) {
          escape_ = Escape::command;
        } else {
          put(c);
        }
        break;
      case Escape::escape:
        if (c == QLatin1Char(']')) {
          escape_ = Escape::command;
        } else if (c == kContainerTestEscape) {
          // The first escape is ordinary output, but the second may still open a command, so the
          // state stays.
          put(kContainerTestEscape);
        } else {
          // Other sequences, such as colours, go through whole for the terminal to interpret.
          put(kContainerTestEscape);
          put(c);
          escape_ = Escape::none;
        }
        break;
      case Escape::command:
      case Escape::commandEscape:
        // A command that never ends stops at the end of its line, so it cannot
        // swallow the rest of the output.
        if (c == QLatin1Char('\n')) {
          escape_ = Escape::none;
          put(c);
        } else if (c == kContainerTestBell || c == kContainerTestC1Terminator ||
                   (escape_ == Escape::commandEscape && c == QLatin1Char('\\'))) {
          escape_ = Escape::none;
        } else {
          // An escape inside a command may be the first half of its terminator. If no backslash
          // follows, the command simply goes on.
          escape_ = c == kContainerTestEscape ? Escape::commandEscape : Escape::command;
        }
        break;
    }
  }
}

// ---- Environment

TextMap containerTestEnvironment(const ContainerSpec& container, std::optional<std::pair<int, int>> terminalSize) {
  TextMap environment;
  for (const auto& variable : container.environment) {
    // Names are trimmed before use, and an entry with a blank name is skipped before its secret
    // and token settings are looked at.
    const std::string name = QString::fromStdString(variable.name).trimmed().toStdString();
    if (name.empty()) continue;
    // A refused variable ends the whole environment with an exception, so no container is started
    // with a value missing.
    if (variable.secret) {
      throw PlainException("Container tests cannot resolve secret environment variable " + name + ".");
    }
    if (variable.token) throw PlainException(kApiAccessRefusal);
    environment.set(name, variable.value.value_or(std::string()));
  }
  // A size set by the container's own variables wins over the terminal's. Without a reported size
  // the container is told 120 columns and 32 lines.
  if (!environment.contains("COLUMNS")) {
    environment.set("COLUMNS", std::to_string(terminalSize ? terminalSize->first : 120));
  }
  if (!environment.contains("LINES")) {
    environment.set("LINES", std::to_string(terminalSize ? terminalSize->second : 32));
  }
  return environment;
}

// ---- The dialog

ScheduledTaskContainerTestDialog::ScheduledTaskContainerTestDialog(Dialog* dialog, Tandrel account, QString projectId,
                                                                   QString roomName, ContainerSpec container, bool run)
    : account_(std::move(account)),
      projectId_(std::move(projectId)),
      roomName_(std::move(roomName)),
      container_(std::move(container)),
      dialog_(dialog),
      terminal_(kDefaultColumns, kDefaultRows, devtools::TerminalTheme::palette()) {
  setObjectName(QStringLiteral("containerTestDialog"));
  dialog->setTitle(QStringLiteral("Container Test"));
  dialog->setDescription(roomName_);
  dialog->setExtent(std::min(kWidth, kMaxWidth));
  // A press beside the dialog must not stop a running test by accident;
  // "Close" and Escape still close it.
  dialog->setBarrierDismissible(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(8);
  spinner_ = new Spinner(14);
  spinner_->setObjectName(QStringLiteral("containerTestSpinner"));
  badge_ = new Badge(state_.status, "secondary");
  badge_->setObjectName(QStringLiteral("containerTestStatus"));
  exitCodeLabel_ = new QLabel;
  exitCodeLabel_->setObjectName(QStringLiteral("containerTestExitCode"));
  exitCodeLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kMuted));
  top->addWidget(spinner_, 0, Qt::AlignVCenter);
  top->addWidget(badge_, 0, Qt::AlignVCenter);
  top->addWidget(exitCodeLabel_, 0, Qt::AlignVCenter);
  top->addStretch();
  column->addLayout(top);

  errorLabel_ = new QLabel;
  errorLabel_->setObjectName(QStringLiteral("containerTestError"));
  errorLabel_->setWordWrap(true);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
  column->addWidget(errorLabel_);

  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("containerTestTerminalBox"));
  box->setStyleSheet(QStringLiteral("#containerTestTerminalBox { border: 1px solid %1; border-radius: 8px; }")
                         .arg(colors::kBorder));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(1, 1, 1, 1);
  view_ = new devtools::TandrelTerminalView(
      terminal_, false, QMargins(kTerminalSpacing, kTerminalSpacing, kTerminalSpacing, kTerminalSpacing), false);
  view_->setObjectName(QStringLiteral("containerTestTerminal"));
  boxLayout->addWidget(view_);
  column->addWidget(box, 1);

  dialog->setBody(this);
  // The action can be pressed when the body is already gone, hence the guarded pointer.
  stopButton_ = dialog->addAction(QStringLiteral("Stop"), "destructive",
                                  [self = QPointer<ScheduledTaskContainerTestDialog>(this)] {
                                    if (self) self->stopTest();
                                  });
  stopButton_->setObjectName(QStringLiteral("containerTestStop"));
  stopSpinner_ = new Spinner(14, stopButton_);
  stopSpinner_->setColor(color(colors::kForeground));
  auto* inside = new QHBoxLayout(stopButton_);
  inside->setContentsMargins(8, 0, 0, 0);
  inside->addWidget(stopSpinner_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addStretch();
  // The label is centred and the spinner sits at the left, so room for the spinner and its gap is
  // kept on both sides: a label 30 wide gives 30 + 2 * 30 = 90.
  stopButton_->setMinimumWidth(stopButton_->fontMetrics().horizontalAdvance(QStringLiteral("Stop")) + 2 * (14 + 16));
  // The spinner's row inside must not make the button take the row's width.
  stopButton_->setSizePolicy(QSizePolicy::Fixed, stopButton_->sizePolicy().verticalPolicy());
  closeButton_ = dialog->addAction(QStringLiteral("Close"), "outline", [dialog] { dialog->dismiss(); });
  closeButton_->setObjectName(QStringLiteral("containerTestClose"));

  // The dialog is 520 high: the body takes what its title and buttons leave.
  setFixedHeight(100);
  const int chrome = std::max(0, dialog->sizeHint().height() - 100);
  setFixedHeight(std::max(200, kHeight - chrome));

  terminal_.onResize = [this](int columns, int rows) { onTerminalResized(columns, rows); };
  // Needs every widget built above. It comes before the run starts, so the first status is on
  // screen by then.
  showState();
  // The parameter hides the method of the same name, so the call has to go through this.
  if (run) async::detach(this->run());
}

ScheduledTaskContainerTestDialog::~ScheduledTaskContainerTestDialog() {
  lifetime_.end();
  // The callback points to this object and must not be called during the rest of the destruction.
  terminal_.onResize = nullptr;
  // Keeps cleanup() from writing the remaining output to a terminal that is going away. The
  // release itself works on the client and id handed to it, so it can finish after the dialog.
  closing_ = true;
  // Closing while the test runs stops and deletes its container; after a run
  // that ended there is nothing left to release.
  async::detach(cleanup(true, true));
}

async::Future<void> ScheduledTaskContainerTestDialog::open(QWidget* context, Tandrel account, QString projectId,
                                                           QString roomName, ContainerSpec container) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("containerTestDialogFrame"));
  // The body is not kept here: its constructor hands it to the dialog through setBody().
  new ScheduledTaskContainerTestDialog(dialog, std::move(account), std::move(projectId), std::move(roomName),
                                       std::move(container), true);
  return dialog->open().then([](const QVariant&) {});
}

Dialog* ScheduledTaskContainerTestDialog::openPreview(QWidget* context, QString roomName,
                                                      const ContainerTestState& state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("containerTestDialogFrame"));
  // The account is empty and the run is switched off, so nothing connects; the given state is
  // simply put on show.
  auto* body = new ScheduledTaskContainerTestDialog(dialog, Tandrel(std::string(), std::string()), QString(),
                                                    std::move(roomName), ContainerSpec{}, false);
  body->state_ = state;
  body->markTerminalReady();
  body->showState();
  async::detach(dialog->open());
  return dialog;
}

void ScheduledTaskContainerTestDialog::onTerminalResized(int columns, int rows) {
  terminalSize_ = std::make_pair(columns, rows);
  markTerminalReady();
}

void ScheduledTaskContainerTestDialog::markTerminalReady() {
  // Reached from the first size report, from the run when its wait is over and from the preview;
  // the first of them does the work.
  if (terminalReady_) return;
  terminalReady_ = true;
  terminalReadySignal_.tryComplete();
  // Output that came early is written in one go, and the exchange empties the buffer. Later text
  // goes directly to the terminal, so the order is kept.
  if (!buffered_.isEmpty()) terminal_.write(std::exchange(buffered_, QString()).toUtf8());
}

void ScheduledTaskContainerTestDialog::write(const QString& text) {
  if (text.isEmpty()) return;
  if (terminalReady_) {
    terminal_.write(text.toUtf8());
  } else {
    buffered_ += text;
  }
}

void ScheduledTaskContainerTestDialog::appendLog(const QString& chunk) { write(output_.feed(chunk)); }

void ScheduledTaskContainerTestDialog::logFailed(const std::exception_ptr& failure) {
  // The line stream and its completion can both report the same failure, so one message is shown.
  // Once cleanup() has stopped following the log, failures are ignored, as the cancelling itself
  // may cause them.
  if (!followingLogs_ || logFailureShown_) return;
  logFailureShown_ = true;
  // The message goes through the filter like any log text; its leading line feed first brings out
  // a line still held there.
  write(output_.feed(QStringLiteral("\n[log stream failed: ") + QString::fromStdString(failureTextForm(failure)) +
                     QStringLiteral("]\n")));
}

void ScheduledTaskContainerTestDialog::stopTest() { async::detach(runStop()); }

async::Task<void> ScheduledTaskContainerTestDialog::runStop() {
  co_await async::bind(lifetime_);
  // A second press, or one after the test has ended, does nothing.
  if (!state_.running || state_.stopping) co_return;
  state_.stopping = true;
  // Set before the cleanup, so that run(), when its pending wait ends or fails, sees the request
  // and does not report a failure of its own.
  state_.stopRequested = true;
  setStatus(QStringLiteral("Stopping"));
  auto cleaning = cleanup(true, true);
  (void)co_await cleaning;
  state_.running = false;
  state_.stopping = false;
  setStatus(QStringLiteral("Stopped"));
}

async::Future<std::exception_ptr> ScheduledTaskContainerTestDialog::cleanup(bool stopContainer,
                                                                           bool deleteContainer) {
  // Cleared before the subscription and the log are cancelled, so that their late callbacks write
  // nothing.
  followingLogs_ = false;
  logSubscription_.cancel();
  if (!closing_) write(output_.finish());
  if (logs_) {
    async::detach(logs_->cancel());
    logs_.reset();
  }
  std::optional<std::string> containerId;
  if (state_.containerId) containerId = state_.containerId->toStdString();
  // The exchange leaves room_ null. A later cleanup finds no client and releases nothing, and
  // run() can tell from the null that its room was taken.
  return releaseContainerTestRoom(std::exchange(room_, nullptr), std::move(containerId), stopContainer,
                                  deleteContainer);
}

async::Task<void> ScheduledTaskContainerTestDialog::run() {
  co_await async::bind(lifetime_);
  {
    // The container learns the terminal's size from its environment: give
    // the view a moment to report it.
    auto ready = async::settled(
        async::withTimeout(terminalReadySignal_.future(), async::Duration(kTerminalReadyWait)));
    (void)co_await ready;
    // When no size arrived in time, the run goes on and the output is let through at the
    // terminal's present size.
    markTerminalReady();
  }
  std::exception_ptr failure;
  try {
    auto connecting = account_.connectRoom(projectId_.toStdString(), roomName_.toStdString(), std::nullopt);
    const RoomConnectionInfo info = co_await connecting;
    // A stop during connecting finds no client to release yet, so the run ends before it makes
    // one.
    if (state_.stopRequested) co_return;
    room_ = makeShortLivedRoomClient(info);
    auto starting = startShortLivedRoom(room_);
    co_await starting;
    // A stop during this wait has taken the client away, and room_ must not be used any more.
    if (state_.stopRequested || !room_) co_return;
    setStatus(QStringLiteral("Starting container"));

    ContainerRunRequest request;
    request.image = container_.image;
    request.command = container_.command.value_or(std::string());
    request.mounts = container_.storage;
    request.writableRootFs = container_.writableRootFs.value_or(false);
    request.workingDir = container_.workingDir;
    request.private_ = container_.private_;
    // Throws for a secret or token variable. The container has not been started at that point, and
    // the message becomes the dialog's error.
    request.env = containerTestEnvironment(container_, terminalSize_);
    auto running = room_->containers().run(std::move(request));
    const std::string containerId = co_await running;
    // From here on cleanup() has an id, so stopping or closing can also stop and delete the
    // container.
    state_.containerId = QString::fromStdString(containerId);
    if (state_.stopRequested || !room_) co_return;
    setStatus(QStringLiteral("Running"));

    logs_ = room_->containers().logs(containerId);
    followingLogs_ = true;
    logSubscription_ = logs_->lines().listen(
        [this](const std::string& chunk) { appendLog(QString::fromStdString(chunk)); },
        [this](std::exception_ptr error) { logFailed(error); },
        [this] {
          // The stream ended by itself, so a last line without a line feed is brought out.
          if (followingLogs_) write(output_.finish());
        });
    logs_->done().then(
        this, [] {}, [this](std::exception_ptr error) { logFailed(error); });

    auto exiting = room_->containers().waitForExit(containerId);
    const std::int64_t exitCode = co_await exiting;
    // Log lines can still arrive after the exit is reported, and the cleanup below cuts the log
    // off.
    auto settling = async::delay(kExitSettle);
    co_await settling;

    std::optional<async::Future<void>> logEnd;
    // Taken before the cleanup, which resets logs_.
    if (logs_) logEnd = logs_->done();
    // An exited test container is of no further use: it goes, so that tests
    // do not pile up in the room. Failing to delete it is only worth a line.
    auto cleaning = cleanup(false, !state_.stopRequested);
    const std::exception_ptr deleteFailure = co_await cleaning;
    if (deleteFailure && !state_.stopRequested) {
      write(output_.feed(QStringLiteral("\n[container delete failed: ") +
                         QString::fromStdString(failureTextForm(deleteFailure)) + QStringLiteral("]\n")));
    }
    if (logEnd) {
      auto ended = async::settled(*logEnd);
      (void)co_await ended;
    }
    // The stop may have come during the waits above; runStop() then sets the status.
    if (state_.stopRequested) co_return;

    state_.exitCode = exitCode;
    state_.running = false;
    // An exit code of 3 gives the status "Failed" with "Container exited with code 3.", and the
    // code is shown beside the badge as well.
    if (exitCode != 0) {
      state_.error = QStringLiteral("Container exited with code %1.").arg(exitCode);
      setStatus(QStringLiteral("Failed"));
    } else {
      setStatus(QStringLiteral("Completed"));
    }
  } catch (...) {
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  auto cleaning = cleanup(false, state_.stopRequested);
  (void)co_await cleaning;
  // A stop takes the room away under the running calls, so their failure is expected and is not
  // shown.
  if (state_.stopRequested) co_return;
  state_.running = false;
  state_.error = QString::fromStdString(failureTextForm(failure));
  setStatus(QStringLiteral("Failed"));
}

void ScheduledTaskContainerTestDialog::setStatus(const QString& status) {
  state_.status = status;
  showState();
}

// Brings every widget in line with state_, whatever was shown before. A change to state_ needs a
// call of this, directly or through setStatus(), to become visible.
void ScheduledTaskContainerTestDialog::showState() {
  spinner_->setVisible(state_.running);
  badge_->setText(state_.status);
  badge_->setVariant(containerTestBadgeVariant(state_.status));
  exitCodeLabel_->setVisible(state_.exitCode.has_value());
  exitCodeLabel_->setText(state_.exitCode ? QStringLiteral("exit code %1").arg(*state_.exitCode) : QString());
  errorLabel_->setVisible(state_.error.has_value());
  errorLabel_->setText(state_.error.value_or(QString()));
  view_->setTranslucentBackground(!state_.running);
  stopButton_->setVisible(state_.running);
  // While stopping, the button stays in place but cannot be pressed, and its spinner shows that
  // the stop is under way.
  stopButton_->setEnabled(!state_.stopping);
  stopSpinner_->setVisible(state_.stopping);
  // The container's id joins the room name once the container has been started.
  dialog_->setDescription(state_.containerId ? roomName_ + QStringLiteral(" · ") + *state_.containerId : roomName_);
}

}  // namespace tandrel::studio
