/*
 * Issues and checks signatures made with HMAC-SHA256 under a random key that the constructor draws
 * and the object keeps in memory. Participant tokens and link signatures both go through mac(),
 * the first written as base64url and the second as hex. Checking computes the signature again and
 * compares the texts, so a value is accepted only under the key that signed it.
 */
#include "tools/loopback_platform/platform_signing.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace tandrel::loopback {

namespace {

// JSON Web Tokens use the URL alphabet without "=" padding; signing and checking must share these
// flags, or the compared texts would differ.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodePart(const Json& part) { return QByteArray::fromStdString(part.dump()).toBase64(kBase64Url); }

std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Compares in time that does not depend on where the texts differ.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
  // Only the length can end the comparison early. Otherwise each differing byte leaves bits in
  // diff, as 'b' ^ 'c' gives 1, and later bytes cannot clear them.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The generator fills the key as eight 32-bit words, so its size has to stay a multiple of four.
PlatformSigning::PlatformSigning() : key_(32, '\0') {
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key_.data()),
                                       reinterpret_cast<quint32*>(key_.data() + key_.size()));
}

QByteArray PlatformSigning::mac(const QByteArray& data) const {
  return QMessageAuthenticationCode::hash(data, key_, QCryptographicHash::Sha256);
}

std::string PlatformSigning::participantToken(const ParticipantClaims& claims, std::chrono::seconds lifetime) const {
  const std::int64_t now = nowSeconds();
  Json payload = Json::object();
  payload["name"] = claims.participantName;
  payload["sub"] = claims.userId;
  payload["grants"] = Json::array({Json{{"name", "room"}, {"scope", claims.roomName}},
                                   Json{{"name", "api"}, {"scope", claims.apiScope}}});
  payload["version"] = "0.6.0";
  payload["project_id"] = claims.projectId;
  payload["room"] = claims.roomName;
  payload["iat"] = now;
  // With a clock at 1000 and a lifetime of 60 seconds, the token expires at 1060.
  payload["exp"] = now + lifetime.count();
  const QByteArray signingInput = encodePart(Json{{"alg", "HS256"}, {"typ", "JWT"}}) + "." + encodePart(payload);
  return (signingInput + "." + mac(signingInput).toBase64(kBase64Url)).toStdString();
}

std::optional<Json> PlatformSigning::verifyParticipantToken(const std::string& token, const std::string& projectId,
                                                            const std::string& roomName) const {
  const QList<QByteArray> parts = QByteArray::fromStdString(token).split('.');
  if (parts.size() != 3) return std::nullopt;
  // The signature covers the encoded text as received, so nothing is decoded before it matches.
  // The header's "alg" is not consulted: HS256 is assumed whatever it says.
  const QByteArray expected = mac(parts[0] + "." + parts[1]).toBase64(kBase64Url);
  if (!sameBytes(expected, parts[2])) return std::nullopt;
  const QByteArray payloadText = QByteArray::fromBase64(parts[1], kBase64Url);
  // Parsing without exceptions turns bad text into a discarded value, which the object check
  // refuses.
  Json payload = Json::parse(payloadText.begin(), payloadText.end(), nullptr, false);
  if (!payload.is_object()) return std::nullopt;
  // A missing "exp" becomes null and is refused like one of the wrong type. A token whose "exp"
  // equals the current second has already expired.
  const Json exp = payload.value("exp", Json());
  if (!exp.is_number_integer() || exp.get<std::int64_t>() <= nowSeconds()) return std::nullopt;
  if (payload.value("project_id", Json()) != Json(projectId) || payload.value("room", Json()) != Json(roomName)) {
    return std::nullopt;
  }
  return payload;
}

std::string PlatformSigning::linkSignature(const std::string& text) const {
  return mac(QByteArray::fromStdString(text)).toHex().toStdString();
}

// The comparison is on text, and toHex writes lower case, so the same signature in upper case is
// refused.
bool PlatformSigning::verifyLink(const std::string& text, const std::string& signature) const {
  return sameBytes(QByteArray::fromStdString(linkSignature(text)), QByteArray::fromStdString(signature));
}

}  // namespace tandrel::loopback
