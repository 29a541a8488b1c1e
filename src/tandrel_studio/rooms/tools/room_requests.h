#pragma once

// The room page's answers to what the room's agents ask of the user: a
// secret (git credentials or another value) and the authorization of one of
// the user's accounts at an outside service (OAuth in the browser). Each
// request gets its own dialog over the page, which names who asks and the
// host concerned; a request while the page is gone or hidden, or a dialog
// dismissed without a choice, is rejected so that no agent waits for ever.

#include "async/future.h"
#include "session/room/room_connection.h"
#include "session/sign_in/web_auth_broker.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace tandrel::studio {

class Dialog;

// The secret dialog over `page`; the answer's bytes, or none when cancelled
// or dismissed.
async::Future<std::optional<QByteArray>> askForSecret(QWidget* page, const SecretRequest& request);

// The OAuth handler with the browser broker to use (the room page's is the
// process's).
[[nodiscard]] RoomOAuthTokenRequestHandler roomOAuthTokenRequestHandler(QPointer<QWidget> page, std::string projectId,
                                                                        std::string roomName, WebAuthBroker& broker);

// The state of a room's OAuth request: {"project_id", "room_name",
// "request_id"} with the nonce of a connector authorization.
[[nodiscard]] std::string roomOAuthState(const std::string& projectId, const std::string& roomName,
                                         const std::string& requestId);

}  // namespace tandrel::studio
