#pragma once

// The dialogs of the routes page. NewRouteDialog publishes a subdomain
// under one of the deployment's suffixes and sends it to a room (by path
// rows) or to a managed agent; EditRouteDialog keeps the domain and
// changes where it sends. A room-scoped page fixes the room, an
// agent-scoped page the agent; an edited route's own room stays offered
// and chosen even when the user has no grant on it. Saving disables the
// form until the account server answered; a refused save stays in the
// dialog under "Unable to save route: " with the server's explanation, and
// goes to the debug log after "Create route error: " or "Update route
// error: ".

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

// Where a routes page sends: at most one of the two names.
struct RouteScope {
  std::optional<QString> roomName;
  std::optional<QString> agentName;
};

// The domain suffixes offered for new routes: the configuration's.
[[nodiscard]] std::vector<std::string> routeDomainSuffixes();

// The route sent, or none when the dialog closed without one.
async::Future<std::optional<Route>> showNewRouteDialog(QWidget* context, Tandrel client, QString projectId,
                                                       RouteScope scope);
// "Update Route", "Update routing for <domain>.": the saved route.
async::Future<std::optional<Route>> showEditRouteDialog(QWidget* context, Tandrel client, QString projectId,
                                                        Route route, RouteScope scope);
// "Delete Route": true once deleted; a refused delete shows its explanation
// inside it ("Delete route error: " in the log) and stays for another try.
async::Future<bool> confirmDeleteRoute(QWidget* context, Tandrel client, QString projectId, Route route);

}  // namespace tandrel::studio
