// The administration screens' places: the project tabs they fill (neighbour
// views of the project page) and the checkout result pages, behind the
// sign-in gate. Path parameters arrive percent-encoded.

#include "tandrel_studio/accounts/billing.h"
#include "tandrel_studio/accounts/checkout_success.h"
#include "tandrel_studio/accounts/project_api_keys.h"
#include "tandrel_studio/accounts/project_members.h"
#include "tandrel_studio/accounts/room_grants.h"
#include "tandrel_studio/accounts/project_integrations.h"
#include "tandrel_studio/accounts/project_oauth_clients.h"
#include "tandrel_studio/accounts/project_services.h"
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"
#include "tandrel_studio/accounts/project_secrets.h"
#include "tandrel_studio/accounts/project_webhooks.h"
#include "tandrel_studio/accounts/scheduled_tasks_list.h"
#include "tandrel_studio/login/login_required.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QUrl>

namespace tandrel::studio {
namespace {

template <class View>
NeighbourViewBuilder accountTabView(const char* name) {
  return [name](const NeighbourViewArguments& arguments, QWidget* parent) -> QWidget* {
    auto* client = arguments.object<Tandrel>("client");
    if (!client) return new NeighbourViewStandIn(QString::fromLatin1(name), arguments, parent);
    return new View(*client, arguments.value("project"), parent);
  };
}

// The room list's grants sheet: the room's "Users" and "Agents" tabs.
QWidget* roomGrantsView(const NeighbourViewArguments& arguments, QWidget* parent) {
  auto* client = arguments.object<Tandrel>("client");
  if (!client) return new NeighbourViewStandIn(QStringLiteral("EditRoomGrants"), arguments, parent);
  RoomGrantsParams params;
  Room room;
  room.id = arguments.value("room_id").toStdString();
  room.name = arguments.value("room").toStdString();
  params.room = room;
  params.projectId = arguments.value("project");
  params.client = *client;
  // Any non-empty text turns the tabs on, "false" included; only an empty value leaves them off.
  params.tabs = !arguments.value("tabs").isEmpty();
  return new EditRoomGrants(std::move(params), parent);
}

// The "scheduled-tasks" tab, and the body of the room list's (room and id)
// and the room page's (room only) scheduled-tasks sheets.
QWidget* scheduledTasksView(const NeighbourViewArguments& arguments, QWidget* parent) {
  // The project page and the room list lend their client; the room page its account client.
  const Tandrel* client = arguments.object<Tandrel>("client");
  // The two lenders use different keys and constness, so the second lookup asks for `const
  // Tandrel` under "account" and runs only when "client" gave nothing.
  if (!client) client = arguments.object<const Tandrel>("account");
  if (!client) return new NeighbourViewStandIn(QStringLiteral("ScheduledTasksList"), arguments, parent);
  // Turns an empty argument into nullopt, so the list can tell "no room given" from a room name.
  // The room page's sheet thus passes a name with no id.
  const auto given = [&arguments](const char* key) -> std::optional<QString> {
    const QString value = arguments.value(QString::fromLatin1(key));
    return value.isEmpty() ? std::nullopt : std::optional(value);
  };
  return new ScheduledTasksList(*client, arguments.value("project"), given("room"), given("room_id"), parent);
}

// The "services" tab (editable) and the rooms' services sheets, editable as
// each opener says ("true" or "yes"); the room page lends its account client.
QWidget* projectServicesView(const NeighbourViewArguments& arguments, QWidget* parent) {
  const Tandrel* client = arguments.object<Tandrel>("client");
  if (!client) client = arguments.object<const Tandrel>("account");
  if (!client) return new NeighbourViewStandIn(QStringLiteral("ProjectServices"), arguments, parent);
  const QString room = arguments.value("room");
  const QString editable = arguments.value("editable");
  // An empty room is passed as nullopt, not as a room with no name. The comparison is
  // case-sensitive: "yes" is editable, while "True", "1" and an empty value are not.
  return new ProjectServices(*client, arguments.value("project"), room.isEmpty() ? std::nullopt : std::optional(room),
                             editable == QLatin1String("true") || editable == QLatin1String("yes"), parent);
}

// The body of the room's "Add service" dialog (the MCP-only form there).
QWidget* newServiceView(const NeighbourViewArguments& arguments, QWidget* parent) {
  const Tandrel* client = arguments.object<Tandrel>("client");
  if (!client) client = arguments.object<const Tandrel>("account");
  if (!client) return new NeighbourViewStandIn(QStringLiteral("NewServiceDialog"), arguments, parent);
  NewServiceDialogParams params;
  params.projectId = arguments.value("project");
  const QString room = arguments.value("room");
  if (!room.isEmpty()) params.roomName = room;
  params.client = *client;
  params.type = serviceTypeFromText(arguments.value("type"));
  return new NewServiceDialog(std::move(params), nullptr, parent);
}

// Both checkout pages share this builder and differ by title and message. `previous` may be null
// or a widget of another class; dynamic_cast gives null for both, and a new page is built.
RouteBuilder checkoutResult(const QString& title, const QString& message) {
  return gated([title, message](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
    // The parameter is still encoded here: "a%20b" becomes "a b". A missing parameter gives an
    // empty project id rather than a failure.
    const QString project =
        QUrl::fromPercentEncoding(QByteArray::fromStdString(match.parameter("project_id").value_or("")));
    // Returning the same widget keeps the page as it is when the route is built again. The title
    // is compared as well as the project because both routes make a CheckoutSuccess: going from
    // "Checkout Complete" to "Payment Method Added" in one project must build a new page.
    if (auto* shown = dynamic_cast<CheckoutSuccess*>(previous);
        shown && shown->projectId() == project && shown->card()->title() == title) {
      return shown;
    }
    return new CheckoutSuccess(project, title, message);
  });
}

}  // namespace

void registerAccountRoutes(RouteRegistry& registry) {
  NeighbourViews::add(QStringLiteral("ProjectApiKeys"), accountTabView<ProjectApiKeys>("ProjectApiKeys"));
  NeighbourViews::add(QStringLiteral("Billing"), accountTabView<Billing>("Billing"));
  NeighbourViews::add(QStringLiteral("ProjectMembers"), accountTabView<ProjectMembers>("ProjectMembers"));
  NeighbourViews::add(QStringLiteral("EditRoomGrants"), roomGrantsView);
  NeighbourViews::add(QStringLiteral("ProjectSecrets"), accountTabView<ProjectSecrets>("ProjectSecrets"));
  NeighbourViews::add(QStringLiteral("ProjectWebhooks"), accountTabView<ProjectWebhooks>("ProjectWebhooks"));
  NeighbourViews::add(QStringLiteral("ProjectOAuthClients"), accountTabView<ProjectOAuthClients>("ProjectOAuthClients"));
  NeighbourViews::add(QStringLiteral("ProjectIntegrations"), accountTabView<ProjectIntegrations>("ProjectIntegrations"));
  NeighbourViews::add(QStringLiteral("ScheduledTasksList"), scheduledTasksView);
  NeighbourViews::add(QStringLiteral("ProjectServices"), projectServicesView);
  NeighbourViews::add(QStringLiteral("NewServiceDialog"), newServiceView);
  registry.add(10, PathRoute::make("/projects/{project_id}/checkout/credits-success",
                                   checkoutResult(QStringLiteral("Checkout Complete"),
                                                  QStringLiteral("Your credits will be available shortly"))));
  registry.add(20, PathRoute::make("/projects/{project_id}/checkout/add-payment-method-success",
                                   checkoutResult(QStringLiteral("Payment Method Added"),
                                                  QStringLiteral("You may now add an automatic recharge"))));
}

}  // namespace tandrel::studio
