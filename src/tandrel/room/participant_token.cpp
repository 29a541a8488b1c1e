/*
 * Reads participant tokens from JWT text or JSON claims, writes them back as claims and works out
 * which API scope they carry. fromJwt splits and decodes the text, then fromJson sorts the claims
 * into fields, grants and leftover extra claims. getApiGrant first looks for a scope in the grants
 * and otherwise falls back on the token's version, which semverCompare compares with 0.6.0.
 */
#include "tandrel/room/participant_token.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <array>
#include <limits>
#include <sstream>

namespace tandrel {

namespace {

// Decodes one base64url JSON section of a token. The errors name the section
// but never quote the token or what it decodes to.
Json decodeSection(std::string_view section, const char* what) {
  try {
    const QByteArray bytes = base64Decode(section, Base64Alphabet::url);
    return json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  } catch (const FormatError&) {
    throw FormatError(std::string("Invalid token: the ") + what + " is not base64url-encoded JSON");
  }
}

// Takes an optional sign and then digits up to the end of the text; an empty text, a lone sign,
// any other character or an overflow gives none. "-12" runs through 0, -1 and -12.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Accumulate towards the sign so that the most negative value fits too.
    if (__builtin_mul_overflow(value, 10, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value)
                  : __builtin_add_overflow(value, digit, &value))) {
      return std::nullopt;
    }
  }
  return value;
}

std::array<std::int64_t, 3> versionParts(std::string_view version) {
  std::array<std::int64_t, 3> parts{0, 0, 0};
  std::size_t index = 0;
  std::size_t start = 0;
  while (index < parts.size()) {
    const std::size_t dot = version.find('.', start);
    // A missing or unreadable part counts as 0 and a fourth is ignored: "1.2" gives {1, 2, 0}.
    // Without a further dot, npos minus start still reaches past the end, and substr cuts it to
    // the rest.
    parts[index++] = parseDecimal(version.substr(start, dot - start)).value_or(0);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool isClaimOfTheRecord(std::string_view key) {
  return key == "name" || key == "sub" || key == "grants" || key == "kid" || key == "version";
}

// Old tokens without an "api" grant get what such tokens could use before API
// grants existed.
ApiScope legacyScope() {
  return {.livekit = LivekitGrant{},
          .queues = QueuesGrant{},
          .messaging = MessagingGrant{},
          .dataset = DatasetGrant{},
          .sync = SyncGrant{},
          .storage = StorageGrant{},
          .containers = ContainersGrant{},
          .developer = DeveloperGrant{},
          .agents = AgentsGrant{}};
}

}  // namespace

ParticipantGrant ParticipantGrant::fromJson(const Json& object) {
  RecordReader r(object);
  ParticipantGrant grant{.name = r.text("name")};
  if (grant.name == "api") {
    // Only an "api" grant carries a structured scope; any other grant takes text. A missing scope
    // leaves it unset in both cases.
    auto f = r.field("scope");
    if (f.isPresent()) {
      if (!f.value->is_object()) {
        throw ArgumentError("scope",
                            std::string("Invalid 'api' scope; expected object, got ") +
                                json::typeName(*f.value),
                            json::typeName(*f.value));
      }
      grant.scope = ApiScope::fromJson(*f.value);
    }
  } else if (auto text = r.optText("scope")) {
    grant.scope = std::move(*text);
  }
  return grant;
}

Json ParticipantGrant::toJson() const {
  Json value;  // null
  if (const ApiScope* api = apiScope()) value = api->toJson();
  if (const std::string* text = textScope()) value = *text;
  return RecordWriter().always("name", name).always("scope", value).take();
}

ParticipantToken ParticipantToken::fromJwt(std::string_view token) {
  const std::size_t firstDot = token.find('.');
  if (firstDot == std::string_view::npos) {
    throw FormatError("Invalid token: expected a header and a payload section");
  }
  const std::string_view header = token.substr(0, firstDot);
  const std::string_view rest = token.substr(firstDot + 1);
  // For "h.p.s" this gives "p"; for "h.p" find returns npos and substr takes all of the rest.
  const std::string_view payload = rest.substr(0, rest.find('.'));
  if (header.empty() || payload.empty()) {
    throw FormatError("Invalid token: expected a header and a payload section");
  }
  (void)decodeSection(header, "header");
  const Json claims = decodeSection(payload, "payload");
  if (!claims.is_object()) throw FormatError("Invalid token: the payload is not a JSON object");
  return fromJson(claims);
}

ParticipantToken ParticipantToken::fromJson(const Json& claims) {
  RecordReader r(claims);
  Json extra = Json::object();
  for (const auto& [key, value] : claims.items()) {
    // Keys outside the record are kept as they came, so that toJson can write them back. The list
    // of known keys must grow with the fields, or a new field's claim would be kept here too.
    if (!isClaimOfTheRecord(key)) extra[key] = value;
  }
  ParticipantToken token;
  token.version = r.textOr("version", defaultVersion);
  token.name = r.text("name");
  token.sub = r.optText("sub");
  token.kid = r.optText("kid");
  token.grants = r.requiredList<ParticipantGrant>("grants");
  if (!extra.empty()) token.extraClaims = std::move(extra);
  return token;
}

Json ParticipantToken::toJson() const {
  RecordWriter writer;
  if (extraClaims) writer.entries(*extraClaims);
  return writer.always("name", name)
      .always("grants", grants)
      .always("version", version)
      .whenSet("sub", sub)
      .whenSet("kid", kid)
      .take();
}

// The first "api" grant decides: without an API scope it gives none, and later "api" grants are
// not looked at.
std::optional<ApiScope> ParticipantToken::grantScope() const {
  for (const ParticipantGrant& grant : grants) {
    if (grant.name != "api") continue;
    if (const ApiScope* scope = grant.apiScope()) return *scope;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ApiScope> ParticipantToken::getApiGrant() const {
  if (auto scope = grantScope()) return scope;
  // Version "0.5.9" compares below 0.6.0 and gets the legacy scope; "0.6.0" gets none unless a
  // grant holds one.
  if (semverCompare(version) < 0) return legacyScope();
  return std::nullopt;
}

std::string ParticipantToken::toString() const {
  std::ostringstream out;
  out << "ParticipantToken(name: " << name << ", version: " << version << ", grants: [";
  for (std::size_t i = 0; i < grants.size(); ++i) out << (i ? ", " : "") << grants[i].name;
  out << "])";
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const ParticipantToken& token) {
  return out << token.toString();
}

std::int64_t semverCompare(std::string_view version) {
  static constexpr std::array<std::int64_t, 3> reference{0, 6, 0};
  const auto parts = versionParts(version);
  // The first differing part decides and its difference is returned: "0.4.9" gives 4 - 6 = -2,
  // "1.0.0" gives 1 - 0 = 1.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == reference[i]) continue;
    std::int64_t difference = 0;
    // The reference parts are not negative, so only a hugely negative part can overflow; the
    // smallest value keeps the result negative.
    if (__builtin_sub_overflow(parts[i], reference[i], &difference)) {
      return std::numeric_limits<std::int64_t>::min();
    }
    return difference;
  }
  return 0;
}

}  // namespace tandrel
