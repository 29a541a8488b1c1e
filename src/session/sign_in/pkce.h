#pragma once

// PKCE for the browser sign-in: a 64-character verifier of the Base64url
// characters drawn from the secure random source, and its challenge, the
// unpadded Base64url SHA-256 of the verifier. The verifier of the sign-in
// under way waits in the local store under "cv" for the code exchange.

#include "auth/key_value_store.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

inline constexpr const char* kPkceVerifierKey = "cv";

struct PkcePair {
  std::string verifier;
  std::string challenge;
  [[nodiscard]] bool operator==(const PkcePair&) const = default;
};

// The platform's cryptographically secure random source.
class SecureRandomBytesSource {
public:
  virtual ~SecureRandomBytesSource() = default;
  [[nodiscard]] virtual QByteArray bytes(std::size_t count);
};

class Sha256Hasher {
public:
  virtual ~Sha256Hasher() = default;
  // The 32-byte digest.
  [[nodiscard]] virtual QByteArray hash(const QByteArray& data) const;
};

class PkceGenerator final {
public:
  explicit PkceGenerator(std::shared_ptr<SecureRandomBytesSource> random = std::make_shared<SecureRandomBytesSource>(),
                         std::shared_ptr<Sha256Hasher> hasher = std::make_shared<Sha256Hasher>());

  [[nodiscard]] PkcePair generate();
  [[nodiscard]] std::string generateCodeVerifier();
  [[nodiscard]] std::string createCodeChallenge(const std::string& verifier) const;

private:
  std::shared_ptr<SecureRandomBytesSource> random_;
  std::shared_ptr<Sha256Hasher> hasher_;
};

// The verifier's place in the local key-value store.
class LocalStoragePkceCache final {
public:
  explicit LocalStoragePkceCache(auth::KeyValueStore& store) : store_(store) {}
  void saveVerifier(const std::string& verifier) { store_.set(kPkceVerifierKey, verifier); }
  [[nodiscard]] std::optional<std::string> verifier() const { return store_.get(kPkceVerifierKey); }

private:
  auth::KeyValueStore& store_;
};

}  // namespace tandrel::studio
