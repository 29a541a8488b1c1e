#pragma once

// The records of the room's containers service: registry credentials, the
// containers of a listing with their ports, stats and exit status, and
// images with their inspection (manifests, layers, descriptors).
//
// Readers follow one rule: a required value that is absent, null or of
// another type fails the read with TypeError; an optional one may be absent
// or null and fails the same way when present with another type. The
// exceptions are spelled out per field.

#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// A container-registry credential. Carries a password: never log it.
struct DockerSecret {
  std::string username;
  std::string password;
  std::string registry;
  std::string email;

  // {"username", "password", "registry", "email"}.
  [[nodiscard]] Json toJson() const;
  // What requests send of it: {"registry", "username", "password"}.
  [[nodiscard]] Json credentialJson() const;
  bool operator==(const DockerSecret&) const = default;
};

// Who started a container: "id" and "name", both required.
struct ParticipantInfo {
  std::string id;
  std::string name;
  [[nodiscard]] static ParticipantInfo fromJson(const Json& object);
  bool operator==(const ParticipantInfo&) const = default;
};

struct RoomContainerPort {
  std::int64_t containerPort = 0;  // "container_port"
  std::int64_t hostPort = 0;       // "host_port"
  [[nodiscard]] static RoomContainerPort fromJson(const Json& object);
  bool operator==(const RoomContainerPort&) const = default;
};

struct RoomContainerStats {
  std::optional<std::int64_t> cpuUsageNanoCores;      // "cpu_usage_nano_cores"
  std::optional<std::int64_t> memoryUsageBytes;       // "memory_usage_bytes"
  std::optional<std::int64_t> memoryWorkingSetBytes;  // "memory_working_set_bytes"
  std::optional<std::int64_t> timestampNs;            // "timestamp_ns"
  [[nodiscard]] static RoomContainerStats fromJson(const Json& object);
  bool operator==(const RoomContainerStats&) const = default;
};

struct ContainerExitStatus {
  std::int64_t exitCode = 0;  // "exit_code", required
  std::optional<std::string> reason;
  std::optional<std::string> message;
  std::optional<bool> oomKilled;  // "oom_killed"
  [[nodiscard]] static ContainerExitStatus fromJson(const Json& object);
  bool operator==(const ContainerExitStatus&) const = default;
};

// One entry of the container listing.
struct RoomContainer {
  std::string id;
  std::string image;
  std::optional<std::string> imageId;  // "image_id"
  std::optional<std::string> name;
  std::vector<RoomContainerPort> ports;  // absent or null: empty
  ParticipantInfo startedBy;             // "started_by", required
  std::string state;
  bool private_ = false;                 // "private", required
  std::optional<std::string> serviceId;  // "service_id"
  // Read when the value is an object; anything else gives none.
  std::optional<RoomContainerStats> stats;
  std::optional<ContainerExitStatus> exitStatus;  // "exit_status"

  [[nodiscard]] static RoomContainer fromJson(const Json& object);
  bool operator==(const RoomContainer&) const = default;
};

// A string map read from either a list of {"key", "value"} objects (entries
// that are not objects or whose key or value is not text are skipped) or an
// object of texts (a member that is not text fails with TypeError); any
// other value gives an empty map.
[[nodiscard]] TextMap readContainerLabels(const json::Field& field);

struct ContainerImage {
  std::string id;
  // "references" when it is a list, else "tags" when that is one, else empty.
  std::vector<std::string> references;
  // "preferred_ref", else the first reference, else none.
  std::optional<std::string> preferredRef;
  TextMap labels;  // readContainerLabels
  // ISO-8601 texts; a value that is not text gives none, a text that is not
  // a time fails the read with FormatError.
  std::optional<Timestamp> createdAt;  // "created_at"
  std::optional<Timestamp> updatedAt;  // "updated_at"
  std::optional<std::string> targetMediaType;  // "target_media_type"

  [[nodiscard]] static ContainerImage fromJson(const Json& object);
  bool operator==(const ContainerImage&) const = default;
};

struct ContainerImageDescriptor {
  std::string digest;
  std::optional<std::string> mediaType;  // "media_type"
  std::optional<std::int64_t> size;
  TextMap annotations;  // readContainerLabels

  [[nodiscard]] static ContainerImageDescriptor fromJson(const Json& object);
  bool operator==(const ContainerImageDescriptor&) const = default;
};

struct ContainerImageManifest {
  ContainerImageDescriptor descriptor;
  std::optional<std::string> platformOs;            // "platform_os"
  std::optional<std::string> platformArchitecture;  // "platform_architecture"
  std::optional<std::string> platformVariant;       // "platform_variant"

  [[nodiscard]] static ContainerImageManifest fromJson(const Json& object);
  bool operator==(const ContainerImageManifest&) const = default;
};

struct ContainerImageInspection {
  ContainerImage image;
  ContainerImageDescriptor target;
  std::optional<ContainerImageDescriptor> selectedManifest;  // "selected_manifest"
  std::vector<ContainerImageManifest> manifests;             // absent or null: empty
  std::optional<ContainerImageDescriptor> config;
  std::vector<ContainerImageDescriptor> layers;  // absent or null: empty
  std::optional<std::int64_t> contentSize;       // "content_size"

  [[nodiscard]] static ContainerImageInspection fromJson(const Json& object);
  bool operator==(const ContainerImageInspection&) const = default;
};

}  // namespace tandrel
