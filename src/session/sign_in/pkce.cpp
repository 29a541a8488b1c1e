/*
 * Makes the two halves of a PKCE pair by encoding random bytes into a verifier text and hashing
 * that same text into the challenge, with the random source and the hasher both replaceable
 * through the constructor.
 */
#include "session/sign_in/pkce.h"

#include "core/text_codec.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace tandrel::studio {

QByteArray SecureRandomBytesSource::bytes(std::size_t count) {
  QByteArray out(qsizetype(count), Qt::Uninitialized);
  for (auto& b : out) b = char(QRandomGenerator::system()->bounded(256));
  return out;
}

QByteArray Sha256Hasher::hash(const QByteArray& data) const {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

PkceGenerator::PkceGenerator(std::shared_ptr<SecureRandomBytesSource> random, std::shared_ptr<Sha256Hasher> hasher)
    : random_(std::move(random)), hasher_(std::move(hasher)) {}

PkcePair PkceGenerator::generate() {
  auto verifier = generateCodeVerifier();
  auto challenge = createCodeChallenge(verifier);
  return {std::move(verifier), std::move(challenge)};
}

std::string PkceGenerator::generateCodeVerifier() {
  constexpr std::size_t kLength = 64;
  // 48 bytes give exactly 64 unpadded characters (48 / 3 * 4), so a source that delivers the full
  // count ends the loop in the first round; after a short delivery the request grows to 60, then
  // 75.
  std::size_t count = 48;
  for (;;) {
    auto text = base64Encode(random_->bytes(count), Base64Alphabet::url, false);
    if (text.size() >= kLength) return text.substr(0, kLength);
    count = std::size_t(std::ceil(double(count) * 1.25));
  }
}

std::string PkceGenerator::createCodeChallenge(const std::string& verifier) const {
  // The hash covers the verifier's characters, not the bytes they encode; the 32-byte digest
  // becomes 43 characters.
  return base64Encode(hasher_->hash(QByteArray::fromStdString(verifier)), Base64Alphabet::url, false);
}

}  // namespace tandrel::studio
