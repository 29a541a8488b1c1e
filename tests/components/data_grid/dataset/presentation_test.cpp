// How the dataset grid presents Arrow data: column kinds from metadata that
// another implementation (apache-arrow) wrote, value texts, JSON, previews.

#include "dataset_test_support.h"

#include "arrow/ipc_reader.h"
#include "components/data_grid/dataset/column_display.h"
#include "components/data_grid/dataset/value_format.h"
#include "core/text_codec.h"
#include "support/node_process.h"

#include <algorithm>
#include <cmath>

namespace tandrel::testing {
namespace {

using namespace data_grid;

// The schema and the one record batch as separate Arrow IPC byte strings, because
// readArrowIpcSchema takes the schema alone while putTableStreams takes the schema and a list of
// batches.
struct PeerFixture {
  QByteArray schema;
  QByteArray batch;
};

// Runs the Node script beside this test and decodes the two base64 fields of the JSON it prints.
// It needs Node to run and does so anew for each caller.
PeerFixture peerFixture() {
  const auto result = runNodeScript(sourceDir() + "/tests/components/data_grid/dataset/dataset_arrow_fixtures.mjs");
  // Checked before parsing, so that a failed script reports its own error text instead of a JSON
  // parse error on its output.
  if (result.exitCode != 0) throw std::runtime_error("dataset_arrow_fixtures.mjs: " + result.err);
  const Json out = Json::parse(result.out);
  return {base64Decode(out["schema"].get<std::string>()), base64Decode(out["batch"].get<std::string>())};
}

// Reads the schema bytes and checks three functions against each other: which columns can be
// shown, how many binary ones are left out, and which display each shown column gets.
TEST(ColumnDisplayTest, ColumnKindsFollowTheMetadataOtherWritersPut) {
  const auto fixture = peerFixture();
  const ArrowSchema schema = readArrowIpcSchema(fixture.schema);
  const auto columns = selectableColumns(schema);
  EXPECT_EQ(columns, (std::vector<std::string>{"name", "doc", "payload", "events", "linked", "typed", "thumb", "n"}));
  // The skipped columns are counted here and not named. The loader test below expects the same
  // three in its status text.
  EXPECT_EQ(skippedBinaryColumnCount(schema), 3);
  // Columns shown as plain text have no entry: "name" and "n" are selectable but missing from this
  // map, so callers must treat a missing name as text.
  EXPECT_EQ(columnDisplaysForSchema(schema, columns),
            (ColumnDisplays{{"doc", ColumnDisplay::json},
                            {"payload", ColumnDisplay::json},
                            {"events", ColumnDisplay::json},
                            {"linked", ColumnDisplay::json},
                            {"typed", ColumnDisplay::json},
                            {"thumb", ColumnDisplay::image}}));

  // A display schema marks the dictionary of binary values as images.
  const ArrowSchema display({ArrowField("coded", parseArrowDataType("binary"), true, {{"content-type", "image/jpeg"}})});
  // The display schema is passed by pointer beside the data schema and adds to it: "coded" becomes
  // selectable, the skipped count falls from 3 to 2, and its display is image.
  const auto shown = selectableColumns(schema, &display);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "coded"), shown.end());
  EXPECT_EQ(skippedBinaryColumnCount(schema, &display), 2);
  EXPECT_EQ(columnDisplaysForSchema(schema, shown, &display).at("coded"), ColumnDisplay::image);
  // The map covers the columns asked for, not the whole schema, so an empty list gives an empty
  // map.
  EXPECT_TRUE(columnDisplaysForSchema(schema, {}).empty());
}

class PeerTableTest : public DatasetGridFixture {};

// Serves the peer's bytes through the dataset toolkit and reads the first row back through a
// loader, so schema reading, display choice and cell previews are tested together.
TEST_F(PeerTableTest, CellsOfATableWrittenByAnotherImplementation) {
  const auto fixture = peerFixture();
  toolkit.putTableStreams("peer", fixture.schema, {fixture.batch});
  VuduriTableLoader loader(tableSource("peer"));
  settle(loader);
  ASSERT_FALSE(loader.error()) << *loader.error();
  // The same three columns that skippedBinaryColumnCount finds in this schema.
  EXPECT_EQ(loader.status().secondaryText(), "Skipping 3 binary columns");
  const std::vector<std::string> expected{"first", R"({"a":[1,2]})", R"({"b":true})", R"({"x":1})", "{}",
                                          "not json", "[image 4 B]", "7"};
  // The expected texts stand in the order of the selectable columns. "typed" is a JSON column
  // whose value does not parse, so its raw text shows, and "thumb" shows its size instead of its
  // bytes.
  for (std::size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(cellText(loader, std::int64_t(c), 0), expected[c]) << loader.columns()[c];
  }
  // Column 7 is "n". Its right alignment shows that the value arrived as a number, which the text
  // "7" alone could not tell.
  const auto cell = loader.controller()->cellsController().cellMatrixReadOnly().elementAt(7, 0);
  EXPECT_EQ(asSharedCell(cell.get())->contentAlignment(), Qt::AlignRight | Qt::AlignVCenter);
}

// A millisecond timestamp counted from the Unix epoch, so timestampOf(0) reads as
// 1970-01-01T00:00:00.000Z.
ArrowValue timestampOf(std::int64_t ms) { return ArrowTimestampValue(ArrowTimeUnit::millisecond, ms); }

// One text for each kind of value. Whole doubles keep their decimal (2.0 gives "2.0"), the largest
// unsigned 64-bit number stays exact, and a decimal of -5 with scale 3 gives "-0.005". Lists and
// maps are written as JSON where each part has a JSON form.
TEST(ValueFormatTest, TextsOfValues) {
  const double nan = std::nan("");
  const struct {
    ArrowValue value;
    std::string text;
  } cases[] = {
      {ArrowValue(), "null"},
      {"plain text", "plain text"},
      {42, "42"},
      {BigInt::fromUint64(18446744073709551615ull), "18446744073709551615"},
      {0.5, "0.5"},
      {2.0, "2.0"},
      {nan, "NaN"},
      {true, "true"},
      {ArrowValue::list({1, "a", ArrowValue()}), R"([1,"a",null])"},
      {ArrowValue::map({{"k", "v"}, {"n", 1.5}}), R"({"k":"v","n":1.5})"},
      {ArrowBuffer::copyOf(std::string_view("\x01\x02")), "[1,2]"},
      {timestampOf(1704164645678), "2024-01-02T03:04:05.678Z"},
      {ArrowDecimalValue(BigInt(std::int64_t(-5)), 3), "-0.005"},
      // Without a JSON form: the value's own text form.
      {ArrowValue::list({timestampOf(0), "a"}), "[1970-01-01T00:00:00.000Z, a]"},
      {ArrowValue::map({{1, "one"}}), "{1: one}"},
      {ArrowValue::list({nan}), "[NaN]"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringifyTableValue(c.value), c.text) << c.text;
}

// Compact text parses and rewrites JSON, whether it came as a string or as bytes, so blanks
// between tokens vanish.
TEST(ValueFormatTest, JsonOfJsonCells) {
  const auto bytes = ArrowBuffer::copyOf(std::string_view(R"({"b": [true, null]})"));
  EXPECT_EQ(jsonCompactTextForCellValue(bytes), R"({"b":[true,null]})");
  EXPECT_EQ(jsonCompactTextForCellValue(" [1, 2] "), "[1,2]");
  // Not JSON: its raw text; blank: none.
  EXPECT_EQ(jsonCompactTextForCellValue("not {json"), "not {json");
  // Blank input gives no text at all, for strings and bytes alike, while a null value two checks
  // below gives the text "null". Callers have to keep the two apart.
  EXPECT_EQ(jsonCompactTextForCellValue("   "), std::nullopt);
  EXPECT_EQ(jsonCompactTextForCellValue(ArrowBuffer::copyOf(std::string_view(" "))), std::nullopt);
  EXPECT_EQ(jsonCompactTextForCellValue(ArrowValue()), "null");
  // Malformed UTF-8 is replaced, not refused.
  EXPECT_EQ(jsonCompactTextForCellValue(ArrowBuffer::copyOf(std::string_view("\"a\xff\""))), "\"a\xef\xbf\xbd\"");
  EXPECT_EQ(jsonCompactTextForCellValue(ArrowValue::map({{"k", 1}})), R"({"k":1})");
  // Starts from the same bytes as the first check, but with two blanks for each level and a line
  // for each element.
  EXPECT_EQ(indentedJsonTextForCellValue(bytes), "{\n  \"b\": [\n    true,\n    null\n  ]\n}");
  // An integer key has no JSON form, so the map falls back to its own text form, with unquoted key
  // and timestamp.
  EXPECT_EQ(rawJsonTextForCellValue(ArrowValue::map({{1, timestampOf(0)}})), "{1: 1970-01-01T00:00:00.000Z}");
}

// Units step by 1024. Plain bytes have no decimals, scaled values below 10 have two and larger
// ones have one: 1536 / 1024 gives "1.50 KB" and 10240 / 1024 gives "10.0 KB". TB is the last
// unit, so 3 << 50 bytes stay "3072.0 TB".
TEST(ValueFormatTest, ByteSizes) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},           {1023, "1023 B"},      {1024, "1.00 KB"},
               {1536, "1.50 KB"},    {10240, "10.0 KB"},    {5 * 1048576, "5.00 MB"},
               {std::int64_t(1) << 40, "1.00 TB"}, {std::int64_t(3) << 50, "3072.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(SharedCellTest, PreviewsVisibilityAndAlignment) {
  // The constructor takes the row first and the column second. The id keeps that order, "3:1", but
  // the position has the column as x and the row as y, {1, 3}.
  const SharedVuduriCellData longText(3, 1, std::string(161, 'x'), ColumnDisplay::text);
  EXPECT_EQ(longText.id(), "3:1");
  EXPECT_EQ(longText.position(), (IntVector2{1, 3}));
  // Previews are cut after 160 characters and the dots come on top: 161 characters give 160 and
  // "...". Exactly 160, as in the next check, stay whole.
  EXPECT_EQ(longText.preview(), QString(160, 'x') + "...");
  EXPECT_EQ(SharedVuduriCellData(0, 0, std::string(160, 'y'), ColumnDisplay::text).preview().size(), 160);

  // What counts as empty depends on the display as well as the value: a null shows as text in a
  // text cell but leaves an image cell empty, and an empty string leaves a text cell empty.
  EXPECT_TRUE(SharedVuduriCellData(0, 0, ArrowValue(), ColumnDisplay::text).hasVisibleContent());
  EXPECT_TRUE(SharedVuduriCellData(0, 0, "", ColumnDisplay::text).isEmpty());
  EXPECT_TRUE(SharedVuduriCellData(0, 0, ArrowValue(), ColumnDisplay::image).isEmpty());
  const SharedVuduriCellData image(0, 0, ArrowBuffer::copyOf(std::string_view("12345")), ColumnDisplay::image);
  EXPECT_EQ(image.preview(), "[image 5 B]");
  EXPECT_EQ(image.contentAlignment(), Qt::AlignCenter);
  // Alignment follows the type of the value, not its text: the double 1.5 goes right, the string
  // "1.5" goes left.
  EXPECT_EQ(SharedVuduriCellData(0, 0, 1.5, ColumnDisplay::text).contentAlignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(SharedVuduriCellData(0, 0, "1.5", ColumnDisplay::text).contentAlignment(), Qt::AlignLeft | Qt::AlignVCenter);

  // Equal cells are cells of the same place with the same value.
  const SharedVuduriCellData a(0, 0, "v", ColumnDisplay::text);
  EXPECT_EQ(a, SharedVuduriCellData(0, 0, "v", ColumnDisplay::text));
  EXPECT_NE(a, SharedVuduriCellData(0, 0, "w", ColumnDisplay::text));
  // The display is part of equality too, so the same value at the same place differs once it is
  // shown as JSON.
  EXPECT_NE(a, SharedVuduriCellData(0, 0, "v", ColumnDisplay::json));
}

TEST(SharedControllerTest, ColumnsAreSizedFromTheirNames) {
  // The width is 12 for each character plus 40, held between 160 and 320. Two characters would
  // give 64 and are raised to 160, 18 give 256, and 40 would give 520 and are lowered to 320. The
  // image column gets 220 for the same short name.
  EXPECT_EQ(initialColumnExtent("id", ColumnDisplay::text), 160);
  EXPECT_EQ(initialColumnExtent("a_rather_long_name", ColumnDisplay::text), 12 * 18 + 40);
  EXPECT_EQ(initialColumnExtent(std::string(40, 'c'), ColumnDisplay::json), 320);
  EXPECT_EQ(initialColumnExtent("id", ColumnDisplay::image), 220);

  SharedVuduriController controller({}, {"a", "b"}, 3);
  // Cells cannot be decoded from stored data here, and asking for it throws.
  EXPECT_THROW(controller.cellsController().cellDecoder()(nullptr), ArgumentError);
  // The row count can grow and shrink after construction, and the table data controller's total
  // must follow it both ways.
  controller.setRowCount(5);
  EXPECT_EQ(controller.rowCount(), 5);
  EXPECT_EQ(controller.tableDataController().rows().value().totalCount(), 5);
  controller.setRowCount(2);
  EXPECT_EQ(controller.tableDataController().rows().value().totalCount(), 2);
}


// An SQL result is held as the batches it came in, each cell made when the
// grid reads it: every cell reads as the one made from the result's rows
// decoded into values on arrival, over the kinds of values the grid shows,
// in batches of our writer and of apache-arrow.
class SqlResultCellsTest : public DatasetGridFixture {};

// Each query is read twice, once by the loader and once directly from the client as decoded rows.
// A cell built from each decoded value is then compared with the one the grid's store returns.
TEST_F(SqlResultCellsTest, HeldBatchesReadCellForCellAsTheDecodedRows) {
  const auto fixture = peerFixture();
  toolkit.putTableStreams("peer", fixture.schema, {fixture.batch});
  const ArrowSchema schema({field("id", "utf8"), field("n", "int64"), field("f", "float64"), field("flag", "bool"),
                            field("at", "timestamp[ms]"), field("tags", "list<int64>"),
                            field("pair", "struct<a: int64, b: utf8>"),
                            field("doc", "utf8", {{"content-type", "application/json"}}),
                            field("thumb", "binary", {{"content-type", "image/png"}}), field("raw", "binary")});
  TestRows rows;
  for (int i = 0; i < 7; ++i) {
    const std::string n = std::to_string(i);
    // Rows 2 and 5 are null in each column but the id. With two rows to a batch, row 2 comes first
    // in its batch and row 5 second.
    if (i % 3 == 2) {  // nulls but the id
      rows.push_back({"r" + n, {}, {}, {}, {}, {}, {}, {}, {}, {}});
      continue;
    }
    // The factor pushes "n" past 32 bits from row 3 on (3 000 000 021), and i / 3.0 gives
    // fractions that a double cannot hold exactly, so a narrowed or rounded value would show.
    rows.push_back({"r" + n, std::int64_t(i) * 1'000'000'007, i / 3.0, i % 2 == 0, timestampOf(1704164645678 + i),
                    ArrowValue::list({i, -i}), ArrowValue::map({{"a", i}, {"b", "x" + n}}),
                    R"({"k": [1, )" + n + "]}", ArrowBuffer::copyOf("\x89PNG" + n), ArrowBuffer::copyOf("raw" + n)});
  }
  toolkit.putTable("typed", schema, rows);
  // Seven rows in batches of two make four batches, the last with one row, so row numbers have to
  // be mapped across batch borders.
  toolkit.setBatchRows(2);
  for (const std::string table : {"typed", "peer"}) {
    SCOPED_TRACE(table);
    const std::string query = "select * from " + table;
    VuduriTableLoader loader(sqlSource(query));
    settle(loader);
    ASSERT_FALSE(loader.error()) << *loader.error();
    ASSERT_TRUE(loader.controller());
    // "raw" is binary without an image content type, so the loader leaves it out of its columns.
    EXPECT_EQ(std::count(loader.columns().begin(), loader.columns().end(), "raw"), 0);
    std::vector<ArrowRow> decoded;
    bool ended = false;
    // An error also sets the flag, so a failed stream ends the wait below at once. The row count
    // comparison then shows what is missing.
    Subscription listening(room().datasets().sqlStream(query).listen(
        [&](const ArrowRecordBatch& batch) {
          for (auto& row : batch.toRows()) decoded.push_back(std::move(row));
        },
        [&](std::exception_ptr) { ended = true; }, [&] { ended = true; }));
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    ASSERT_EQ(loader.controller()->rowCount(), std::int64_t(decoded.size()));
    const auto& store = loader.controller()->cellsController().cellMatrixReadOnly();
    int shown = 0;
    for (std::int64_t y = 0; y < std::int64_t(decoded.size()); ++y) {
      for (std::size_t x = 0; x < loader.columns().size(); ++x) {
        const auto& column = loader.columns()[x];
        SCOPED_TRACE(column + " of row " + std::to_string(y));
        // Looked up by name because decoded rows carry the skipped columns too, so positions in
        // the row and in the grid can differ. A missing column is compared as null.
        const ArrowValue* value = decoded[std::size_t(y)].find(column);
        const SharedVuduriCellData expected(y, std::int64_t(x), value ? *value : ArrowValue(),
                                            displayOf(loader.columnDisplays(), column));
        // The store takes column then row, the reverse of the cell constructor above.
        const auto cell = store.elementAt(std::int64_t(x), y);
        // An empty cell is not stored at all, such as "thumb" in row 2, where the value is null.
        if (expected.isEmpty()) {
          EXPECT_FALSE(cell);
          continue;
        }
        const auto* held = asSharedCell(cell.get());
        ASSERT_TRUE(held);
        ++shown;
        EXPECT_EQ(held->id(), expected.id());
        EXPECT_EQ(held->position().x, expected.position().x);
        EXPECT_EQ(held->position().y, expected.position().y);
        EXPECT_TRUE(held->value() == expected.value());
        EXPECT_EQ(held->display(), expected.display());
        EXPECT_EQ(held->preview(), expected.preview());
        EXPECT_EQ(held->contentAlignment(), expected.contentAlignment());
        EXPECT_EQ(held->imageBytes(), expected.imageBytes());
      }
    }
    // Guards against a loop that passes because nearly all cells are empty: on average more than
    // one cell a row must have been compared.
    EXPECT_GT(shown, int(decoded.size()));
  }
}

}  // namespace
}  // namespace tandrel::testing
