#pragma once

// Where a bearer credential may travel. Plain ws: and http: carry it in the
// clear, so they are accepted only for loopback hosts (local development and
// the room's own services); everything else must use wss: or https:. The
// check runs before any connection is made, so a refused address never sees
// the credential.

#include <QString>
#include <QUrl>

#include <string_view>

namespace tandrel {

// "localhost" (any letter case, also names under ".localhost"), 127.0.0.0/8
// and ::1.
[[nodiscard]] bool isLoopbackHost(const QString& host);

// Throws ArgumentError ("url") when `url` is plain ws: or http: to a host
// other than loopback, naming what would have been sent, for example
// "refusing to send the participant token to ws://example.com: plain ws:
// is only used for loopback hosts; use wss:". Other schemes pass.
void requireSecureTokenTransport(const QUrl& url, std::string_view credential);

}  // namespace tandrel
