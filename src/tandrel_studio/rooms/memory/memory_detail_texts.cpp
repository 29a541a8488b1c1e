/*
 * Turns action timings and query rows into short display texts, and checks a selected row number
 * against the rows there are. Row labels take the first usable text among several possible keys,
 * so rows of differing shapes still get a label.
 */
#include "tandrel_studio/rooms/memory/memory_detail_texts.h"

#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <chrono>
#include <initializer_list>

namespace tandrel::studio {
namespace {

std::optional<std::string> labelText(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // An absent, null or blank value moves on to the next key, so the order of keys is their order
    // of preference.
    const auto found = json::field(row, key);
    if (!found.isPresent()) continue;
    if (auto text = asOptionalQueryText(*found.value)) return text;
  }
  return std::nullopt;
}

}  // namespace

QString formatActionLatency(async::Duration elapsed) {
  // The cast drops fractions of a millisecond, so 999.9 ms shows as "999 ms".
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (milliseconds < 1000) return QString::number(milliseconds) + " ms";
  const double seconds = double(milliseconds) / 1000.0;
  return QString::number(seconds, 'f', seconds < 10 ? 2 : 1) + " s";
}

QString queryRowLabel(const Json& row, std::size_t position) {
  const auto source = labelText(row, {"source_entity_name", "source"});
  const auto target = labelText(row, {"target_entity_name", "target"});
  // Both ends are needed: a row with only a source falls through to its name or id.
  if (source && target) {
    const auto type = labelText(row, {"relationship_type"}).value_or("RELATED_TO");
    return QString::fromStdString(*source + " [" + type + "] " + *target);
  }
  if (const auto name = labelText(row, {"name", "entity_name"})) return QString::fromStdString(*name);
  if (const auto id = labelText(row, {"entity_id", "id"})) return QString::fromStdString(*id);
  return "Row " + QString::number(position + 1);
}

std::optional<std::size_t> normalizedSelectedQueryRowIndex(std::optional<std::ptrdiff_t> selected,
                                                           std::size_t rowCount) {
  if (!selected || *selected < 0 || std::size_t(*selected) >= rowCount) return std::nullopt;
  return std::size_t(*selected);
}

}  // namespace tandrel::studio
