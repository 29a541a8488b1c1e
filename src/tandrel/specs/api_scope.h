#pragma once

// API scopes: the permissions a participant holds in the services of a room,
// one optional grant per area. An absent grant does not grant the area; a
// present one grants it within the limits of its own fields.
//
// Scopes travel as JSON objects: inside participant tokens (the "api" grant),
// as the permissions of room grants, and in the agent endpoints and token
// values of service specifications. Reading then writing gives a canonical
// form: defaulted booleans appear explicitly, the dataset area is written
// under "dataset" whatever key it was read from, an unset allowed-toolkits
// list is written as null, an administration grant as {}, and unknown keys
// disappear.
//
// Every grant record is a value: `fromJson` reads a JSON object (TypeError for
// a missing required text or a value of the wrong kind; no partial record),
// `toJson` writes its keys in the fixed order. An unset list (std::nullopt)
// is not written; an empty list is written as [].

#include "tandrel/common/record_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct LivekitGrant {
  std::optional<TextList> breakoutRooms;

  [[nodiscard]] static LivekitGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const LivekitGrant&) const = default;
};

struct QueuesGrant {
  std::optional<TextList> send;
  std::optional<TextList> receive;
  bool list = true;

  [[nodiscard]] static QueuesGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const QueuesGrant&) const = default;
};

struct MessagingGrant {
  bool broadcast = true;
  bool list = true;
  bool send = true;

  [[nodiscard]] static MessagingGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MessagingGrant&) const = default;
};

struct TableGrant {
  std::string name;                          // required
  std::optional<TextList> namespace_;        // key "namespace"
  bool write = false;
  bool read = true;
  bool alter = false;

  [[nodiscard]] static TableGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TableGrant&) const = default;
};

struct DatasetGrant {
  std::optional<std::vector<TableGrant>> tables;
  bool listTables = true;

  [[nodiscard]] static DatasetGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const DatasetGrant&) const = default;
};

struct MemoryPermissions {
  bool create = true;
  bool drop = true;
  bool inspect = true;
  bool query = true;
  bool upsert = true;
  bool ingest = true;
  bool recall = true;
  bool optimize = true;

  [[nodiscard]] static MemoryPermissions fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryPermissions&) const = default;
};

struct MemoryEntryGrant {
  std::string name;                          // required
  std::optional<TextList> namespace_;        // key "namespace"
  MemoryPermissions permissions;             // all true when missing

  [[nodiscard]] static MemoryEntryGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryEntryGrant&) const = default;
};

struct MemoryGrant {
  bool list = true;
  std::optional<std::vector<MemoryEntryGrant>> memories;

  [[nodiscard]] static MemoryGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryGrant&) const = default;
};

struct SyncPathGrant {
  std::string path;  // required
  bool readOnly = false;

  [[nodiscard]] static SyncPathGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const SyncPathGrant&) const = default;
};

struct SyncGrant {
  std::optional<std::vector<SyncPathGrant>> paths;

  [[nodiscard]] static SyncGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const SyncGrant&) const = default;
};

struct StoragePathGrant {
  std::string path;  // required
  bool readOnly = false;

  [[nodiscard]] static StoragePathGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const StoragePathGrant&) const = default;
};

struct StorageGrant {
  std::optional<std::vector<StoragePathGrant>> paths;

  [[nodiscard]] static StorageGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const StorageGrant&) const = default;
};

struct ContainersGrant {
  bool logs = true;
  std::optional<TextList> pull;
  std::optional<TextList> run;
  bool useContainers = true;

  [[nodiscard]] static ContainersGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ContainersGrant&) const = default;
};

struct DeveloperGrant {
  bool logs = true;

  [[nodiscard]] static DeveloperGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const DeveloperGrant&) const = default;
};

struct AgentsGrant {
  bool registerAgent = true;
  bool registerPublicToolkit = true;
  bool registerPrivateToolkit = true;
  bool call = true;
  bool useAgents = true;
  bool useTools = true;
  std::optional<TextList> allowedToolkits;  // always written; null when unset

  [[nodiscard]] static AgentsGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AgentsGrant&) const = default;
};

struct LLMGrant {
  std::optional<TextList> models;

  [[nodiscard]] static LLMGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const LLMGrant&) const = default;
};

// Administration. Read from any JSON object (its content is ignored), written as {}.
struct AdminGrant {
  [[nodiscard]] static AdminGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AdminGrant&) const = default;
};

struct OAuthEndpoint {
  std::string endpoint;  // required
  std::string clientId;  // required, key "client_id"

  [[nodiscard]] static OAuthEndpoint fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const OAuthEndpoint&) const = default;
};

struct SecretsGrant {
  std::optional<std::vector<OAuthEndpoint>> requestOauthToken;

  [[nodiscard]] static SecretsGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const SecretsGrant&) const = default;
};

struct TunnelsGrant {
  std::optional<TextList> ports;

  [[nodiscard]] static TunnelsGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TunnelsGrant&) const = default;
};

struct ServicesGrant {
  bool list = true;

  [[nodiscard]] static ServicesGrant fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ServicesGrant&) const = default;
};

// The fifteen areas in their fixed order, which is also the written key order.
struct ApiScope {
  std::optional<LivekitGrant> livekit;
  std::optional<QueuesGrant> queues;
  std::optional<MessagingGrant> messaging;
  std::optional<DatasetGrant> dataset;  // read also from "database" and "datasets"
  std::optional<MemoryGrant> memory;
  std::optional<SyncGrant> sync;
  std::optional<StorageGrant> storage;
  std::optional<ContainersGrant> containers;
  std::optional<DeveloperGrant> developer;
  std::optional<AgentsGrant> agents;
  std::optional<LLMGrant> llm;
  std::optional<AdminGrant> admin;
  std::optional<SecretsGrant> secrets;
  std::optional<TunnelsGrant> tunnels;
  std::optional<ServicesGrant> services;

  // A present area that is not a JSON object fails (TypeError), except the
  // dataset area, which is then simply absent. Unknown keys are ignored.
  [[nodiscard]] static ApiScope fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;

  // Presets; each grant holds its defaults with every list unset.
  [[nodiscard]] static ApiScope full();          // all fifteen areas
  [[nodiscard]] static ApiScope userDefault();   // full without memory, admin, tunnels
  [[nodiscard]] static ApiScope agentDefault();  // full without admin, secrets, tunnels

  bool operator==(const ApiScope&) const = default;
};

// The permissions of an agent's room grant: a scope under another name.
struct AgentRoomGrant final : ApiScope {
  [[nodiscard]] static AgentRoomGrant fromJson(const Json& object);
  [[nodiscard]] static AgentRoomGrant fromApiScope(const ApiScope& scope);

  bool operator==(const AgentRoomGrant&) const = default;
};

}  // namespace tandrel
