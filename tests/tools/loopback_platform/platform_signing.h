#pragma once

// What the platform signs with a key drawn for each run: the participant
// tokens of room connections (JSON Web Tokens, HS256) and the download links
// of room files. Nothing signed in one run is accepted in another.

#include "core/json.h"

#include <QByteArray>

#include <chrono>
#include <optional>
#include <string>

namespace tandrel::loopback {

struct ParticipantClaims {
  std::string participantName;  // "name"
  std::string userId;           // "sub"
  std::string projectId;
  std::string roomName;
  Json apiScope = Json::object();
};

class PlatformSigning final {
public:
  PlatformSigning();

  // A token admitting one participant to one room, valid for `lifetime`.
  [[nodiscard]] std::string participantToken(const ParticipantClaims& claims,
                                             std::chrono::seconds lifetime = std::chrono::hours(6)) const;
  // The token's claims when its signature is ours, it has not expired and it
  // names that project and room; else none.
  [[nodiscard]] std::optional<Json> verifyParticipantToken(const std::string& token, const std::string& projectId,
                                                           const std::string& roomName) const;

  // The signature of a download link's text (hex), and its check.
  [[nodiscard]] std::string linkSignature(const std::string& text) const;
  [[nodiscard]] bool verifyLink(const std::string& text, const std::string& signature) const;

private:
  [[nodiscard]] QByteArray mac(const QByteArray& data) const;

  QByteArray key_;
};

}  // namespace tandrel::loopback
