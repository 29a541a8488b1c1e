/*
 * Builds the dialogs that create, edit and delete a route, and sends the result to the account
 * client. A RouteFormState is shared by the field builders, the save coroutine and the dialog's
 * answer; its backendType decides which section is shown, which checks apply and what is sent. The
 * show functions fill the state, openRouteDialog builds the form from it, and saveRouteForm
 * validates, sends, stores the saved route and only then closes the dialog. Deletion needs no form
 * and goes through the in-place confirmation.
 */
#include "tandrel_studio/accounts/domains/route_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/domains/route_path_rows.h"
#include "tandrel_studio/accounts/domains/route_rules.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Shared by the form, the click handler and the dialog's answer, so it lives until the last of
// them lets go. Its widget pointers are guarded and own nothing, which keeps the state and the
// widgets from holding each other alive.
struct RouteFormState {
  RouteFormState(Tandrel client, std::string projectId) : client(std::move(client)), projectId(std::move(projectId)) {}

  Tandrel client;
  std::string projectId;
  std::optional<Route> route;  // none: a new one
  RouteScope scope;
  // Either "room" or "agent". It is kept here and not read back from the form, because the backend
  // selector exists only on a project-wide page.
  QString backendType = QStringLiteral("room");
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
  QPointer<QWidget> agentSection;
  QPointer<QWidget> roomSection;
  QPointer<RoutePathRows> rows;
  // Set only after the account client's call has succeeded, and read once the dialog answers true.
  std::optional<Route> saved;
};

// With neither name fixed the user may choose the backend; otherwise the scope settles it and no
// selector is built.
bool routeFormProjectWide(const RouteFormState& state) { return !state.scope.roomName && !state.scope.agentName; }

QWidget* routeDomainRow(const std::vector<std::string>& suffixes) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* subdomain = new TextFormField(QStringLiteral("subdomain"), QStringLiteral("Subdomain"));
  // A value that is not a string is checked as an empty subdomain, so the rule in
  // routeSubdomainError covers that case as well.
  subdomain->setValidator([](const Json& value) {
    return routeSubdomainError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  });
  line->addWidget(subdomain, 3, Qt::AlignTop);
  // The dot and the suffix sit level with the input, below a blank label of
  // the same height, whether or not a message shows under the subdomain.
  auto* dotColumn = new QWidget;
  auto* dotLayout = new QVBoxLayout(dotColumn);
  dotLayout->setContentsMargins(0, 0, 0, 0);
  dotLayout->setSpacing(6);
  auto* blank = new QLabel(QStringLiteral(" "));
  blank->setProperty("role", "label");
  dotLayout->addWidget(blank);
  auto* dot = new QLabel(QStringLiteral("."));
  dot->setAlignment(Qt::AlignCenter);
  dot->setFixedHeight(subdomain->lineEdit()->sizeHint().height());
  dotLayout->addWidget(dot);
  line->addWidget(dotColumn, 0, Qt::AlignTop);
  std::vector<SelectOption> options;
  for (const auto& suffix : suffixes) options.push_back({QString::fromStdString(suffix), QString::fromStdString(suffix)});
  auto* suffix = new SelectFormField(QStringLiteral("suffix"), QStringLiteral(" "), std::move(options));
  // The first suffix is preselected; with an empty list nothing is set, since front() on an empty
  // vector is undefined.
  if (!suffixes.empty()) suffix->setValue(suffixes.front());
  line->addWidget(suffix, 2, Qt::AlignTop);
  return row;
}

QWidget* routeFixedText(const QString& caption, const QString& text, const QString& name) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* above = new QLabel(caption);
  above->setProperty("role", "muted");
  column->addWidget(above);
  auto* shown = new QLabel(text);
  shown->setObjectName(name);
  shown->setProperty("role", "title");
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(shown);
  return box;
}

// Shows exactly one of the two sections. Both stay built, so switching the backend back and forth
// does not recreate their fields.
void showRouteBackend(const std::shared_ptr<RouteFormState>& state) {
  const bool agent = state->backendType == QStringLiteral("agent");
  if (state->agentSection) state->agentSection->setVisible(agent);
  if (state->roomSection) state->roomSection->setVisible(!agent);
}

// With a fixed agent this is plain text and not a form field, so saveRouteForm has to take the
// name from the scope and not from the form's values.
QWidget* routeAgentSection(const std::shared_ptr<RouteFormState>& state) {
  if (state->scope.agentName) {
    return routeFixedText(QStringLiteral("Agent"), *state->scope.agentName, QStringLiteral("RouteAgentName"));
  }
  auto* agent = new TextFormField(QStringLiteral("agent"), QStringLiteral("Agent"));
  // For a new route this binds to an empty temporary, whose life the const reference extends to
  // the end of the function.
  const auto& backend = state->route ? state->route->spec.backend : RouteBackend{};
  agent->setValue(backend.agent ? backend.agent->name : std::string());
  std::weak_ptr<RouteFormState> weak = state;
  // The backend is looked up at each check, not when the field is built, so an empty agent counts
  // as an error only while "agent" is chosen. White space alone counts as empty.
  agent->setValidator([weak](const Json& value) -> std::optional<QString> {
    const auto shared = weak.lock();
    if (!shared || shared->backendType != QStringLiteral("agent")) return std::nullopt;
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    if (text.trimmed().isEmpty()) return QStringLiteral("required");
    return std::nullopt;
  });
  return agent;
}

// The room field and the path rows, which belong together because paths are sent only for a room
// backend.
QWidget* routeRoomSection(const std::shared_ptr<RouteFormState>& state) {
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  ResourceRoomFieldParams room{state->client, state->projectId};
  room.fixedRoomName = state->scope.roomName;
  room.description = QStringLiteral("A room to route traffic into");
  room.noRoomsText = state->route ? QStringLiteral("Create or join a room before updating a route.")
                                  : QStringLiteral("Create or join a room before adding a route.");
  // The edited route's room is handed over as a record holding just its name, as the route stores
  // nothing more about it here. An empty name is left out, so no nameless room is offered.
  if (state->route && state->route->spec.backend.room && !state->route->spec.backend.room->name.empty()) {
    Room record;
    record.name = state->route->spec.backend.room->name;
    room.recordRoom = record;
  }
  column->addWidget(resourceRoomField(std::move(room)));
  std::weak_ptr<RouteFormState> weak = state;
  // A new route starts with one empty path row; an edited one gets a row for each draft made from
  // its stored paths.
  auto* rows = new RoutePathRows(state->route ? routePathDrafts(*state->route) : std::vector<RoutePathDraft>{{}},
                                 [weak] {
                                   // Tells the rows whether the room backend is chosen at the
                                   // moment of the call, and answers false once the state has
                                   // gone.
                                   const auto shared = weak.lock();
                                   return shared && shared->backendType != QStringLiteral("agent");
                                 });
  state->rows = rows;
  column->addWidget(rows);
  return section;
}

// Fills the state as it builds: the sections, the form and its alert become reachable for later
// steps through the guarded pointers. The returned body holds both the form and the alert.
QWidget* routeFormFields(const std::shared_ptr<RouteFormState>& state) {
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (state->route) {
      fields->addWidget(routeFixedText(QStringLiteral("Domain"), QString::fromStdString(state->route->domain),
                                       QStringLiteral("RouteDomain")));
    } else {
      fields->addWidget(routeDomainRow(routeDomainSuffixes()));
    }
    if (routeFormProjectWide(*state)) {
      auto* backend = new SelectFormField(QStringLiteral("backend_type"), QStringLiteral("Backend"),
                                          {{QStringLiteral("room"), routeBackendLabel(QStringLiteral("room"))},
                                           {QStringLiteral("agent"), routeBackendLabel(QStringLiteral("agent"))}});
      backend->setValue(state->backendType.toStdString());
      std::weak_ptr<RouteFormState> weak = state;
      // The state is updated before the sections switch, because showRouteBackend reads the choice
      // from there. The callback holds the state weakly, so an expired one is simply ignored.
      backend->select()->setOnChanged([weak](const QString& value) {
        if (const auto shared = weak.lock()) {
          shared->backendType = value;
          showRouteBackend(shared);
        }
      });
      fields->addWidget(backend);
    }
    state->agentSection = routeAgentSection(state);
    fields->addWidget(state->agentSection);
    state->roomSection = routeRoomSection(state);
    fields->addWidget(state->roomSection);
    fields->addWidget(annotationsFormField(state->route ? state->route->spec.metadata.annotations : TextMap{}));
    // Has to come after both sections are stored, since it skips a null pointer and would leave
    // that section visible.
    showRouteBackend(state);
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// Every field is checked (so each shows its message), but only what the
// chosen backend shows decides.
bool routeFormValid(Form& fields) {
  fields.validate();
  for (auto* field : fields.fields()) {
    // Visibility is asked relative to the form, so a field in the hidden section is skipped. With
    // the agent backend chosen, an empty room field in the hidden room section therefore does not
    // block saving.
    if (field->isVisibleTo(&fields) && !field->error().isEmpty()) return false;
  }
  return true;
}

// Handles one press of the submit button: collect, validate, send, then close or show the failure.
// The state is held by shared pointer through the wait, while the dialog is guarded because it may
// be closed meanwhile.
async::Task<void> saveRouteForm(QPointer<Dialog> dialog, std::shared_ptr<RouteFormState> state) {
  // A press while an earlier save still holds the button is dropped, so one form cannot send the
  // same route twice at once.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!routeFormValid(fields)) {
    revealFirstFieldError(fields);
    co_return;
  }
  const Json values = fields.value();
  const bool creating = !state->route;
  // Held until the coroutine ends, by success or failure, so after a refused save the form becomes
  // usable again. It is taken after validation, since an invalid form sends nothing and needs no
  // lock.
  SubmitLock lock(state->form, state->submit);
  try {
    // Branches, not conditional expressions: temporaries of those inside a coroutine are not safe here.
    std::string domain;
    std::string name;
    if (creating) {
      // A new route is named after its domain. An edited one keeps the name in its metadata, which
      // need not equal the domain, and its domain cannot change because it is shown as fixed text.
      domain = routeDomain(QString::fromStdString(formText(values, "subdomain")), formText(values, "suffix"));
      name = domain;
    } else {
      domain = state->route->domain;
      name = state->route->spec.metadata.name;
    }
    const TextMap annotations = annotationsFromForm(values);
    // Only the chosen backend's half is filled in. Values left in the hidden section, such as a
    // room picked before switching to "agent", are not sent, and the paths stay empty for an
    // agent.
    RouteTarget target;
    target.backendType = state->backendType;
    std::vector<RoutePath> paths;
    if (target.backendType == QStringLiteral("agent")) {
      // The scope comes first: on a scoped page there is either no field to read or a room that is
      // already fixed, so the name is taken from the scope directly.
      if (state->scope.agentName) {
        target.agentName = state->scope.agentName->toStdString();
      } else {
        target.agentName = QString::fromStdString(formText(values, "agent")).trimmed().toStdString();
      }
    } else {
      if (state->scope.roomName) {
        target.roomName = state->scope.roomName->toStdString();
      } else {
        target.roomName = RoomFieldValue::requiredName(valueAtPath(values, "room", "."));
      }
      if (state->rows) {
        for (const auto& draft : state->rows->drafts(values)) paths.push_back(routePathOf(draft));
      }
    }
    const RouteSpec spec = routeSpecOf(name, domain, target, annotations, paths);
    if (creating) {
      co_await state->client.createRoute(state->projectId, spec);
    } else {
      co_await state->client.updateRoute(state->projectId, domain, spec);
    }
    // Stored before finish(), because the dialog's answer reads it. It is the route as sent, not a
    // copy fetched from the server.
    state->saved = Route{domain, spec};
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    qDebug("%s", qPrintable((creating ? "Create route error: " : "Update route error: ") + failureText(failure)));
    // A dialog closed during the wait has nowhere to show the message; the debug log above has it
    // either way.
    if (dialog && state->alert) {
      state->alert->showFailure("Unable to save route: " + QString::fromStdString(friendlyApiError(failure)));
    }
  }
}

// Shared by the create and edit dialogs, which differ in their texts and in how the state was
// filled. The answer is none on any close but a successful save.
async::Future<std::optional<Route>> openRouteDialog(QWidget* context, const QString& name, const QString& title,
                                                    const QString& description, const QString& submitText,
                                                    std::shared_ptr<RouteFormState> state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(640);
  dialog->setBody(scrollingFormBody(routeFormFields(state)));
  state->submit = dialog->addAction(submitText, "primary", {});
  // Connected after the button is stored, because saveRouteForm needs state->submit to lock it.
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { saveRouteForm(dialog, state).ignore(); });
  // Capturing the state keeps the saved route alive until the answer is read, even if the dialog's
  // widgets are already gone.
  return dialog->open().then([state](const QVariant& result) -> std::optional<Route> {
    if (!result.toBool()) return std::nullopt;
    return state->saved;
  });
}

}  // namespace

// Uses the application's configuration when there is one and otherwise builds one from the
// environment.
std::vector<std::string> routeDomainSuffixes() {
  const auto config = appConfig();
  return (config ? *config : TandrelConfig::fromEnvironment()).domains();
}

async::Future<std::optional<Route>> showNewRouteDialog(QWidget* context, Tandrel client, QString projectId,
                                                       RouteScope scope) {
  auto state = std::make_shared<RouteFormState>(std::move(client), projectId.toStdString());
  // Read from the scope before the next line moves it away. A page without a fixed agent starts on
  // "room".
  state->backendType = scope.agentName ? QStringLiteral("agent") : QStringLiteral("room");
  state->scope = std::move(scope);
  return openRouteDialog(context, QStringLiteral("NewRouteDialog"), QStringLiteral("New Route"),
                         QStringLiteral("Route incoming traffic to a room or managed agent."), QStringLiteral("Create"),
                         std::move(state));
}

async::Future<std::optional<Route>> showEditRouteDialog(QWidget* context, Tandrel client, QString projectId,
                                                        Route route, RouteScope scope) {
  // The description and the backend both read the route, so they are worked out before it is moved
  // into the state.
  const QString description = "Update routing for " + QString::fromStdString(route.domain) + ".";
  auto state = std::make_shared<RouteFormState>(std::move(client), projectId.toStdString());
  // An agent scope wins over what the route stores; without one, a route that has an agent opens
  // on "agent" and any other on "room".
  state->backendType =
      scope.agentName || route.spec.backend.agent ? QStringLiteral("agent") : QStringLiteral("room");
  state->route = std::move(route);
  state->scope = std::move(scope);
  return openRouteDialog(context, QStringLiteral("EditRouteDialog"), QStringLiteral("Update Route"), description,
                         QStringLiteral("Save"), std::move(state));
}

// The removal owns its client, project and domain, so it depends on nothing of the caller's and
// can run again unchanged when the user retries after a failure.
async::Future<bool> confirmDeleteRoute(QWidget* context, Tandrel client, QString projectId, Route route) {
  return confirmAndDeleteInPlace(
      context, {QStringLiteral("Delete Route"), removalQuestion(QString::fromStdString(route.domain))},
      [client = std::move(client), project = projectId.toStdString(), domain = route.domain] {
        return client.deleteRoute(project, domain);
      },
      {QStringLiteral("Unable to delete route: "), QStringLiteral("Delete route error: ")});
}

}  // namespace tandrel::studio
