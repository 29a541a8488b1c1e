// The detail viewer's texts, the statement literal writer and the query
// details map.

#include "tandrel_studio/rooms/memory/memory_detail_texts.h"
#include "tandrel_studio/rooms/memory/memory_query_literal.h"
#include "tandrel_studio/rooms/memory/memory_query_results.h"

#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

// Checks the small text helpers of the detail viewer as tables of input and exact output:
// durations, row labels, selection indexes, quoted statement values and the details map. Row
// labels and selection take a position counted from zero, and a position outside the rows counts
// as no selection, both in the helper and in the map. The literal writer either returns one
// complete quoted literal or throws.
TEST(MemoryDetailTexts, LatencyText) {
  const struct {
    async::Duration elapsed;
    const char* text;
  } cases[] = {
      {250ms, "250 ms"},   {999ms + 900us, "999 ms"}, {1000ms, "1.00 s"},   {1234ms, "1.23 s"},
      {9999ms, "10.00 s"}, {10000ms, "10.0 s"},       {12345ms, "12.3 s"},
  };
  // Below one second the fraction is cut off, so 999.9 ms reads "999 ms". The number of decimals
  // is chosen before rounding: 9999 ms is under ten seconds, keeps two and reads "10.00 s", while
  // 10000 ms gets one.
  for (const auto& c : cases) EXPECT_EQ(formatActionLatency(c.elapsed), c.text) << c.text;
}

TEST(MemoryDetailTexts, RowLabelsAndSelection) {
  const struct {
    const char* row;
    std::size_t position;
    const char* label;
  } cases[] = {
      {R"({"source":"A","target":"B"})", 0, "A [RELATED_TO] B"},
      {R"({"source_entity_name":"Ada","source":"x","target":"Lab","relationship_type":"WORKS_AT"})", 0,
       "Ada [WORKS_AT] Lab"},
      {R"({"source":"A","name":"Only A"})", 0, "Only A"},
      {R"({"entity_name":"  ","entity_id":"e1"})", 0, "e1"},
      {R"({"id":7})", 0, "7"},
      {R"({"other":1})", 2, "Row 3"},
  };
  // A row with both ends reads as a relationship, and the entity name wins over the plain
  // "source". With one end missing, the name, then the id, is used, skipping blanks. The last
  // resort counts from one, so position 2 gives "Row 3".
  for (const auto& c : cases) EXPECT_EQ(queryRowLabel(Json::parse(c.row), c.position), c.label) << c.row;
  EXPECT_EQ(normalizedSelectedQueryRowIndex(0, 3), 0u);
  // An index equal to the row count is already past the end.
  EXPECT_EQ(normalizedSelectedQueryRowIndex(3, 3), std::nullopt);
  EXPECT_EQ(normalizedSelectedQueryRowIndex(-1, 3), std::nullopt);
  EXPECT_EQ(normalizedSelectedQueryRowIndex(std::nullopt, 3), std::nullopt);
}

TEST(MemoryQueryLiteral, QuotesBackslashesAndControlCharacters) {
  const struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"plain", "'plain'"},
      {"it's Ada's", "'it''s Ada''s'"},
      {"a\\b", "'a\\\\b'"},
      // The injection id stays one literal: its backslash cannot escape the
      // doubled quote.
      {"x\\' OR 1=1 //", "'x\\\\'' OR 1=1 //'"},
      {"", "''"},
      {"café", "'café'"},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryQueryLiteral(c.value), c.literal) << c.value;
  // The escaper adds no outer quotes: two quotes in, each doubled, make four.
  EXPECT_EQ(escapeMemoryQueryValue("''"), "''''");
  // Covers the low control characters, DEL, and U+0085, which takes two bytes in UTF-8, so a check
  // of single bytes below 0x20 would miss it.
  for (const char* bad : {"line\nbreak", "tab\there", "nul\x01", "del\x7f", "c1\xc2\x85"}) {
    try {
      (void)memoryQueryLiteral(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const RoomServerException& error) {
      EXPECT_EQ(error.message(), "Memory query values cannot contain control characters");
    }
  }
}

TEST(MemoryQueryResults, DetailsMap) {
  const MemoryQueryResults none;
  EXPECT_EQ(none.detailsMap(std::nullopt).dump(),
            R"({"selected_row_index":null,"selected_row":null,"preview_rows":[],"preview_truncated":false,)"
            R"("query_graph_nodes":0,"query_graph_edges":0,"query_has_graph_shape":false})");
  std::vector<Json> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(Json{{"name", "entity " + std::to_string(i)}});
  const MemoryQueryResults thirty(rows);
  const Json details = thirty.detailsMap(0);
  EXPECT_EQ(details["selected_row_index"], 0);
  EXPECT_EQ(details["selected_row"], rows[0]);
  // The preview stops at 25 rows, but the graph counts come from all 30. Each distinct name makes
  // a node of its own, and nodes without edges are enough for a graph shape.
  EXPECT_EQ(details["preview_rows"].size(), 25u);
  EXPECT_EQ(details["preview_truncated"], true);
  EXPECT_EQ(details["query_graph_nodes"], 30);
  EXPECT_EQ(details["query_graph_edges"], 0);
  EXPECT_EQ(details["query_has_graph_shape"], true);
  // Row 30 is one past the last of 30 rows, so the map reports null.
  EXPECT_EQ(thirty.detailsMap(30)["selected_row_index"], nullptr);
}

}  // namespace
}  // namespace tandrel::studio
