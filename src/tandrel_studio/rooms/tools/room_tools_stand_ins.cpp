// Stand-ins for the room's tool dialogs until they are built: nothing opens
// and the agents' requests are declined.

#include "tandrel_studio/rooms/tools/room_tools.h"

#include "tandrel_studio/shell/neighbour_views.h"

namespace tandrel::studio {

// Completes at once, so a caller waiting for the dialog to close carries on directly.
async::Future<void> showCallToolsDialog(QWidget*, RoomClient&) { return async::readyFuture(); }

async::Future<void> showPickToolsDialog(QWidget*, RoomClient&, const QString&, std::vector<ToolkitDescription>) {
  return async::readyFuture();
}

QWidget* buildLiveQueues(RoomClient&, QWidget* parent) { return new NeighbourViewStandIn("LiveQueues", {}, parent); }

// Ignores the page and rejects each request, so the agent gets an answer instead of waiting for
// one. The returned future is that of the rejection.
RoomSecretRequestHandler roomSecretRequestHandler(QPointer<QWidget>) {
  return [](RoomClient& client, const SecretRequest& request) -> async::Future<void> {
    return client.secrets().rejectSecret(request.requestId);
  };
}

// Rejects in the same way; the page, project and room are not used.
RoomOAuthTokenRequestHandler roomOAuthTokenRequestHandler(QPointer<QWidget>, std::string, std::string) {
  return [](RoomClient& client, const OAuthTokenRequest& request) -> async::Future<void> {
    return client.secrets().rejectOAuthAuthorization(request.requestId);
  };
}

}  // namespace tandrel::studio
