/*
 * Shows a project's sessions with their start time, target and a row menu, and offers a dialog
 * that leads to a room by name. Two sets of tabs set kind_ and view_ and then refresh sessions_,
 * whose loader picks the matching client call. The resource's listener runs rebuild(), which hands
 * the list its full state again. Stopping a session goes through a confirmation and a separate
 * client, then either reloads the list or shows the failure.
 */
#include "tandrel_studio/home/room_sessions_list.h"

#include "components/forms/controlled_form.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "components/ui/tooltip.h"
#include "session/get_tandrel_client.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/home_paths.h"
#include "tandrel_studio/home/room_fields.h"
#include "tandrel_studio/home/session_stop.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

// The list's own client stops sessions; without a sign-in (tests, the
// gallery) it is the list's client.
Tandrel stoppingClient(const Tandrel& fallback) {
  // The constructor calls this once, so the client chosen here stays for the list's lifetime, even
  // if the sign-in changes later.
  try {
    return getTandrelClient();
  } catch (const std::exception&) {
    return fallback;
  }
}

QWidget* startedBadge(const RoomSession& session) {
  auto* badge = new Badge(timeAgo(session.started));
  badge->setObjectName(QStringLiteral("SessionStartedBadge"));
  const QString fill = session.active ? QStringLiteral("rgb(0, 128, 0)") : QStringLiteral("rgb(64, 64, 64)");
  badge->setStyleSheet("color: white; background: " + fill + ";");
  badge->setProperty("active", session.active);
  if (session.active) Tooltip::attach(badge, QStringLiteral("Active Now"));
  // The badge sits in a row with a stretch after it, so it keeps its own width at the left instead
  // of filling the column.
  auto* cell = new QWidget;
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(badge);
  row->addStretch();
  return cell;
}

}  // namespace

// Kind and view together select one of four requests. They share a result type, so the rest of the
// list treats room and agent sessions alike.
async::Future<std::vector<RoomSession>> listSessionsOf(const Tandrel& client, const std::string& projectId,
                                                       SessionKind kind, SessionView view) {
  if (kind == SessionKind::rooms) {
    return view == SessionView::active ? client.listActiveSessions(projectId) : client.listRecentSessions(projectId);
  }
  return view == SessionView::active ? client.listActiveAgentSessions(projectId)
                                     : client.listRecentAgentSessions(projectId);
}

QString sessionTarget(const RoomSession& session) {
  // The agent's name wins when there is one: agent "helper" in room "lab" shows "helper", and
  // without an agent the text is "lab". An agent name that is present but empty still counts as
  // present.
  return QString::fromStdString(session.agentName.value_or(session.roomName));
}

RoomSessionsList::RoomSessionsList(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      stopClient_(stoppingClient(client_)),
      projectId_(std::move(projectId)),
      list_(new StudioList<RoomSession>) {
  setObjectName(QStringLiteral("RoomSessionsList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  auto* newSession = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Session"));
  setButtonVariant(newSession, "secondary");
  connect(newSession, &QPushButton::clicked, this, [this] { showNewSessionDialog(this, projectId_).ignore(); });
  newSession_ = newSession;
  kinds_ = new ChoiceTabs({QStringLiteral("Rooms"), QStringLiteral("Agents")}, 220, [this](int index) {
    // The field is set before the reload because the loader reads it. sessions_ is created further
    // down, so this callback must not run before the constructor is through.
    kind_ = index == 0 ? SessionKind::rooms : SessionKind::agents;
    reload();
  });
  views_ = new ChoiceTabs({QStringLiteral("Active Sessions"), QStringLiteral("Recent Sessions")}, 400, [this](int index) {
    view_ = index == 0 ? SessionView::active : SessionView::recent;
    reload();
  });
  // Both sets of tabs share one widget, so the list receives them as a single trailing action.
  auto* tabs = new QWidget;
  auto* row = new QHBoxLayout(tabs);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(kinds_);
  row->addWidget(views_);
  tabsRow_ = tabs;
  // The loader reads kind_ and view_ on each run instead of capturing their values, so a plain
  // refresh is enough after a tab change.
  sessions_ = std::make_unique<Resource<std::vector<RoomSession>>>(
      [this] { return listSessionsOf(client_, projectId_.toStdString(), kind_, view_); });
  listening_ = sessions_->addListener([this] { rebuild(); });
  rebuild();
}

RoomSessionsList::~RoomSessionsList() = default;

// The returned future can be dropped because the outcome, a failure included, reaches the screen
// through the listener and rebuild().
void RoomSessionsList::reload() { sessions_->refresh().ignore(); }

void RoomSessionsList::stop(const RoomSession& session) {
  QPointer<RoomSessionsList> self(this);
  // The id is copied because the answer comes later, when the session reference may no longer be
  // valid.
  confirmSessionStop(this, sessionTarget(session)).then(this, [this, self, id = session.id](bool confirmed) {
    if (!confirmed) return;
    // Success reloads the list so that the rows show the session's new state; a failure leaves the
    // rows as they are and reports the error.
    stopClient_.terminate(projectId_.toStdString(), id)
        .then(
            this, [this] { reload(); },
            [this](const std::exception_ptr& error) { showSessionStopFailed(this, error); });
  });
}

// Viewing needs just the id, while stopping copies the whole session because stop() also names its
// target in the confirmation.
QWidget* RoomSessionsList::rowMenu(const RoomSession& session) {
  MenuItems items;
  items.push_back(MenuItem::action(QStringLiteral("View Session"), icons::kEye, [this, id = session.id] {
    go(this, sessionPath(projectId_, QString::fromStdString(id)));
  }));
  // An ended session has nothing to stop, so its menu offers viewing alone.
  if (session.active) {
    auto stopItem = MenuItem::action(QStringLiteral("Stop"), icons::kCircleX, [this, session] { stop(session); });
    stopItem.destructive = true;
    items.push_back(std::move(stopItem));
  }
  auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
  auto* cell = new QWidget;
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch comes first and pushes the menu button to the right edge of the cell.
  row->addStretch();
  row->addWidget(menu);
  return cell;
}

void RoomSessionsList::rebuild() {
  // The chosen tabs are derived from the fields on each rebuild, so the fields remain the one
  // source of the selection.
  kinds_->setChosen(kind_ == SessionKind::rooms ? 0 : 1);
  views_->setChosen(view_ == SessionView::active ? 0 : 1);
  StudioListParams<RoomSession> params;
  // Before the first answer there is no value and the items stay empty; the loading flag then
  // tells the list that this is not yet a final result.
  if (sessions_->value()) params.items = *sessions_->value();
  params.loading = sessions_->isLoading();
  params.error = sessions_->hasFailed() ? sessions_->error() : nullptr;
  params.errorTitle = QStringLiteral("Unable to load sessions");
  params.errorDescription = QStringLiteral("ClickHouse did not return session data. Refresh to try again.");
  params.emptyText = QStringLiteral("No sessions found");
  params.actions = {newSession_};
  params.trailingActions = {tabsRow_};
  params.onRefresh = [this] { reload(); };
  params.onRowTap = [this](int index) {
    const auto& items = list_->items();
    // The index is checked against the items held at the time of the tap, since a reload may have
    // shortened the list.
    if (index < 0 || index >= int(items.size())) return;
    go(this, sessionPath(projectId_, QString::fromStdString(items[std::size_t(index)].id)));
  };
  // Makes a width function for a constant column. The inner function captures pixels by value
  // because it is called after this helper has returned.
  auto fixed = [](double pixels) {
    return [pixels](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  };
  StudioListColumn<RoomSession> started;
  started.header = QStringLiteral("Started");
  started.cellBuilder = [](QWidget*, const RoomSession& session) { return startedBadge(session); };
  started.width = fixed(150);
  StudioListColumn<RoomSession> target;
  target.header = QStringLiteral("Target");
  target.cellBuilder = [](QWidget*, const RoomSession& session) { return new ElidedLabel(sessionTarget(session)); };
  target.width = [](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
    if (!std::isfinite(c.maxWidth)) return std::nullopt;
    // The 300 pixels are the two fixed columns of 150 each: a width of 1000 leaves 700 for the
    // target, and 250 gives 0.
    return StudioListExtent::fixed(std::max(0.0, c.maxWidth - 300));
  };
  StudioListColumn<RoomSession> menu;
  menu.cellBuilder = [this](QWidget*, const RoomSession& session) { return rowMenu(session); };
  menu.width = fixed(150);
  menu.alignment = Qt::AlignRight | Qt::AlignVCenter;
  params.columns = {std::move(started), std::move(target), std::move(menu)};
  list_->setParams(std::move(params));
}

// Asks for a room name and goes to that room's path. No request to the server is made here, and
// the OK action does not close the dialog itself; the future returned is the one from opening the
// dialog.
async::Future<QVariant> showNewSessionDialog(QWidget* context, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewSessionDialog"));
  dialog->setTitle(QStringLiteral("New Session"));
  auto* form = new ControlledForm([](QWidget*, FormController&, Form&) {
    auto* name = new TextFormField(QStringLiteral("room_name"), QStringLiteral("Room Name"), kRoomNameDescription);
    name->setValidator([](const Json& value) {
      // A value that is not a string, such as a missing one, is checked as empty text, so the
      // validator does not throw on it.
      return roomNameError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
    });
    return name;
  });
  dialog->setBody(form);
  QPointer<Dialog> guard(dialog);
  dialog->addAction(QStringLiteral("OK"), "primary", [guard, navigator = QPointer<QWidget>(context), form, projectId] {
    // Both pointers turn null when their widget is deleted. The guard also covers form, a plain
    // pointer to the dialog's body, so this test must come before form is used.
    if (!guard || !navigator) return;
    form->form().save();
    if (!form->form().validate()) return;
    // The form is disabled after validation has passed, so a rejected name can still be corrected.
    form->controller().setEnabled(false);
    const Json name = valueAtPath(form->form().value(), QStringLiteral("room_name"), QStringLiteral("."));
    // Navigation starts from the widget that opened the dialog, not from the dialog.
    go(navigator, roomPath(projectId, QString::fromStdString(name.is_string() ? name.get<std::string>() : "")));
  });
  return dialog->open();
}

}  // namespace tandrel::studio
