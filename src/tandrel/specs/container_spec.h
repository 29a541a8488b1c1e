#pragma once

// What the platform runs in a container: the image, command and working
// directory, the environment (literal values, participant tokens the platform
// issues, or stored secrets), the stored secrets and image-pull secret it
// uses, the storage mounted into it and three optional flags. It is the
// container part of service specifications and scheduled tasks; its mounts
// (`ContainerMountSpec`) also stand alone as the mounts of containers that
// the containers client starts.
//
// Reading follows record_reader.h: missing and null alike, a missing required
// value or a value of another JSON type fails the whole read (TypeError).
// The one exception: entries of "secrets" that are not text are dropped.
// Members named by a reserved word carry a trailing underscore ("private").

#include "tandrel/common/record_reader.h"
#include "tandrel/specs/api_scope.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tandrel {

// The room's file storage. Written: "path", "subpath" and "read_only" when set.
struct RoomStorageMountSpec {
  std::string path;  // required
  std::optional<std::string> subpath;
  std::optional<bool> readOnly;  // no default

  struct Changes {
    std::optional<std::string> path;
    std::optional<std::string> subpath;
    std::optional<bool> readOnly;
  };
  // Given values replace members; nothing can be cleared.
  [[nodiscard]] RoomStorageMountSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static RoomStorageMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const RoomStorageMountSpec&) const = default;
};

// The project's storage. Written: "path", "subpath" when set, "read_only".
struct ProjectStorageMountSpec {
  std::string path;  // required
  std::optional<std::string> subpath;
  bool readOnly = true;

  struct Changes {
    std::optional<std::string> path;
    std::optional<std::string> subpath;
    std::optional<bool> readOnly;
  };
  // Given values replace members; nothing can be cleared.
  [[nodiscard]] ProjectStorageMountSpec copyWith(const Changes& changes) const;

  [[nodiscard]] static ProjectStorageMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ProjectStorageMountSpec&) const = default;
};

// The content of a container image. Written: "path", "subpath" when set,
// "read_only", "image".
struct ImageStorageMountSpec {
  std::string image;  // required
  std::string path;   // required
  std::optional<std::string> subpath;
  bool readOnly = true;

  [[nodiscard]] static ImageStorageMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ImageStorageMountSpec&) const = default;
};

// One file whose content is `text`. Written: "path", "subpath" when set,
// "read_only", "text".
struct FileStorageMountSpec {
  std::string text;  // required
  std::string path;  // required
  std::optional<std::string> subpath;
  bool readOnly = true;

  [[nodiscard]] static FileStorageMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const FileStorageMountSpec&) const = default;
};

// An empty directory. Written: "path", "read_only".
struct EmptyDirMountSpec {
  std::string path;  // required
  bool readOnly = false;

  [[nodiscard]] static EmptyDirMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const EmptyDirMountSpec&) const = default;
};

// A configuration mount. Written: "path".
struct ConfigMountSpec {
  static constexpr const char* defaultPath = "/var/run/tandrel";

  std::string path = defaultPath;

  [[nodiscard]] static ConfigMountSpec fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ConfigMountSpec&) const = default;
};

// Whether a mount list that is set but empty is written ([]) or left out.
enum class EmptyMountLists { omitted, written };

// The storage mounted into a container, one optional list per mount kind; an
// entry's kind is the list it stands in. A missing list stays missing. A
// container's own specification leaves empty lists out; a service template
// writes every list that is set.
template <EmptyMountLists emptyLists>
struct MountListsSpec {
  std::optional<std::vector<RoomStorageMountSpec>> room;
  std::optional<std::vector<ProjectStorageMountSpec>> project;
  std::optional<std::vector<ImageStorageMountSpec>> images;
  std::optional<std::vector<FileStorageMountSpec>> files;
  std::optional<std::vector<EmptyDirMountSpec>> emptyDirs;  // key "empty_dirs"
  std::optional<std::vector<ConfigMountSpec>> configs;

  // None for null; otherwise the value must be an object.
  [[nodiscard]] static std::optional<MountListsSpec> fromJson(const Json& objectOrNull);
  // The lists in the order "room", "project", "images", "files",
  // "empty_dirs", "configs"; possibly {}.
  [[nodiscard]] Json toJson() const;
  bool operator==(const MountListsSpec&) const = default;
};

using ContainerMountSpec = MountListsSpec<EmptyMountLists::omitted>;

// A participant token the platform issues for an environment variable.
// Written: "identity", "api" (always, null when none), "role" when set.
struct TokenValue {
  std::string identity;  // required
  std::optional<ApiScope> api;
  std::optional<std::string> role;

  [[nodiscard]] static TokenValue fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const TokenValue&) const = default;
};

// A stored secret whose value a variable takes: both members required and
// always written.
struct SecretValue {
  std::string identity;
  std::string id;

  [[nodiscard]] static SecretValue fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const SecretValue&) const = default;
};

// One environment variable: a literal value, an issued token or a stored
// secret (not enforced to be exactly one). Written: "name", "value" and
// "token" when set, "secret" always (null when none).
struct EnvironmentVariable {
  std::string name;  // required
  std::optional<std::string> value;
  std::optional<TokenValue> token;
  std::optional<SecretValue> secret;

  [[nodiscard]] static EnvironmentVariable fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  // For logs: the name and where the value comes from, never a literal value.
  [[nodiscard]] std::string toString() const;
  bool operator==(const EnvironmentVariable&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EnvironmentVariable& variable);

struct ContainerSpec {
  std::optional<std::string> command;
  std::optional<std::string> workingDir;  // key "working_dir"
  std::string image;                      // required
  std::vector<EnvironmentVariable> environment;
  TextList secrets;  // ids of stored secrets the container uses
  std::optional<std::string> pullSecret;  // key "pull_secret"
  std::optional<ContainerMountSpec> storage;
  std::optional<bool> onDemand;        // key "on_demand"
  std::optional<bool> writableRootFs;  // key "writable_root_fs"
  std::optional<bool> private_;        // key "private"

  [[nodiscard]] static ContainerSpec fromJson(const Json& object);
  // "command", "working_dir" when set, "image", "environment" and "secrets"
  // when not empty, "pull_secret" and "storage" when set, then the flags when set.
  [[nodiscard]] Json toJson() const;
  bool operator==(const ContainerSpec&) const = default;
};

}  // namespace tandrel
