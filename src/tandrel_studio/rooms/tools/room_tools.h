#pragma once

// What the room page takes of the room's tool dialogs and request answers:
// the entries of its menu and the two handlers it gives its connection.

#include "async/future.h"
#include "session/room/room_connection.h"
#include "tandrel/room/toolkit_description.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace tandrel::studio {

// The call-agent dialog over `context`; completes when it has closed.
async::Future<void> showCallToolsDialog(QWidget* context, RoomClient& client);

// The tool picker over `context` with the toolkits in the order given (the
// menu sorts them); completes when it has closed.
async::Future<void> showPickToolsDialog(QWidget* context, RoomClient& client, const QString& title,
                                        std::vector<ToolkitDescription> toolkits);

// The live queue list of the room, the body of the menu's "Queues" dialog.
[[nodiscard]] QWidget* buildLiveQueues(RoomClient& client, QWidget* parent = nullptr);

// The room page's answers to the room's secret and OAuth token requests,
// shown over `page` (a request while it is gone or hidden is rejected).
[[nodiscard]] RoomSecretRequestHandler roomSecretRequestHandler(QPointer<QWidget> page);
[[nodiscard]] RoomOAuthTokenRequestHandler roomOAuthTokenRequestHandler(QPointer<QWidget> page,
                                                                        std::string projectId,
                                                                        std::string roomName);

}  // namespace tandrel::studio
