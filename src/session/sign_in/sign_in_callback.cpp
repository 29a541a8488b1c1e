/*
 * Turns the query of each callback address into a typed result: the sign-in reader explains a
 * refusal with a text, while the authorization reader answers none for whatever is incomplete.
 */
#include "session/sign_in/sign_in_callback.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/url_query.h"
#include "session/sign_in/oauth_payload_state.h"

#include <exception>

namespace tandrel::studio {

std::variant<SignInCallback, QString> readSignInCallback(const QUrl& uri) {
  const auto code = queryValue(uri, "code");
  if (!code) return QString("The sign-in callback has no authorization code");
  QString target = queryValue(uri, "redirect_uri").value_or("/");
  // A state that is present decides alone: it replaces the "redirect_uri" item, and one that does
  // not decode fails the callback instead of falling back to that item or "/".
  if (const auto state = queryValue(uri, "state")) {
    try {
      target = OAuthPayloadState::decode(state->toStdString()).redirectUri.toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
      return QString("The sign-in callback has an invalid state");
    }
  }
  return SignInCallback{code->toStdString(), target};
}

std::optional<AuthorizationCallback> readAuthorizationCallback(const QUrl& uri) {
  Json state;
  try {
    // A state that does not parse leaves `state` at its default null value, which the object check
    // below turns into none.
    state = json::parse(queryValue(uri, "state").value_or("").toStdString());
  } catch (const FormatError&) {
  }
  const auto code = queryValue(uri, "code");
  auto text = [&](const char* key) -> std::optional<QString> {
    const auto found = state.find(key);
    // A value of another type counts as absent, so a "project_id" of 7 gives none.
    if (found == state.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
  };
  if (!state.is_object() || !code) return std::nullopt;
  auto projectId = text("project_id");
  auto roomName = text("room_name");
  auto requestId = text("request_id");
  if (!projectId || !roomName || !requestId) return std::nullopt;
  return AuthorizationCallback{*projectId, *roomName, *requestId, *code};
}

}  // namespace tandrel::studio
