#pragma once

// The records of the room storage service: one entry of a listing (or the
// answer of a stat).

#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

struct StorageEntry {
  std::string name;
  bool isFolder = false;                 // key "is_folder"
  std::optional<std::int64_t> size;      // bytes; none unless an integer
  std::optional<Timestamp> createdAt;    // key "created_at"
  std::optional<Timestamp> updatedAt;    // key "updated_at"

  // "name" text and "is_folder" bool (TypeError otherwise); the times, when
  // present, ISO-8601 texts (TypeError for another type, FormatError for a
  // text that is not such a time).
  [[nodiscard]] static StorageEntry fromJson(const Json& object);
  bool operator==(const StorageEntry&) const = default;
};

}  // namespace tandrel
