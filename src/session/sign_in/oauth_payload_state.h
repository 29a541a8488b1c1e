#pragma once

// The "state" of a browser sign-in: the location that was asked for when
// sign-in became necessary, so the callback can return there, and a random
// nonce, so that only the redirect of this very sign-in request is taken.
// Encoded as the padded Base64url of the UTF-8 JSON object
// {"redirect_uri": location, "nonce": text}.

#include <QUrl>

#include <optional>
#include <string>

namespace tandrel::studio {

struct OAuthPayloadState {
  QUrl redirectUri;
  std::optional<std::string> nonce;

  // A state for `location` with a fresh nonce from the secure random source.
  [[nodiscard]] static OAuthPayloadState forLocation(const QUrl& location);

  [[nodiscard]] std::string encode() const;
  // FormatError unless the text is Base64url of a JSON object whose
  // "redirect_uri" is a text ("nonce", when present, must be a text too).
  [[nodiscard]] static OAuthPayloadState decode(const std::string& text);
};

}  // namespace tandrel::studio
