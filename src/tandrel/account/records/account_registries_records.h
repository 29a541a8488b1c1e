#pragma once

// Container image repositories of a project and their image manifests.

#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct ProjectRepository {
  std::string id;  // the repository's identity in paths
  std::string projectId;
  std::string name;
  std::string description;
  TextMap annotations;
  Timestamp created;

  [[nodiscard]] static ProjectRepository fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ProjectRepository&) const = default;
};

struct ProjectRepositoryImage {
  std::string digest;  // the manifest's identity in paths
  TextList tags;       // entries that are not texts are dropped
  std::optional<std::string> mediaType;
  std::optional<std::int64_t> manifestSize;
  std::optional<std::int64_t> imageSize;
  std::optional<Timestamp> updated;  // a text that is not a time gives none

  [[nodiscard]] static ProjectRepositoryImage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ProjectRepositoryImage&) const = default;
};

struct TandrelRepositoriesPage {
  std::vector<ProjectRepository> repositories;
  std::int64_t total = 0;

  [[nodiscard]] static TandrelRepositoriesPage fromJson(const Json& object);
};

}  // namespace tandrel
