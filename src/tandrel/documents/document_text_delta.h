#pragma once

// The formatted text of a text node: runs of text, each with an optional
// attribute map, and the text delta that the document runtime reports over
// them. Lengths and offsets count UTF-16 code units, so runs hold QString.
//
// Delta items, applied in order with a cursor over the text:
//   {"insert": text, "attributes"?}  inserts at the cursor;
//   {"delete": n}                    removes n units after the cursor;
//   {"retain": n, "attributes": map} writes the attributes over the next n
//                                    units, splitting runs at the edges;
//   {"retain": n}                    moves the cursor.
// An insert that lands inside a run whose attributes differ from its own
// (a missing map reads as empty) starts a run of its own there. A position
// or count beyond the text raises RangeError; what was applied before stays.

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel {

struct TextRun {
  QString insert;
  // A JSON object; none when the run carries no "attributes" entry.
  std::optional<Json> attributes;

  // {"insert": text} and "attributes" when present.
  [[nodiscard]] Json toJson() const;
  // A run from its JSON map; an "insert" that is not text reads as empty.
  [[nodiscard]] static TextRun fromJson(const Json& json);

  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Applies one text delta to the runs.
void applyTextDelta(std::vector<TextRun>& runs, const Json& delta);

// The runs' texts joined.
[[nodiscard]] QString plainText(const std::vector<TextRun>& runs);

}  // namespace tandrel
