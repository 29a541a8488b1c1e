#pragma once

// What the application's two OAuth callback addresses carry.
//
// "/tauth/callback" ends the browser sign-in: the authorization code, and
// where to go afterwards: the location the sign-in's state names, else the
// "redirect_uri" query item, else "/".
//
// "/oauth2/callback" ends a room's connector authorization: its "state" is a
// JSON object naming the project, the room and the request ("project_id",
// "room_name", "request_id", all texts) the code belongs to.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <variant>

namespace tandrel::studio {

struct SignInCallback {
  std::string code;
  QString target;  // encoded
};

// The callback, or the text to show instead: "The sign-in callback has no
// authorization code", "The sign-in callback has an invalid state".
[[nodiscard]] std::variant<SignInCallback, QString> readSignInCallback(const QUrl& uri);

struct AuthorizationCallback {
  QString projectId;
  QString roomName;
  QString requestId;
  QString code;
};

// None unless the code and the state's three texts are all there.
[[nodiscard]] std::optional<AuthorizationCallback> readAuthorizationCallback(const QUrl& uri);

}  // namespace tandrel::studio
