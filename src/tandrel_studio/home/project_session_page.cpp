/*
 * Shows one session: a header with its state and links, and below it the logs, traces or metrics
 * chosen by view_. Resources fetch the raw rows, a listener converts them as they arrive, and
 * rebuildBody() lends the converted data to a viewer built by name. Log lines are handed over to
 * the viewer on show and must be taken back before it is replaced, whereas the other two kinds
 * stay in converted_. Stopping a session runs as a coroutine that polls the record, and it checks
 * after each wait that the page still exists.
 */
#include "tandrel_studio/home/project_session_page.h"

#include "components/ui/badge.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "components/ui/tooltip.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "session/get_tandrel_client.h"
#include "session/utils/download_report_file.h"
#include "session/utils/short_id.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/project_tabs.h"
#include "tandrel_studio/home/session_log_viewer.h"
#include "tandrel_studio/home/session_stop.h"
#include "tandrel_studio/home/session_telemetry_viewers.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Nothing is returned for a missing key or a value that is not a string; an empty string still
// counts as a value.
std::optional<QString> sessionText(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// A missing record, or a flag that is absent or not a boolean, counts as not active, so the Stop
// button needs an explicit true.
bool sessionIsActive(const std::optional<Json>& record) {
  if (!record || !record->is_object()) return false;
  const auto it = record->find("is_active");
  return it != record->end() && it->is_boolean() && it->get<bool>();
}

QPushButton* linkButton(const QString& text) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, "ghost");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* badgeButton(const QString& text, const char* variant) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* separatorLabel() {
  auto* label = new QLabel(QStringLiteral("/"));
  setTextStyle(label, "muted");
  return label;
}

// Stopping uses the client that getTandrelClient() gives, and falls back to the page's own when
// that call throws.
Tandrel sessionStopClient(const Tandrel& fallback) {
  try {
    return getTandrelClient();
  } catch (const std::exception&) {
    return fallback;
  }
}

// A coroutine of its own, holding its arguments: a lambda's captures would
// go with the resource that holds it, while the request is still out.
async::Future<Json> loadSessionRecord(Tandrel client, std::string project, std::string session) {
  // A session the server no longer knows is shown as one that ended.
  try {
    co_return co_await client.getSession(project, session);
  } catch (const NotFoundException&) {
  }
  // This record has neither a room nor an agent, so the title falls back to the session's id, the
  // badge reads "Not Live" and there is no Goto button. It also ends the polling in stop(). Other
  // exceptions pass through and make the resource fail.
  co_return Json{{"id", session}, {"is_active", false}};
}

}  // namespace

// Either sign is enough: the kind "agent", or an agent name whatever the kind says.
bool isAgentSession(const Json& session) {
  return sessionText(session, "kind") == QStringLiteral("agent") || sessionText(session, "agent_name").has_value();
}

// An agent session without a name falls through to its room, and a record with neither gives
// nothing.
std::optional<QString> sessionRecordTarget(const Json& session) {
  if (isAgentSession(session)) {
    if (auto agent = sessionText(session, "agent_name")) return agent;
  }
  return sessionText(session, "room_name");
}

// Goes from the fullest title to the barest. With a room "lab" and a readable start time it is
// "Session started ... in lab"; if the time is missing or can't be parsed it is just "lab"; with
// no target it is "Session " and the short id, or the full id if that can't be shortened.
QString sessionTitle(const std::optional<Json>& session, const QString& sessionId) {
  if (!session || !session->is_object()) return QStringLiteral("Session loading...");
  const auto target = sessionRecordTarget(*session);
  if (!target) {
    const auto shortId = maybeFromUUID(sessionId.toStdString());
    return "Session " + (shortId ? QString::fromStdString(*shortId) : sessionId);
  }
  if (const auto created = sessionText(*session, "created_at")) {
    if (const auto time = Timestamp::parseIso8601Utc(created->toStdString())) {
      return "Session started " + timeAgo(*time) + " in " + *target;
    }
  }
  return *target;
}

ProjectSessionPage::ProjectSessionPage(Tandrel client, QString projectId, QString sessionId, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      stopClient_(sessionStopClient(client_)),
      projectId_(std::move(projectId)),
      sessionId_(std::move(sessionId)) {
  setObjectName(QStringLiteral("ProjectSessionPage"));
  addSessionTelemetryViewers();
  const std::string project = projectId_.toStdString();
  const std::string session = sessionId_.toStdString();
  // Each loader holds its own copies of the client and the ids it needs and doesn't capture the
  // page, so running it touches no member of the page.
  allEvents_ = std::make_unique<Resource<std::vector<Json>>>(
      [client = client_, project, session] { return client.listSessionEvents(project, session); });
  spans_ = std::make_unique<Resource<std::vector<Json>>>(
      [client = client_, project, session] { return client.listSessionSpans(project, session); });
  metrics_ = std::make_unique<Resource<std::vector<Json>>>(
      [client = client_, project, session] { return client.listSessionMetrics(project, session); });
  project_ = std::make_unique<Resource<Json>>([client = client_, project] { return client.getProject(project); });
  session_ = std::make_unique<Resource<Json>>(
      [client = client_, project, session] { return loadSessionRecord(client, project, session); });
  participantCounts_ = std::make_unique<Resource<std::map<std::string, double>>>(
      [client = client_, project, session] { return client.getSessionParticipantCounts(project, session); });
  pricing_ = std::make_unique<Resource<Json>>([client = client_] { return client.getPricing(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("SessionHeader"));
  headerRow_ = new QHBoxLayout(header_);
  headerRow_->setContentsMargins(8, 8, 8, 8);
  headerRow_->setSpacing(4);
  layout->addWidget(header_);

  auto* toolbar = new QWidget;
  auto* toolbarRow = new QHBoxLayout(toolbar);
  toolbarRow->setContentsMargins(16, 0, 16, 0);
  toolbarRow->setSpacing(8);
  tabs_ = new ChoiceTabs({QStringLiteral("Logs"), QStringLiteral("Traces"), QStringLiteral("Metrics")}, 300,
                         [this](int index) { setView(ProjectSessionView(index)); });
  tabs_->setContentsMargins(20, 16, 0, 8);
  toolbarRow->addWidget(tabs_);
  refresh_ = glyphButton(icons::kRefresh, 16, "icon", QStringLiteral("Refresh"));
  connect(refresh_, &QPushButton::clicked, this, [this] { refreshTelemetry(); });
  toolbarRow->addWidget(refresh_);
  download_ = glyphButton(icons::kDownload, 16, "icon", QStringLiteral("Download raw JSON"));
  Tooltip::attach(download_, QStringLiteral("Download raw JSON"));
  connect(download_, &QPushButton::clicked, this, [this] { downloadCurrentRawJson(); });
  toolbarRow->addWidget(download_);
  toolbarRow->addStretch();
  filter_ = new QLineEdit;
  filter_->setFixedWidth(400);
  // textEdited fires for typing but not for setText(), so the text that rebuildToolbar() puts in
  // the field doesn't come back here.
  connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) {
    (view_ == ProjectSessionView::logs ? logsFilter_ : tracesFilter_) = text;
    // The trace tree keeps its expanded rows while a search is typed.
    if (auto* traces = view_ == ProjectSessionView::traces ? shownTraceViewer() : nullptr) {
      // Only the viewer gets the trimmed text. The stored filter stays as typed, since
      // rebuildToolbar() compares it with the field and would otherwise remove a space the user
      // has just entered.
      traces->setSearch(text.trimmed());
      return;
    }
    rebuildBody();
  });
  toolbarRow->addWidget(filter_);
  levelBox_ = new QWidget;
  auto* levelRow = new QHBoxLayout(levelBox_);
  levelRow->setContentsMargins(10, 0, 0, 0);
  std::vector<SelectOption> levels;
  for (auto filter : devtools::kLogLevelFilters) {
    // The label serves as both value and text of an option, so the change handler finds the filter
    // again by comparing labels.
    levels.push_back({devtools::logLevelFilterLabel(filter), devtools::logLevelFilterLabel(filter)});
  }
  levelSelect_ = new SearchableSelect(std::move(levels));
  levelSelect_->setObjectName(QStringLiteral("LogLevelSelect"));
  levelSelect_->setSearchable(false);
  levelSelect_->setFixedWidth(180);
  levelSelect_->setValue(devtools::logLevelFilterLabel(level_));
  levelSelect_->setOnChanged([this](const QString& value) {
    // Starts from "all", so a value that matches no label shows every level.
    level_ = devtools::LogLevelFilter::all;
    for (auto filter : devtools::kLogLevelFilters) {
      if (devtools::logLevelFilterLabel(filter) == value) level_ = filter;
    }
    rebuildBody();
  });
  levelRow->addWidget(levelSelect_);
  toolbarRow->addWidget(levelBox_);
  layout->addWidget(toolbar);

  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("SessionTelemetryBody"));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setProperty("role", "card");
  bodyLayout_ = new QVBoxLayout(frame);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  auto* frameBox = new QWidget;
  auto* frameRow = new QVBoxLayout(frameBox);
  frameRow->setContentsMargins(16, 0, 16, 16);
  frameRow->addWidget(frame);
  layout->addWidget(frameBox, 1);

  // Makes one listener per view. Rows are converted even for a view that isn't on show, so
  // switching to it later needs no conversion, but only the current view is redrawn.
  auto onRows = [this](ProjectSessionView view) {
    return [this, view] {
      // Conversion comes before the redraw because the body is built from the converted data.
      // While a request is running or has failed there is nothing new to convert.
      if (rowsOf(view).isReady()) convert(view);
      if (view == view_) {
        rebuildToolbar();
        rebuildBody();
      }
    };
  };
  listening_.push_back(allEvents_->addListener(onRows(ProjectSessionView::logs)));
  listening_.push_back(spans_->addListener(onRows(ProjectSessionView::traces)));
  listening_.push_back(metrics_->addListener(onRows(ProjectSessionView::metrics)));
  for (ChangeEmitter* resource :
       std::initializer_list<ChangeEmitter*>{project_.get(), session_.get(), participantCounts_.get()}) {
    listening_.push_back(resource->addListener([this] { rebuildHeader(); }));
  }
  // Prices are used by the metrics viewer alone, so the other views are left undisturbed when they
  // arrive.
  listening_.push_back(pricing_->addListener([this] {
    if (view_ == ProjectSessionView::metrics) rebuildBody();
  }));
  rebuildHeader();
  rebuildToolbar();
  rebuildBody();
}

ProjectSessionPage::~ProjectSessionPage() = default;

// The resources are held by pointer, so this const method can still give out one that callers may
// refresh.
Resource<std::vector<Json>>& ProjectSessionPage::rowsOf(ProjectSessionView view) const {
  switch (view) {
    case ProjectSessionView::logs: return *allEvents_;
    case ProjectSessionView::traces: return *spans_;
    case ProjectSessionView::metrics: return *metrics_;
  }
  return *allEvents_;
}

void ProjectSessionPage::convert(ProjectSessionView view) {
  const auto& rows = rowsOf(view).value();
  if (!rows) return;
  if (view == ProjectSessionView::logs) {
    // The converter reports the rows it could not turn into lines, and their number is kept for
    // the note under the viewer.
    auto lines = convertSessionLogLines(*rows);
    logLines_ = std::move(lines.records);
    skippedLogRows_ = lines.skipped;
    // A shown viewer keeps the old lines until it goes; they are not taken back.
    logViewer_ = nullptr;
    return;
  }
  // Spans and metrics share one result type and are stored by view, replacing the earlier result
  // as a whole.
  converted_[view] = std::make_shared<ConvertedTelemetry>(
      view == ProjectSessionView::traces ? convertSessionSpans(*rows) : convertSessionMetrics(*rows));
}

// Log lines live in one place at a time, either in logLines_ or in the viewer on show, which
// avoids copying a long log at each redraw. If no viewer has them this does nothing, so lines
// freshly stored by convert() are not overwritten by old ones.
void ProjectSessionPage::takeBackLogLines() {
  if (!logViewer_) return;
  logLines_ = logViewer_->viewer()->takeRecords();
  logViewer_ = nullptr;
}

const ConvertedTelemetry* ProjectSessionPage::converted(ProjectSessionView view) const {
  const auto it = converted_.find(view);
  return it == converted_.end() ? nullptr : it->second.get();
}

// Gives null while the body is a loader or a failure view; typing in the trace filter then goes
// through a full rebuild.
devtools::LiveTraceViewer* ProjectSessionPage::shownTraceViewer() const {
  if (!body_) return nullptr;
  for (auto* child : body_->findChildren<QWidget*>()) {
    if (auto* traces = dynamic_cast<SessionTraceViewer*>(child)) return traces->viewer();
  }
  return nullptr;
}

QString ProjectSessionPage::filterText() const {
  return view_ == ProjectSessionView::logs ? logsFilter_ : view_ == ProjectSessionView::traces ? tracesFilter_ : QString();
}

// Leaving a view clears its filter, and leaving the logs also resets the level, so coming back
// starts unfiltered. This has to happen while view_ still names the old view.
void ProjectSessionPage::setView(ProjectSessionView view) {
  if (view == view_) return;
  if (view_ == ProjectSessionView::logs) {
    logsFilter_.clear();
    level_ = devtools::LogLevelFilter::all;
  }
  if (view_ == ProjectSessionView::traces) tracesFilter_.clear();
  view_ = view;
  rebuildToolbar();
  rebuildBody();
}

// All three kinds are fetched again, not just the one on show, so the tabs don't mix rows from
// different refreshes for longer than the requests take.
void ProjectSessionPage::refreshTelemetry() {
  allEvents_->refresh().ignore();
  metrics_->refresh().ignore();
  spans_->refresh().ignore();
}

// These are the rows as received, including any that could not be converted. The pointer leads
// into the resource, so use it at once and don't keep it across a refresh.
const std::vector<Json>* ProjectSessionPage::currentRawJsonData() const {
  const auto& rows = rowsOf(view_);
  if (!rows.isReady() || !rows.value()) return nullptr;
  return &*rows.value();
}

QString ProjectSessionPage::downloadFileName(ProjectSessionView view) const {
  return sessionExportFileName(sessionId_, view);
}

void ProjectSessionPage::downloadCurrentRawJson() {
  const auto* rows = currentRawJsonData();
  // Without a ready answer there is nothing to write, so no file is made; rebuildToolbar()
  // disables the button in that case too.
  if (!rows) return;
  downloadReportFile(downloadFileName(view_).toStdString(), sessionExportContent(*rows), "application/json").ignore();
}

void ProjectSessionPage::stop() {
  // The Stop button stays clickable while a stop is running, so this is what makes further clicks
  // harmless.
  if (stopping_) return;
  const auto target = session_->value() ? sessionRecordTarget(*session_->value()) : std::nullopt;
  // The page, target and lifetime are parameters because a coroutine keeps its parameters in its
  // own frame. Captures would belong to the temporary lambda, which is gone once this statement
  // ends, long before the coroutine does.
  [](ProjectSessionPage* page, QString target, std::weak_ptr<char> alive) -> async::Task<void> {
    const bool confirmed = co_await confirmSessionStop(page, target);
    // The page may have been destroyed while the dialog was open, so the lifetime is tested before
    // the page is read. stopping_ is tested again because two dialogs could have been opened
    // before either was confirmed.
    if (alive.expired() || !confirmed || page->stopping_) co_return;
    page->stopping_ = true;
    page->rebuildHeader();
    try {
      co_await page->stopClient_.terminate(page->projectId_.toStdString(), page->sessionId_.toStdString());
      // After the request is accepted the record is asked for again about once a second, until it
      // is no longer active. A session the server has forgotten loads as inactive and ends the
      // loop as well.
      while (!alive.expired()) {
        co_await page->session_->refresh();
        // Both waits in this loop can outlive the page: this line covers the refresh, and the
        // loop's condition covers the delay.
        if (alive.expired() || !sessionIsActive(page->session_->value())) break;
        page->rebuildHeader();
        co_await async::delay(std::chrono::seconds(1));
      }
    } catch (const std::exception&) {
      // The error is shown only if there is still a page to show it on.
      if (!alive.expired()) showSessionStopFailed(page, std::current_exception());
    }
    if (alive.expired()) co_return;
    // Reached after success and failure alike, so the spinner goes and a failed stop can be tried
    // again.
    page->stopping_ = false;
    page->rebuildHeader();
  }(this, target.value_or(QString()), lifetime_.weak())
      .ignore();
}

// Draws the whole header again from the current values. The old widgets are hidden at once but
// destroyed later, since a click on one of them may be what led here.
void ProjectSessionPage::rebuildHeader() {
  while (auto* item = headerRow_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  auto* home = linkButton(QStringLiteral("Tandrel"));
  connect(home, &QPushButton::clicked, this, [this] { go(this, "/"); });
  headerRow_->addWidget(home);
  headerRow_->addWidget(separatorLabel());
  // The link is there from the start with an empty text, and gets its name when the project
  // arrives.
  const QString projectName = project_->value() ? sessionText(*project_->value(), "name").value_or(QString()) : QString();
  auto* projectLink = linkButton(projectName);
  projectLink->setObjectName(QStringLiteral("SessionProjectLink"));
  connect(projectLink, &QPushButton::clicked, this, [this] { go(this, projectPath(projectId_)); });
  headerRow_->addWidget(projectLink);
  headerRow_->addWidget(separatorLabel());

  // Until the record is ready the header treats it as absent: the title reads "Session
  // loading...", the badge "Not Live", and neither Goto nor Stop appears.
  const std::optional<Json> record =
      session_->isReady() && session_->value() && session_->value()->is_object() ? session_->value() : std::nullopt;
  title_ = new QLabel(sessionTitle(record, sessionId_));
  title_->setObjectName(QStringLiteral("SessionTitle"));
  headerRow_->addWidget(title_);
  headerRow_->addSpacing(25);
  const bool live = sessionIsActive(record);
  auto* liveBadge = new Badge(live ? QStringLiteral("Live") : QStringLiteral("Not Live"), live ? "primary" : "secondary");
  liveBadge->setObjectName(QStringLiteral("SessionLiveBadge"));
  if (live) liveBadge->setStyleSheet(QStringLiteral("color: white; background: rgb(0, 128, 0);"));
  headerRow_->addWidget(liveBadge);
  if (record) {
    if (const auto target = sessionRecordTarget(*record)) {
      const bool agent = isAgentSession(*record);
      auto* gotoButton = badgeButton(agent ? QStringLiteral("Goto Agent") : QStringLiteral("Goto Room"), "outline");
      // The target is copied into the handler because the record is local to this method and gone
      // by the time of a click.
      connect(gotoButton, &QPushButton::clicked, this, [this, agent, target = *target] {
        go(this, agent ? agentPath(projectId_, target) : roomPath(projectId_, target));
      });
      headerRow_->addWidget(gotoButton);
    }
  }
  if (live) {
    auto* stopButton = badgeButton(QStringLiteral("Stop"), "destructive");
    stopButton->setObjectName(QStringLiteral("SessionStopButton"));
    if (stopping_) stopButton->setIcon(glyphIcon(icons::kLoaderCircle));
    connect(stopButton, &QPushButton::clicked, this, [this] { stop(); });
    headerRow_->addWidget(stopButton);
    const auto& counts = participantCounts_->value();
    // A count that is missing, or not loaded yet, is shown as 0. With user 2, agent 1 and tool 3
    // the header shows 2 users and 1 + 3 = 4 agents.
    auto count = [&](const char* key) {
      if (!counts) return 0.0;
      const auto it = counts->find(key);
      return it == counts->end() ? 0.0 : it->second;
    };
    auto* users = new QLabel(QString::number(count("user")));
    users->setObjectName(QStringLiteral("SessionUserCount"));
    auto* agents = new QLabel(QString::number(count("agent") + count("tool")));
    agents->setObjectName(QStringLiteral("SessionAgentCount"));
    headerRow_->addWidget(new GlyphView(icons::kCircleUser, 16));
    headerRow_->addWidget(users);
    headerRow_->addWidget(new GlyphView(icons::kSettings, 16));
    headerRow_->addWidget(agents);
  }
  headerRow_->addStretch();
  headerRow_->addWidget(new MainMenu);
  // Shown at once rather than on the layout's queued show.
  for (int i = 0; i < headerRow_->count(); ++i) {
    if (auto* widget = headerRow_->itemAt(i)->widget(); widget && header_->isVisible()) widget->show();
  }
}

void ProjectSessionPage::rebuildToolbar() {
  tabs_->setChosen(int(view_));
  // An answer with no rows disables the download just as a missing answer does.
  download_->setEnabled(currentRawJsonData() != nullptr && !currentRawJsonData()->empty());
  const bool filtered = view_ != ProjectSessionView::metrics;
  filter_->setVisible(filtered);
  filter_->setPlaceholderText(view_ == ProjectSessionView::logs ? QStringLiteral("Filter...")
                                                                : QStringLiteral("Filter traces..."));
  // Setting the text moves the cursor to the end, so it is done only when it differs; otherwise an
  // arriving answer would disturb someone typing in the middle of a word.
  if (filter_->text() != filterText()) filter_->setText(filterText());
  levelBox_->setVisible(view_ == ProjectSessionView::logs);
  levelSelect_->setValue(devtools::logLevelFilterLabel(level_));
}

// The view to retry is copied into the button's handler, so the button asks again for the rows
// whose failure it reports and leaves the other two alone.
QWidget* ProjectSessionPage::unavailableView(const QString& title, const QString& message, ProjectSessionView retry) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("UnavailableTelemetryView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch();
  column->addWidget(new GlyphView(icons::kTriangleAlert, 32), 0, Qt::AlignHCenter);
  auto* heading = new QLabel(title);
  setTextStyle(heading, "title");
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  auto* text = new QLabel(message);
  setTextStyle(text, "muted");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* again = new QPushButton(glyphIcon(icons::kRefresh), QStringLiteral("Retry"));
  setButtonVariant(again, "secondary");
  connect(again, &QPushButton::clicked, this, [this, retry] { rowsOf(retry).refresh().ignore(); });
  column->addWidget(again, 0, Qt::AlignHCenter);
  column->addStretch();
  return view;
}

void ProjectSessionPage::rebuildBody() {
  // This must come first: the viewer about to be replaced may hold the log lines, and the checks
  // below look for them in logLines_.
  takeBackLogLines();
  auto& rows = rowsOf(view_);
  QWidget* next = nullptr;
  // Both tables are indexed by the view's number and have to keep its order.
  static const char* const titles[] = {"Unable to load logs", "Unable to load traces", "Unable to load metrics"};
  static const char* const messages[] = {"ClickHouse did not return session events. Refresh to try again.",
                                         "ClickHouse did not return session spans. Refresh to try again.",
                                         "ClickHouse did not return session metrics. Refresh to try again."};
  const bool logs = view_ == ProjectSessionView::logs;
  // The local variable hides the method of the same name, hence the explicit this.
  const auto* converted = logs ? nullptr : this->converted(view_);
  // A failure is tested first, so it is reported even if an earlier conversion is still stored.
  if (rows.hasFailed()) {
    next = unavailableView(QString::fromLatin1(titles[int(view_)]), QString::fromLatin1(messages[int(view_)]), view_);
  } else if (!rows.isReady() || (logs ? !logLines_ : !converted)) {
    next = new CenteredProgress;
  } else {
    static const char* const viewers[] = {"LiveLogViewer", "LiveTraceViewer", "LiveMetricsViewer"};
    std::vector<std::pair<QString, QString>> values;
    if (view_ == ProjectSessionView::logs) {
      values = {{"search", logsFilter_}, {"level", devtools::logLevelFilterLabel(level_)}, {"reset", "0"}};
    } else if (view_ == ProjectSessionView::traces) {
      values = {{"search", tracesFilter_}};
    } else {
      // The prices themselves are lent further down; this text only tells the viewer whether they
      // have arrived.
      values = {{"pricing", pricing_->isReady() ? "loaded" : "none"}};
    }
    NeighbourViewArguments arguments(std::move(values));
    if (logs) {
      // What is lent is the address of data this page owns, not a copy, so it must stay in place
      // while the viewer is being built.
      arguments.lend<devtools::LiveLogRecords>("records", &*logLines_);
    } else {
      arguments.lend<const SessionEvents>("events", &converted->events);
    }
    if (view_ == ProjectSessionView::metrics && pricing_->isReady() && pricing_->value())
      arguments.lend<const Json>("pricing", &*pricing_->value());
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* viewer = NeighbourViews::build(QString::fromLatin1(viewers[int(view_)]), arguments);
    column->addWidget(viewer, 1);
    // A log viewer of the expected type now has the lines, so the local holder is emptied and the
    // viewer remembered for takeBackLogLines(). With a widget of another type the lines stay here
    // for the next rebuild.
    if (logs && (logViewer_ = dynamic_cast<SessionLogViewer*>(viewer))) logLines_.reset();
    const std::size_t skippedRows = logs ? skippedLogRows_ : converted->skipped;
    // Rows that could not be converted are counted under the viewer, so a gap in the data is
    // noticed: 1 gives "1 stored row could not be shown", 3 gives "3 stored rows could not be
    // shown".
    if (skippedRows > 0) {
      auto* skipped = new QLabel(QString::number(skippedRows) +
                                 (skippedRows == 1 ? QStringLiteral(" stored row could not be shown")
                                                   : QStringLiteral(" stored rows could not be shown")));
      skipped->setObjectName(QStringLiteral("SkippedTelemetryRows"));
      skipped->setContentsMargins(12, 6, 12, 6);
      setTextStyle(skipped, "muted");
      column->addWidget(skipped);
    }
    next = box;
  }
  swapChild(bodyLayout_, body_, next);
  // Shows the new body without waiting for the layout, but only inside a visible frame; otherwise
  // it appears together with the page.
  if (body_ && body_->parentWidget() && body_->parentWidget()->isVisible()) body_->show();
}

}  // namespace tandrel::studio
