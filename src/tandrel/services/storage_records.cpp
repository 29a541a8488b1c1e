/*
 * Reads one JSON object from the room into a StorageEntry, strict about the name, the folder flag
 * and the form of dates, but lenient about the size.
 */
#include "tandrel/services/storage_records.h"

#include "core/errors.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

namespace {

// Keeps an absent time apart from a bad one: the first gives none, the second throws and names the
// key.
std::optional<Timestamp> optTime(const RecordReader& reader, std::string_view key) {
  const auto text = reader.optText(key);
  if (!text) return std::nullopt;
  auto time = Timestamp::parseIso8601(*text);
  if (!time) throw FormatError("Invalid date format for key '" + std::string(key) + "'");
  return time;
}

}  // namespace

StorageEntry StorageEntry::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .name = reader.text("name"),
      .isFolder = reader.boolean("is_folder"),
      .size = lenient::service::integer(reader.field("size")),
      .createdAt = optTime(reader, "created_at"),
      .updatedAt = optTime(reader, "updated_at"),
  };
}

}  // namespace tandrel
