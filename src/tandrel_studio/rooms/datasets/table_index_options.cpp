/*
 * Describes the index creation form and turns its JSON values into an index configuration. The
 * field table gives keys, kinds and choices, and the checkboxes' starting values come from it. On
 * reading, the column is required, the index type selects an option group, and the shared options
 * plus that group's own are copied over. The integer and list readers build on one trimming text
 * reader, so blank input means unset for them too. Integers that do not parse raise a
 * FormatException, a missing column a RoomServerException.
 */
#include "tandrel_studio/rooms/datasets/table_index_options.h"

#include "core/format_exception.h"
#include "tandrel/room/room_server_exception.h"

#include <QStringList>

#include <charconv>

namespace tandrel::studio {
namespace {

using IndexFieldKind = TableIndexFieldKind;

// Expects trimmed text, as the form readers supply it. The key serves the error message alone:
// num_bits: "8x" is not a whole number.
std::int64_t parseIndexInteger(const char* key, const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars would refuse a leading plus, though it reads a minus.
  if (begin != end && *begin == '+') ++begin;
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Catches, in this order, a lone "+", a value outside the 64-bit range and trailing characters,
  // as in "1.5".
  if (begin == end || error != std::errc() || stop != end) {
    throw FormatException(std::string(key) + ": \"" + text + "\" is not a whole number");
  }
  return value;
}

// A missing key or a value that is not a JSON boolean counts as off, so the text "true" does not
// switch an option on.
bool indexCheckbox(const Json& values, const char* key) {
  const auto it = values.find(key);
  return it != values.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

const std::vector<QString>& tableIndexTypes() {
  // The spelling matters beyond display: tableIndexGroup sorts these by prefix and exact name, so
  // a new vector type needs the IVF_ prefix or a case there.
  static const std::vector<QString> types{
      QStringLiteral("BTREE"),   QStringLiteral("BITMAP"),      QStringLiteral("LABEL_LIST"),
      QStringLiteral("NGRAM"),   QStringLiteral("ZONEMAP"),     QStringLiteral("INVERTED"),
      QStringLiteral("FTS"),     QStringLiteral("BLOOMFILTER"), QStringLiteral("RTREE"),
      QStringLiteral("IVF_PQ"),  QStringLiteral("IVF_HNSW_PQ"), QStringLiteral("IVF_HNSW_SQ"),
      QStringLiteral("IVF_RQ"),
  };
  return types;
}

const std::vector<QString>& tableIndexLanguages() {
  static const std::vector<QString> languages{
      QStringLiteral("Arabic"),  QStringLiteral("Danish"),    QStringLiteral("Dutch"),      QStringLiteral("English"),
      QStringLiteral("Finnish"), QStringLiteral("French"),    QStringLiteral("German"),     QStringLiteral("Greek"),
      QStringLiteral("Hungarian"), QStringLiteral("Italian"), QStringLiteral("Norwegian"),  QStringLiteral("Portuguese"),
      QStringLiteral("Romanian"), QStringLiteral("Russian"),  QStringLiteral("Spanish"),    QStringLiteral("Swedish"),
      QStringLiteral("Tamil"),   QStringLiteral("Turkish"),
  };
  return languages;
}

// Letter case counts. IVF_PQ goes to the vector group and NGRAM to full text; BTREE, LABEL_LIST
// and names not tested here fall to the common group, which adds no options of its own.
TableIndexOptionGroup tableIndexGroup(const QString& indexType) {
  if (indexType.startsWith(QStringLiteral("IVF_"))) return TableIndexOptionGroup::vector;
  if (indexType == QStringLiteral("FTS") || indexType == QStringLiteral("INVERTED") ||
      indexType == QStringLiteral("NGRAM")) {
    return TableIndexOptionGroup::fullText;
  }
  return TableIndexOptionGroup::common;
}

const std::vector<TableIndexField>& tableIndexFields() {
  static const std::vector<TableIndexField> fields = [] {
    // The lambdas append to this vector, so the order of the calls below is the order of the
    // fields. Column and index type are not among them; initialTableIndexValues adds those.
    std::vector<TableIndexField> all;
    const auto text = [&all](const char* key) { all.push_back({key, IndexFieldKind::text}); };
    const auto check = [&all](const char* key, bool on) { all.push_back({key, IndexFieldKind::checkbox, on}); };
    const auto select = [&all](const char* key, std::vector<QString> options, QString placeholder) {
      all.push_back({key, IndexFieldKind::select, false, std::move(options), std::move(placeholder)});
    };
    text("name");
    select("metric",
           {QStringLiteral("L2"), QStringLiteral("euclidean"), QStringLiteral("cosine"), QStringLiteral("dot"),
            QStringLiteral("hamming")},
           QStringLiteral("metric"));
    check("replace", false);
    check("train", true);
    check("filter_nan", true);
    check("skip_transpose", false);
    check("with_position", false);
    check("skip_merge", false);
    check("lower_case", false);
    check("stem", false);
    check("remove_stop_words", false);
    check("ascii_folding", false);
    for (const char* key : {"num_partitions", "target_partition_size", "num_sub_vectors"}) text(key);
    // The choices are texts because formInt parses text: "8" arrives as the integer 8, while a
    // JSON number would read as unset.
    select("num_bits", {QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("8")}, QStringLiteral("default"));
    // The last argument is a placeholder, not a choice: with nothing picked, accelerator stays
    // unset and "cpu" is not passed on.
    select("accelerator", {QStringLiteral("cuda"), QStringLiteral("mps")}, QStringLiteral("cpu"));
    for (const char* key : {"index_cache_size", "shuffle_partition_batches", "shuffle_partition_concurrency",
                            "ivf_centroids_file", "precomputed_partition_dataset", "fragment_ids", "index_uuid",
                            "max_level", "m", "ef_construction", "memory_limit", "num_workers"}) {
      text(key);
    }
    select("base_tokenizer", {QStringLiteral("simple"), QStringLiteral("whitespace"), QStringLiteral("raw")},
           QStringLiteral("default"));
    select("language", tableIndexLanguages(), QStringLiteral("language"));
    text("max_token_length");
    text("custom_stop_words");
    return all;
  }();
  return fields;
}

Json initialTableIndexValues(const std::optional<QString>& column) {
  Json values = Json::object();
  // Without a column the value is null, which formText reads as unset, so configFromForm refuses
  // the form until one is chosen.
  values["column"] = column ? Json(column->toStdString()) : Json();
  values["index_type"] = "BTREE";
  for (const auto& field : tableIndexFields()) {
    if (field.kind == IndexFieldKind::checkbox) values[field.key] = field.initiallyChecked;
  }
  return values;
}

std::optional<std::string> formText(const Json& values, const char* key) {
  const auto it = values.find(key);
  // The type test comes before get, which would throw on a null or a number.
  if (it == values.end() || !it->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

std::optional<std::int64_t> formInt(const Json& values, const char* key) {
  const auto text = formText(values, key);
  if (!text) return std::nullopt;
  return parseIndexInteger(key, *text);
}

std::optional<std::vector<std::string>> formStringList(const Json& values, const char* key) {
  const auto text = formText(values, key);
  if (!text) return std::nullopt;
  std::vector<std::string> items;
  for (const QString& piece : QString::fromStdString(*text).split(',')) {
    const QString item = piece.trimmed();
    // Empty pieces fall away: "the, ,of" gives two items. A field holding just commas gives an
    // empty list, which differs from unset.
    if (!item.isEmpty()) items.push_back(item.toStdString());
  }
  return items;
}

std::optional<std::vector<std::int64_t>> formIntList(const Json& values, const char* key) {
  const auto pieces = formStringList(values, key);
  if (!pieces) return std::nullopt;
  std::vector<std::int64_t> numbers;
  numbers.reserve(pieces->size());
  // One bad piece fails the whole list: "1, x" in fragment_ids raises an error that quotes "x".
  for (const auto& piece : *pieces) numbers.push_back(parseIndexInteger(key, piece));
  return numbers;
}

DatasetIndexConfig configFromForm(const Json& values) {
  DatasetIndexConfig config;
  const auto column = formText(values, "column");
  if (!column) throw RoomServerException("Choose a column to index.");
  config.column = *column;
  // A blank type becomes BTREE, the same as the form's starting value.
  config.indexType = formText(values, "index_type").value_or("BTREE");
  config.name = formText(values, "name");
  config.replace = indexCheckbox(values, "replace");
  config.train = indexCheckbox(values, "train");
  // Read before the group is known, so a bad number here fails for every index type.
  config.fragmentIds = formIntList(values, "fragment_ids");
  config.indexUuid = formText(values, "index_uuid");
  // Reading just the chosen group keeps leftovers out: after a switch from IVF_PQ to BTREE, a
  // stale num_partitions is neither copied nor parsed, so bad text there raises no error.
  // Checkboxes follow suit: filter_nan starts checked but is copied for vector types alone.
  switch (tableIndexGroup(QString::fromStdString(config.indexType))) {
    case TableIndexOptionGroup::common: break;
    case TableIndexOptionGroup::vector:
      config.metric = formText(values, "metric");
      config.numPartitions = formInt(values, "num_partitions");
      config.targetPartitionSize = formInt(values, "target_partition_size");
      config.numSubVectors = formInt(values, "num_sub_vectors");
      config.numBits = formInt(values, "num_bits");
      config.accelerator = formText(values, "accelerator");
      config.indexCacheSize = formInt(values, "index_cache_size");
      config.shufflePartitionBatches = formInt(values, "shuffle_partition_batches");
      config.shufflePartitionConcurrency = formInt(values, "shuffle_partition_concurrency");
      config.ivfCentroidsFile = formText(values, "ivf_centroids_file");
      config.precomputedPartitionDataset = formText(values, "precomputed_partition_dataset");
      config.filterNan = indexCheckbox(values, "filter_nan");
      config.skipTranspose = indexCheckbox(values, "skip_transpose");
      config.maxLevel = formInt(values, "max_level");
      config.m = formInt(values, "m");
      config.efConstruction = formInt(values, "ef_construction");
      break;
    case TableIndexOptionGroup::fullText:
      config.withPosition = indexCheckbox(values, "with_position");
      config.memoryLimit = formInt(values, "memory_limit");
      config.numWorkers = formInt(values, "num_workers");
      config.skipMerge = indexCheckbox(values, "skip_merge");
      config.baseTokenizer = formText(values, "base_tokenizer");
      config.language = formText(values, "language");
      config.maxTokenLength = formInt(values, "max_token_length");
      config.lowerCase = indexCheckbox(values, "lower_case");
      config.stem = indexCheckbox(values, "stem");
      config.removeStopWords = indexCheckbox(values, "remove_stop_words");
      // Split at commas, unlike the single texts around it; a blank field stays unset and does not
      // become an empty list.
      config.customStopWords = formStringList(values, "custom_stop_words");
      config.asciiFolding = indexCheckbox(values, "ascii_folding");
      break;
  }
  return config;
}

}  // namespace tandrel::studio
