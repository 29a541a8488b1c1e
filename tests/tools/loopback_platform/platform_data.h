#pragma once

// The organisation the loopback platform serves: the user who signs in, the
// other members, and three projects (in the third the user is a plain
// member) with rooms, API keys, secrets, services,
// model-proxy usage and a balance. Ids are fixed, so that tests and
// screenshots can name them; times are relative to the start.

#include "core/json.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::loopback {

struct PlatformUser {
  std::string id;
  std::string email;
  std::string firstName;
  std::string lastName;
  bool isAdmin = false;
  bool isDeveloper = false;

  [[nodiscard]] std::string displayName() const { return firstName + " " + lastName; }
  // The profile ("/accounts/profiles/...") and the member map ("/users").
  [[nodiscard]] Json profileJson() const;
  [[nodiscard]] Json memberJson() const;
};

struct PlatformRoomRecord {
  std::string id;
  std::string name;
  Json metadata = Json::object();
  Json annotations = Json::object();
  // Whether the room starts with the sample files, dataset, document and
  // agent (rooms created later start empty).
  bool seeded = false;

  [[nodiscard]] Json toJson() const;
};

// A managed agent: its specification, who holds a grant on it (user id to
// the admin flag) and its own secrets (with "data_base64").
struct PlatformAgentRecord {
  std::string id;
  std::string name;
  Json configuration = Json::object();
  std::map<std::string, bool> grants;
  std::vector<Json> secrets;

  [[nodiscard]] Json toJson() const;
};

struct PlatformProject {
  std::string id;
  std::string name;
  std::string key;  // empty: the project has none
  std::vector<PlatformRoomRecord> rooms;
  std::vector<PlatformAgentRecord> agents;
  std::vector<Json> apiKeys;
  std::vector<Json> secrets;  // with "data_base64"
  std::vector<Json> webhooks;      // with their "secret"
  std::vector<Json> oauthClients;  // without their secrets
  // Project storage files by path (the settings file).
  std::map<std::string, QByteArray> files;
  std::vector<Json> services;
  std::vector<Json> usage;
  // Whether the signed-in user may use the model proxy here.
  bool canUseLlmProxy = true;
  // Amounts in hundredths of a credit.
  Json balance = Json::object();
  std::vector<Json> transactions;
  // Whether a payment method was added through a checkout.
  bool subscribed = false;
  // Out of credits when false: its rooms still open for a token.
  bool enabled = true;
  // The signed-in user's role here ("admin", "developer" or "member") when
  // it is not the one the organisation gives them.
  std::optional<std::string> userRole;

  [[nodiscard]] Json toJson() const;
  [[nodiscard]] PlatformRoomRecord* room(const std::string& name);
  [[nodiscard]] PlatformAgentRecord* agentNamed(const std::string& name);
  [[nodiscard]] PlatformAgentRecord* agentWithId(const std::string& id);
};

struct PlatformData {
  PlatformUser user;                  // the one who signs in
  std::vector<PlatformUser> members;  // the user first
  std::vector<PlatformProject> projects;

  [[nodiscard]] static PlatformData seeded();
  [[nodiscard]] PlatformProject* project(const std::string& id);
  [[nodiscard]] const PlatformUser* member(const std::string& id) const;
};

// The first page of `items` after `offset` with at most `count` entries.
[[nodiscard]] Json page(const std::vector<Json>& items, const std::string& key, std::size_t offset, std::size_t count);

}  // namespace tandrel::loopback
