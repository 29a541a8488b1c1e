/*
 * Describes the optimisation form and turns its JSON values back into a typed configuration. The
 * option table supplies keys and starting values; the reader looks the same keys up by name,
 * taking numbers and lists from text and flags from JSON booleans. Blank or absent text leaves an
 * option unset, while a number that does not parse throws and ends the reading. The keys are
 * written out in both places, so table and reader must be changed together.
 */
#include "tandrel_studio/rooms/datasets/optimize_options.h"

#include "tandrel/room/room_server_exception.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace tandrel::studio {
namespace {

using Kind = OptimizeOptionKind;

// The trimmed text of a field; none when blank or not text.
std::optional<std::string> optimizeFieldText(const Json& values, const char* key) {
  const auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

// Returns the exception for the caller to throw. For num_threads holding 4x the message reads
// num_threads: "4x" is not a whole number.
RoomServerException optimizeInputError(const char* key, const std::string& text, const char* what) {
  return RoomServerException(std::string(key) + ": \"" + text + "\" is not " + what);
}

std::optional<std::int64_t> optimizeInteger(const Json& values, const char* key) {
  const auto text = optimizeFieldText(values, key);
  if (!text) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // A lone "+" leaves nothing to parse, a value beyond 64 bits sets error, and "12abc" or "1.5"
  // stops before the end.
  if (begin == end || error != std::errc() || stop != end) throw optimizeInputError(key, *text, "a whole number");
  return value;
}

std::optional<double> optimizeNumber(const Json& values, const char* key) {
  const auto text = optimizeFieldText(values, key);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = QString::fromStdString(*text).toDouble(&ok);
  if (!ok || !std::isfinite(value)) throw optimizeInputError(key, *text, "a number");
  return value;
}

std::optional<std::vector<std::string>> optimizeStringList(const Json& values, const char* key) {
  const auto text = optimizeFieldText(values, key);
  if (!text) return std::nullopt;
  std::vector<std::string> items;
  for (const QString& part : QString::fromStdString(*text).split(',')) {
    const QString item = part.trimmed();
    // Empty pieces are dropped: "a, ,b" gives a and b. A lone comma gives an empty list, not an
    // unset option.
    if (!item.isEmpty()) items.push_back(item.toStdString());
  }
  return items;
}

// The result always holds a value: a missing key or a value that is not a boolean reads as an
// explicit false, not as unset.
std::optional<bool> optimizeCheckbox(const Json& values, const char* key) {
  const auto it = values.find(key);
  return it != values.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

const std::vector<OptimizeOption>& optimizeOptions() {
  // Starting values of number fields must be texts, as "604800" is: the readers above treat a JSON
  // number as blank.
  static const std::vector<OptimizeOption> options{
      {"compact_files", Kind::checkbox, true},
      {"optimize_indices", Kind::checkbox, true},
      {"cleanup_old_versions", Kind::checkbox, false},
      {"target_rows_per_fragment", Kind::integer, nullptr},
      {"max_rows_per_group", Kind::integer, nullptr},
      {"max_bytes_per_file", Kind::integer, nullptr},
      {"materialize_deletions", Kind::checkbox, false},
      {"materialize_deletions_threshold", Kind::number, nullptr},
      {"defer_index_remap", Kind::checkbox, false},
      {"num_threads", Kind::integer, nullptr},
      {"batch_size", Kind::integer, nullptr},
      {"compaction_mode", Kind::choice, "reencode"},
      {"binary_copy_read_batch_bytes", Kind::integer, nullptr},
      {"num_indices_to_merge", Kind::integer, nullptr},
      {"index_names", Kind::stringList, nullptr},
      {"retrain", Kind::checkbox, false},
      {"older_than_seconds", Kind::number, "604800"},
      {"retain_versions", Kind::integer, nullptr},
      {"delete_unverified", Kind::checkbox, false},
      {"error_if_tagged_old_versions", Kind::checkbox, true},
      {"delete_rate_limit", Kind::integer, nullptr},
  };
  return options;
}

const std::vector<QString>& compactionModes() {
  // The first entry matches the starting compaction_mode in the options table; change both
  // together.
  static const std::vector<QString> modes{QStringLiteral("reencode"), QStringLiteral("try_binary_copy"),
                                          QStringLiteral("force_binary_copy")};
  return modes;
}

Json initialOptimizeValues() {
  Json values = Json::object();
  for (const auto& option : optimizeOptions()) {
    // Null starts are left out, which readOptimizeConfig reads the same as blank text.
    if (!option.initial.is_null()) values[option.key] = option.initial;
  }
  return values;
}

// The first bad field throws, so with several wrong entries the error names the earliest in this
// order, and no partly filled configuration reaches the caller. A misspelt key raises nothing: it
// reads as unset, or as false for a checkbox.
DatasetOptimizeConfig readOptimizeConfig(const Json& values) {
  DatasetOptimizeConfig config;
  config.compactFiles = optimizeCheckbox(values, "compact_files");
  config.optimizeIndices = optimizeCheckbox(values, "optimize_indices");
  config.cleanupOldVersions = optimizeCheckbox(values, "cleanup_old_versions");
  config.targetRowsPerFragment = optimizeInteger(values, "target_rows_per_fragment");
  config.maxRowsPerGroup = optimizeInteger(values, "max_rows_per_group");
  config.maxBytesPerFile = optimizeInteger(values, "max_bytes_per_file");
  config.materializeDeletions = optimizeCheckbox(values, "materialize_deletions");
  config.materializeDeletionsThreshold = optimizeNumber(values, "materialize_deletions_threshold");
  config.deferIndexRemap = optimizeCheckbox(values, "defer_index_remap");
  config.numThreads = optimizeInteger(values, "num_threads");
  config.batchSize = optimizeInteger(values, "batch_size");
  config.compactionMode = optimizeFieldText(values, "compaction_mode");
  config.binaryCopyReadBatchBytes = optimizeInteger(values, "binary_copy_read_batch_bytes");
  config.numIndicesToMerge = optimizeInteger(values, "num_indices_to_merge");
  config.indexNames = optimizeStringList(values, "index_names");
  config.retrain = optimizeCheckbox(values, "retrain");
  config.olderThanSeconds = optimizeNumber(values, "older_than_seconds");
  config.retainVersions = optimizeInteger(values, "retain_versions");
  config.deleteUnverified = optimizeCheckbox(values, "delete_unverified");
  config.errorIfTaggedOldVersions = optimizeCheckbox(values, "error_if_tagged_old_versions");
  config.deleteRateLimit = optimizeInteger(values, "delete_rate_limit");
  return config;
}

}  // namespace tandrel::studio
