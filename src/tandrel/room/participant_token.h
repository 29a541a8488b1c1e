#pragma once

// Room participant tokens: the JSON Web Token that admits one participant to
// one room. The client only decodes the claims, to learn who the participant
// is, which grants it holds and which API scope applies; neither the
// signature nor the expiry is checked (the room server does that).
//
// A token is a bearer credential: never log, print or keep its text. The
// decoding errors below never quote it, and the text form of a token record
// (`toString`) names the participant and its grants only.

#include "tandrel/specs/api_scope.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandrel {

// One grant of a token. The grant named "api" carries an ApiScope (or none);
// every other grant carries an optional text.
struct ParticipantGrant {
  using Scope = std::variant<std::monostate, std::string, ApiScope>;

  std::string name;
  Scope scope;

  // The scope when it is an ApiScope / a text; nullptr otherwise.
  [[nodiscard]] const ApiScope* apiScope() const { return std::get_if<ApiScope>(&scope); }
  [[nodiscard]] const std::string* textScope() const { return std::get_if<std::string>(&scope); }

  // "api": a missing or null scope gives none, an object an ApiScope, anything
  // else ArgumentError "Invalid 'api' scope; expected object, got <type>".
  // Other names: the scope must be text or null (TypeError otherwise).
  [[nodiscard]] static ParticipantGrant fromJson(const Json& object);
  // {"name", "scope"}, "scope" always (null when none).
  [[nodiscard]] Json toJson() const;

  bool operator==(const ParticipantGrant&) const = default;
};

struct ParticipantToken {
  // Tokens that carry no "version" claim predate versioning.
  static constexpr std::string_view defaultVersion = "0.5.3";

  std::string name;
  std::optional<std::string> sub;
  std::optional<std::string> kid;
  std::vector<ParticipantGrant> grants;
  // Every claim but "name", "sub", "grants", "kid" and "version", in claim
  // order; none when there is no other claim.
  std::optional<Json> extraClaims;
  std::string version = std::string(defaultVersion);

  // Decodes the compact token text without verifying it: the header and the
  // payload must be non-empty base64url (padding optional) JSON, the payload
  // an object. Throws FormatError for text that is not a decodable token,
  // and the errors of fromJson for claims that do not read.
  [[nodiscard]] static ParticipantToken fromJwt(std::string_view token);
  // Reads a claims object; TypeError for a missing "name" or "grants" or a
  // value of the wrong type.
  [[nodiscard]] static ParticipantToken fromJson(const Json& claims);
  // The claims: extra claims first, then "name", "grants", "version", and
  // "sub" and "kid" when set.
  [[nodiscard]] Json toJson() const;

  // The scope of the first grant named "api" (none when that grant has none),
  // or none when no grant has that name.
  [[nodiscard]] std::optional<ApiScope> grantScope() const;
  // The token's API scope: the first "api" grant's scope when it has one;
  // otherwise the legacy scope for tokens older than "0.6.0", and none (no
  // API access) for the others.
  [[nodiscard]] std::optional<ApiScope> getApiGrant() const;

  // A short description for logs: name, version and grant names only.
  [[nodiscard]] std::string toString() const;

  bool operator==(const ParticipantToken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ParticipantToken& token);

// Compares a version text with "0.6.0": negative, zero or positive. Parts
// are split at "."; a part that is not a decimal integer counts as 0; missing
// parts are 0 and parts after the third are ignored.
[[nodiscard]] std::int64_t semverCompare(std::string_view version);

}  // namespace tandrel
