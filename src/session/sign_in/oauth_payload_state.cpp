/*
 * Packs a redirect address and an optional nonce into URL-safe base64 over JSON, and unpacks them
 * again with a check on each field. decode accepts what encode writes, with or without a nonce.
 */
#include "session/sign_in/oauth_payload_state.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/text_codec.h"
#include "session/sign_in/pkce.h"

namespace tandrel::studio {

OAuthPayloadState OAuthPayloadState::forLocation(const QUrl& location) {
  // The nonce is 16 fresh random bytes as text, so two states for the same location differ.
  return {location, base64Encode(SecureRandomBytesSource().bytes(16), Base64Alphabet::url, false)};
}

std::string OAuthPayloadState::encode() const {
  Json json = Json::object();
  json["redirect_uri"] = redirectUri.toString(QUrl::FullyEncoded).toStdString();
  // Left out when unset rather than written as null, which decode would reject as not a text.
  if (nonce) json["nonce"] = *nonce;
  return base64Encode(QByteArray::fromStdString(json.dump()), Base64Alphabet::url, true);
}

OAuthPayloadState OAuthPayloadState::decode(const std::string& text) {
  Json json;
  try {
    // A FormatError from either the base64 or the JSON step becomes the same message.
    json = json::parse(base64Decode(text, Base64Alphabet::url).toStdString());
  } catch (const FormatError&) {
    throw FormatError("The sign-in state is not valid JSON");
  }
  // Valid JSON such as [] or 5 gets this far, so the shape is tested before fields are looked up.
  if (!json.is_object()) throw FormatError("The sign-in state is not a JSON object");
  const auto redirect = json.find("redirect_uri");
  if (redirect == json.end() || !redirect->is_string()) throw FormatError("The sign-in state has no redirect_uri");
  OAuthPayloadState state{QUrl(QString::fromStdString(redirect->get<std::string>())), std::nullopt};
  if (const auto nonce = json.find("nonce"); nonce != json.end()) {
    if (!nonce->is_string()) throw FormatError("The sign-in state's nonce is not a text");
    state.nonce = nonce->get<std::string>();
  }
  return state;
}

}  // namespace tandrel::studio
