/*
 * Puts a room's logs, traces, metrics, containers, images, services and terminals behind one row
 * of tabs. One view exists at a time: setView changes state_, and showCurrentView throws the old
 * widget away and builds the next from state_, so whatever must survive a switch (searches,
 * sessions, kept log records) lives there. Log events come from a surrounding scope or from a
 * subscription of the console's own. Terminals run in containers, and those the console started
 * are kept in ownContainers and stopped after their last session closes or when the console goes.
 */
#include "devtools/views/room_developer_console.h"

#include "async/uncaught.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "devtools/views/container_table.h"
#include "devtools/views/developer_console_terminals.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/image_table.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/live_metrics_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "devtools/views/pull_image_dialog.h"
#include "devtools/views/room_developer_logs_scope.h"
#include "devtools/views/service_table.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

constexpr int kConsoleInset = 12;

QString consoleErrorText(const std::exception_ptr& error) { return QString::fromStdString(failureTextForm(error)); }

void showRunFailure(QWidget* context, const QString& message) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("UnableToRunContainer"));
  dialog->setTitle(QObject::tr("Unable to run container"));
  dialog->setDescription(message);
  dialog->addAction(QObject::tr("OK"), "primary", [dialog] { dialog->dismiss(); });
  dialog->open().ignore();
}

std::vector<studio::SelectOption> levelOptions() {
  std::vector<studio::SelectOption> options;
  for (auto level : {LogLevelFilter::all, LogLevelFilter::trace, LogLevelFilter::debug, LogLevelFilter::info,
                     LogLevelFilter::warn, LogLevelFilter::error, LogLevelFilter::fatal}) {
    // Value and label are the same text, so the choice is turned back into a level with
    // logLevelFilterOfLabel.
    options.push_back({logLevelFilterLabel(level), logLevelFilterLabel(level)});
  }
  return options;
}

}  // namespace

RoomDeveloperConsole::RoomDeveloperConsole(QString terminalImage, std::optional<Json> pricing, RoomClient& room,
                                           RoomEventLog& events, QWidget* parent)
    : QWidget(parent),
      terminalImage_(std::move(terminalImage)),
      pricing_(std::move(pricing)),
      room_(&room),
      events_(&events) {
  setObjectName(QStringLiteral("RoomDeveloperConsole"));
  // The console sits in the always-dark panel: muted tabs, the chosen one lit and underlined.
  setStyleSheet(QStringLiteral(
      "QPushButton#DeveloperConsoleTab { background: transparent; border: none; border-radius: 0;"
      " border-bottom: 2px solid transparent; color: #8C8C8C; padding: 4px 6px; }"
      "QPushButton#DeveloperConsoleTab:hover { color: #D0D0D0; }"
      "QPushButton#DeveloperConsoleTab[selected=\"true\"] { color: #F5F5F5; border-bottom-color: #F5F5F5; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kConsoleInset, kConsoleInset, kConsoleInset, 0);
  column->setSpacing(kConsoleInset);

  switcher_ = new DeveloperConsoleSwitcher([this](DeveloperConsoleView view) { setView(view); });
  column->addWidget(switcher_);

  filterRow_ = new QWidget;
  filterRow_->setObjectName(QStringLiteral("DeveloperConsoleFilterRow"));
  auto* filters = new QHBoxLayout(filterRow_);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(0);
  filter_ = new QLineEdit;
  filter_->setObjectName(QStringLiteral("DeveloperConsoleFilter"));
  filter_->setClearButtonEnabled(true);
  // The row is shared by logs and traces, so the text goes to the search of the view in state_.
  // The cast yields null when current_ is another kind of view, and the text is then only
  // remembered.
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (state_.view == DeveloperConsoleView::traces) {
      state_.traceSearch = text;
      if (auto* traces = dynamic_cast<LiveTraceViewer*>(current_.data())) traces->setSearch(text);
    } else {
      state_.logSearch = text;
      if (auto* logs = dynamic_cast<LiveLogViewer*>(current_.data())) logs->setSearch(text);
    }
  });
  filters->addWidget(filter_, 1);
  levelGap_ = new QWidget;
  levelGap_->setFixedWidth(kFilterGap);
  filters->addWidget(levelGap_);
  level_ = new studio::SearchableSelect(levelOptions());
  level_->setObjectName(QStringLiteral("DeveloperConsoleLevel"));
  level_->setSearchable(false);
  level_->setFixedWidth(kLevelSelectWidth);
  level_->setValue(logLevelFilterLabel(LogLevelFilter::all));
  // The level is stored as well as applied, because a logs view built later takes it from state_.
  level_->setOnChanged([this](const QString& value) {
    state_.logLevel = logLevelFilterOfLabel(value);
    if (auto* logs = dynamic_cast<LiveLogViewer*>(current_.data())) logs->setLevel(state_.logLevel);
  });
  filters->addWidget(level_);
  auto* clearGap = new QWidget;
  clearGap->setFixedWidth(kFilterGap);
  filters->addWidget(clearGap);
  clearLogs_ = new QPushButton(tr("Clear Logs"));
  clearLogs_->setObjectName(QStringLiteral("DeveloperConsoleClearLogs"));
  clearLogs_->setIcon(studio::glyphIcon(studio::icons::kTrash, QColor("#F5F5F5")));
  clearLogs_->setIconSize(QSize(16, 16));
  clearLogs_->setCursor(Qt::PointingHandCursor);
  studio::setButtonVariant(clearLogs_, "outline");
  connect(clearLogs_, &QPushButton::clicked, this, [this] { clearLogs(); });
  filters->addWidget(clearLogs_);
  column->addWidget(filterRow_);

  viewSlot_ = new QVBoxLayout;
  viewSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(viewSlot_, 1);

  // Without a parent the scope is looked up once it has one (or is polished).
  if (parent) chooseLogSource();
  showCurrentView();
}

RoomDeveloperConsole::~RoomDeveloperConsole() {
  *alive_ = false;
  // The views go first: the terminal reads the sessions stopped below.
  delete current_;
  // The sessions are ended before the containers they run in are stopped below.
  for (const auto& session : state_.sessions) {
    if (!session->isInputClosed()) session->kill().ignore();
    session->stop().ignore();
  }
  // Containers whose last session was closed earlier have already left this set in
  // stopContainerIfDone. Failures are swallowed because there is no console left to show them.
  for (const auto& containerId : state_.ownContainers) {
    room_->containers().stop(containerId).listen([](const async::Future<void>&) {});
  }
}

std::int64_t RoomDeveloperConsole::ownVersion() const {
  // Zero while a surrounding scope supplies the events, since there is no subscription of our own
  // then.
  return state_.ownSubscription ? state_.ownSubscription->eventVersion() : 0;
}

RoomClient* RoomDeveloperConsole::subscribedRoom() const {
  return state_.ownSubscription ? state_.ownSubscription->room() : nullptr;
}

ConsoleTerminalPane* RoomDeveloperConsole::terminalPane() const {
  return dynamic_cast<ConsoleTerminalPane*>(current_.data());
}

void RoomDeveloperConsole::setRoom(RoomClient& room) {
  if (room_ == &room) return;
  room_ = &room;
  // An own subscription is bound to the former room and has to be replaced, whichever view is
  // open.
  chooseLogSource();
  // The tables read the room they were made with.
  if (state_.view == DeveloperConsoleView::containers || state_.view == DeveloperConsoleView::images ||
      state_.view == DeveloperConsoleView::services) {
    showCurrentView();
  }
}

void RoomDeveloperConsole::setEvents(RoomEventLog& events) {
  if (events_ == &events) return;
  events_ = &events;
  // Records kept from an earlier logs view were read from the former list and must not be adopted
  // for the new one.
  state_.keptLogRecords.reset();
  chooseLogSource();
  showCurrentView();
}

void RoomDeveloperConsole::setPricing(std::optional<Json> pricing) {
  pricing_ = std::move(pricing);
  // When another view is open the prices wait in pricing_, and buildView passes them to the next
  // metrics view.
  if (auto* metrics = dynamic_cast<LiveMetricsViewer*>(current_.data())) metrics->setPricing(pricing_);
}

bool RoomDeveloperConsole::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The scope is searched for from this widget, so a new parent can bring another scope into reach
  // or take the present one away.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) chooseLogSource();
  return handled;
}

void RoomDeveloperConsole::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  switcher_->setOneRow(width() >= DeveloperConsoleSwitcher::kOneRowWidth);
}

// Decides who feeds events_. A surrounding scope counts only if it holds the very same list; with
// a scope over another list, or none, the console subscribes by itself. It runs on each new
// parent, polish, room or list, so calling it again with nothing changed must have no effect.
void RoomDeveloperConsole::chooseLogSource() {
  auto* scope = RoomDeveloperLogsScope::maybeOf(this);
  if (scope && &scope->events() == events_) {
    state_.ownSubscription.reset();
    return;
  }
  auto& own = state_.ownSubscription;
  // A subscription that already fits is kept, as making it anew would interrupt the stream for no
  // gain.
  if (own && own->room() == room_ && &own->events() == events_) return;
  // Released first because make_unique would otherwise build the new listener while the old one is
  // still there.
  own.reset();
  own = std::make_unique<RoomDeveloperLogsListener>(*events_, room_);
}

// Leaving logs or traces forgets that view's filter: a search typed in logs is gone after a visit
// to metrics. The clearing must come before showCurrentView, which fills the filter row and the
// new view from these fields. Choosing the current view again rebuilds nothing.
void RoomDeveloperConsole::setView(DeveloperConsoleView view) {
  const bool changed = state_.view != view;
  state_.view = view;
  if (view != DeveloperConsoleView::logs) {
    state_.logSearch.clear();
    state_.logLevel = LogLevelFilter::all;
  }
  if (view != DeveloperConsoleView::traces) state_.traceSearch.clear();
  if (changed) showCurrentView();
}

void RoomDeveloperConsole::refreshFilterRow() {
  const bool logs = state_.view == DeveloperConsoleView::logs;
  const bool traces = state_.view == DeveloperConsoleView::traces;
  filterRow_->setVisible(logs || traces);
  filter_->setPlaceholderText(traces ? tr("Filter traces...") : tr("Filter..."));
  {
    // setText would otherwise run the textChanged handler while current_ is still the view being
    // left.
    const QSignalBlocker quiet(filter_);
    filter_->setText(traces ? state_.traceSearch : state_.logSearch);
  }
  level_->setValue(logLevelFilterLabel(state_.logLevel));
  levelGap_->setVisible(logs);
  level_->setVisible(logs);
  clearLogs_->setVisible(logs);
}

QWidget* RoomDeveloperConsole::buildView(DeveloperConsoleView view) {
  // The tables and the pane may call back after the console is gone, so their callbacks hold a
  // guarded pointer instead of this.
  QPointer<RoomDeveloperConsole> self = this;
  switch (view) {
    case DeveloperConsoleView::logs: {
      auto* logs = new LiveLogViewer;
      if (state_.keptLogRecords) {
        // Adopting resets the filter, so search and level are set after it. The events come last,
        // and records that already follow this list then read only what is newer.
        logs->adoptRecords(std::move(*state_.keptLogRecords));
        state_.keptLogRecords.reset();
      }
      logs->setSearch(state_.logSearch);
      logs->setLevel(state_.logLevel);
      logs->setEvents(events_);
      return logs;
    }
    case DeveloperConsoleView::traces: {
      auto* traces = new LiveTraceViewer;
      // Set before the events so that the first layout is already filtered.
      traces->setSearch(state_.traceSearch);
      traces->setEvents(events_);
      return traces;
    }
    case DeveloperConsoleView::metrics: {
      auto* metrics = new LiveMetricsViewer;
      metrics->setPricing(pricing_);
      metrics->setEvents(events_);
      return metrics;
    }
    case DeveloperConsoleView::containers:
      // No container id is passed on, so onRun does not count the container as the console's own,
      // and closing its last terminal here leaves it running.
      return new ContainerTable(*room_, [self](std::shared_ptr<ExecSession> session) {
        if (self) self->onRun(std::move(session));
      });
    case DeveloperConsoleView::images: {
      auto* column = new QWidget;
      column->setObjectName(QStringLiteral("DeveloperConsoleImages"));
      auto* lines = new QVBoxLayout(column);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(kConsoleInset);
      // Here the id of the container comes along with the session, which makes the console
      // responsible for stopping it.
      auto* table = new ImageTable(*room_, [self](std::shared_ptr<ExecSession> session, const std::string& containerId) {
        if (self) self->onRun(std::move(session), containerId);
      });
      QPointer<ImageTable> shownTable = table;
      lines->addWidget(pullImageButton(*room_, [shownTable] {
        if (shownTable) shownTable->reload();
      }), 0, Qt::AlignLeft);
      lines->addWidget(table, 1);
      return column;
    }
    case DeveloperConsoleView::services:
      return new ServiceTable(*room_);
    case DeveloperConsoleView::terminal: {
      ConsoleTerminalActions actions;
      actions.add = [self] {
        if (self) self->addTerminal();
      };
      actions.select = [self](const std::shared_ptr<ExecSession>& session) {
        if (self) self->selectSession(session);
      };
      actions.close = [self](const std::shared_ptr<ExecSession>& session) {
        if (self) self->closeSession(session);
      };
      return new ConsoleTerminalPane(std::move(actions));
    }
  }
  // Keeps the result non-null for a value outside the cases, since showCurrentView uses it without
  // a test.
  return new QWidget;
}

void RoomDeveloperConsole::showCurrentView() {
  switcher_->setCurrent(state_.view);
  // Reads state_ alone, so it can run before the new view exists.
  refreshFilterRow();
  if (current_) {
    // Taken before the viewer goes, so that returning to the logs need not read the whole list
    // again.
    if (auto* logs = dynamic_cast<LiveLogViewer*>(current_.data())) state_.keptLogRecords = logs->takeRecords();
    current_->hide();
    // The call can come from inside the old view, as when a container table's run callback
    // switches to the terminal. Deleting it on the spot would pull the widget away beneath its own
    // code.
    current_->deleteLater();
  }
  current_ = buildView(state_.view);
  viewSlot_->addWidget(current_);
  current_->show();
  // A terminal pane is built without sessions and gets them here; for other views this does
  // nothing.
  refreshTerminals();
}

void RoomDeveloperConsole::refreshTerminals() {
  if (auto* pane = terminalPane()) pane->show(state_.sessions, state_.selectedSession, state_.startingTerminal);
}

// Takes over a running session, selects it and brings the terminal view forward. startedContainer
// is given only when the container was started for this session and is the console's to stop.
void RoomDeveloperConsole::onRun(std::shared_ptr<ExecSession> session, std::optional<std::string> startedContainer) {
  if (!session) return;
  if (startedContainer) state_.ownContainers.insert(*startedContainer);
  state_.sessions.push_back(session);
  state_.selectedSession = std::move(session);
  if (state_.view != DeveloperConsoleView::terminal) {
    // Building the terminal view also refreshes the pane, so only the other branch has to do it
    // itself.
    setView(DeveloperConsoleView::terminal);
  } else {
    refreshTerminals();
  }
}

void RoomDeveloperConsole::selectSession(const std::shared_ptr<ExecSession>& session) {
  state_.selectedSession = session;
  refreshTerminals();
}

void RoomDeveloperConsole::addTerminal() {
  if (state_.startingTerminal) return;
  std::vector<RoomStorageMountSpec> mounts{RoomStorageMountSpec{"/data", std::nullopt, false}};
  promptForImageTerminal(this, QStringLiteral("bash -l"), mounts, kTokenNotice)
      .listen([this, alive = std::weak_ptr<bool>(alive_)](
                  const async::Future<std::optional<TerminalLaunchOptions>>& chosen) {
        // Nothing starts when the prompt failed or gave no options.
        if (alive.expired() || chosen.hasError() || !chosen.get()) return;
        const TerminalLaunchOptions options = *chosen.get();
        startTerminal(options.command, options.mounts);
      });
}

// Starts a container from the terminal image, then opens a session running the command in it.
// startingTerminal stays up from here until the session is listed or the start has failed, so each
// path on which the console still exists must reach finishStarting.
void RoomDeveloperConsole::startTerminal(QString command, std::optional<ContainerMountSpec> mounts) {
  state_.startingTerminal = true;
  refreshTerminals();
  // A bearer credential: it goes into the request and nowhere else.
  const std::string token = room_->protocol().token();
  // Without a token the container could not be given TANDREL_TOKEN, so nothing is started.
  if (token.empty()) {
    finishStarting();
    developerToast(this, tr("Unable to run container: %1").arg(tr("room token unavailable")), true);
    return;
  }
  ContainerRunRequest request;
  request.image = terminalImage_.toStdString();
  // Keeps the container alive with no work of its own; the user's command is run in it separately,
  // by exec.
  request.command = "sleep infinity";
  request.mounts = std::move(mounts);
  request.writableRootFs = true;
  request.template_ = "agent";
  request.private_ = true;
  request.env.set("TANDREL_TOKEN", token);
  // The room pointer is copied into the callback because room_ can no longer be read once the
  // console is gone, and a container that started too late still has to be stopped.
  room_->containers().run(std::move(request)).listen(
      [this, alive = std::weak_ptr<bool>(alive_), room = room_, command = command.toStdString()](
          const async::Future<std::string>& started) {
        if (alive.expired()) {
          // Nobody will close a terminal in it.
          if (!started.hasError()) room->containers().stop(started.get()).listen([](const async::Future<void>&) {});
          return;
        }
        if (started.hasError()) {
          finishStarting();
          // A refusal by the server carries a message meant to be read and gets a dialog. Other
          // errors get a toast and are also reported as uncaught.
          if (const auto* refused = errorAs<RoomServerException>(started.error())) {
            showRunFailure(this, QString::fromStdString(refused->message()));
          } else {
            developerToast(this, tr("Unable to run container: %1").arg(consoleErrorText(started.error())), true);
            async::reportUncaught(started.error(), "while starting a terminal");
          }
          return;
        }
        const std::string containerId = started.get();
        // Recorded here because openSession hands the session to onRun without a container id.
        state_.ownContainers.insert(containerId);
        openSession(room_->containers().exec(command, containerId, true));
        // Lowered after the session was added, so the pane goes from starting to a listed session
        // with no empty state between.
        finishStarting();
      });
}

void RoomDeveloperConsole::openSession(std::shared_ptr<ExecSession> session) {
  // A refused exec ends before any output: it is a failed start, not a session.
  session->exitCode().listen([this, alive = std::weak_ptr<bool>(alive_), weak = std::weak_ptr<ExecSession>(session)](
                                 const async::Future<std::int64_t>& exit) {
    // The callback holds the session weakly, since a strong pointer stored with the session's own
    // exit future could keep it alive for good. A session that ended without an error, or printed
    // something first, stays in the list for the user to read.
    auto ended = weak.lock();
    if (alive.expired() || !ended || !exit.hasError() || !ended->outputChunks().empty()) return;
    const auto* refused = errorAs<RoomServerException>(exit.error());
    if (!refused) return;
    const auto& sessions = state_.sessions;
    // A session the user has already closed needs no message about its end.
    if (std::find(sessions.begin(), sessions.end(), ended) == sessions.end()) return;
    showRunFailure(this, QString::fromStdString(refused->message()));
    // Deselected before closeSession refreshes the pane, which is then not told to show the
    // refused session.
    if (state_.selectedSession == ended) state_.selectedSession = nullptr;
    closeSession(ended);
  });
  onRun(std::move(session));
}

void RoomDeveloperConsole::finishStarting() {
  state_.startingTerminal = false;
  refreshTerminals();
}

void RoomDeveloperConsole::closeSession(const std::shared_ptr<ExecSession>& session) {
  auto& sessions = state_.sessions;
  const auto found = std::find(sessions.begin(), sessions.end(), session);
  // Makes closing a session twice harmless.
  if (found == sessions.end()) return;
  if (!session->isClosed() && !session->isInputClosed()) session->kill().ignore();
  session->stop().ignore();
  // Must come before stopContainerIfDone, which looks through the sessions still listed and would
  // otherwise find this one.
  sessions.erase(found);
  stopContainerIfDone(session->containerId());
  refreshTerminals();
}

// With two terminals in one of our own containers, closing the first finds the second still listed
// and returns; closing the second stops the container. Containers the console did not start are
// left alone.
void RoomDeveloperConsole::stopContainerIfDone(const std::string& containerId) {
  if (!state_.ownContainers.contains(containerId)) return;
  for (const auto& open : state_.sessions) {
    if (open->containerId() == containerId) return;
  }
  // Removed before the answer arrives, so the destructor does not ask for the same stop again. A
  // stop that fails is shown but not retried.
  state_.ownContainers.erase(containerId);
  room_->containers().stop(containerId).listen(
      [this, alive = std::weak_ptr<bool>(alive_)](const async::Future<void>& stopped) {
        if (alive.expired() || !stopped.hasError()) return;
        developerToast(this, tr("Stop container failed: %1").arg(consoleErrorText(stopped.error())), true);
      });
}

void RoomDeveloperConsole::clearLogs() {
  // Acts on the event list itself rather than on the viewer, so the effect is not limited to this
  // console if the list is shared.
  events_->clearLogs();
  ++state_.logClearCount;
}

}  // namespace tandrel::devtools
