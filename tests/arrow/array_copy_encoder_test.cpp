// Columns written from their buffers: the bytes they keep, and the columns
// that a check sends through their cells instead. Either way a rewritten
// column reads back as the cells the column gives.

#include "arrow/array_encoder.h"

#include "arrow/type_syntax.h"
#include "arrow_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::testing {
namespace {

// An empty QByteArray gives a buffer of no bytes. The columns below pass one, with a null count of
// 0, when they carry no validity bitmap.
ArrowBuffer buffer(const QByteArray& bytes) { return ArrowBuffer::fromBytes(bytes); }
// The name is fixed because rewritten() looks each row's cell up under "c"; a column sent through
// it has to carry this field.
ArrowField field(const char* type) { return ArrowField("c", parseArrowDataType(type)); }

// The slot count comes from the list, while the bitmap and the null count are passed on without
// being compared. That lets a test hand over a count that disagrees with the bitmap.
ArrowArrayPtr int32s(const ArrowField& f, std::initializer_list<std::int32_t> values, QByteArray validity = {},
                     std::int64_t nulls = 0) {
  return std::make_shared<ArrowBufferBackedArray>(f, std::int64_t(values.size()), buffer(validity),
                                                  buffer(le<std::int32_t>(values)), nulls);
}

// A column of n slots has n + 1 offsets, so {0, 1, 1, 3} makes three slots. Of the two closing
// flags the first stands for 64-bit offsets, which the large_utf8 cases below set, and the second
// for text.
ArrowArrayPtr texts(const ArrowField& f, std::initializer_list<std::int32_t> offsets, QByteArray data,
                    QByteArray validity = {}, std::int64_t nulls = 0) {
  return std::make_shared<ArrowVariableBytesArray>(f, std::int64_t(offsets.size()) - 1, buffer(validity),
                                                   buffer(le<std::int32_t>(offsets)), buffer(data), nulls, false, true);
}

// The column's cells, or the error reading them gives.
Json cellsOf(const ArrowArray& column) {
  // One cell that cannot be read replaces the whole result with its error text. rewritten()
  // reports failures in the same form, so the two results can be compared directly even for
  // malformed columns.
  try {
    Json out = Json::array();
    for (const auto& value : column.values()) out.push_back(value.toJson());
    return out;
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

// The cells of the column written as a batch and read back, or the error.
Json rewritten(const ArrowArrayPtr& column) {
  // Writing and reading back share one try block, so it does not matter to the comparison which of
  // the two steps refuses the column, only that the message equals the one cellsOf() gives.
  try {
    const QByteArray stream = ArrowRecordBatch(ArrowSchema({column->field()}), {column}).ipcBytes();
    Json out = Json::array();
    for (const auto& row : rowsJson(stream)) out.push_back(row["c"]);
    return out;
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

// The layout the encoder gives one column.
struct Written {
  // Each pair is a node's slot count and its null count.
  std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
  std::vector<QByteArray> buffers;
};
// Runs the encoder directly, without the stream around it, so that tests can look at single
// buffers. The column's own type is passed along with the column.
Written layoutOf(const ArrowArray& column) {
  ArrowEncoderContext context;
  // Eight bytes are already in the output when the encoder starts. The recorded offsets count from
  // the end of them, which is why 8 is added again when the buffers are cut out below.
  QByteArray out("prefix..");
  ArrowBatchEncoder encoder(context, out);
  encoder.writeColumn(*column.field().type(), column);
  // finish() hands over the nodes and buffer ranges, so it has to follow writeColumn() and come
  // before out is sliced.
  const ArrowEncodedBatch batch = encoder.finish(column.length());
  Written written{batch.nodes, {}};
  for (const auto& [offset, length] : batch.buffers) written.buffers.push_back(out.mid(8 + offset, length));
  return written;
}

TEST(ArrowColumnCopies, CopiesKeepTheStoredBytes) {
  // A null slot keeps what it stored (the cell path writes zeros there),
  // bits past the end are cleared, and the null count is the bitmap's.
  const auto ints = field("int32");
  // The column claims 5 nulls and its bitmap has set bits for slots 3 to 7, although it has only
  // three slots. The node must say one null, counted from the bits 1, 0, 1, and the value 999
  // under the null must survive.
  const Written fixed = layoutOf(*int32s(ints, {1, 999, 3}, bitmap({1, 0, 1, 1, 1, 1, 1, 1}), 5));
  EXPECT_EQ(fixed.nodes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 1}}));
  EXPECT_EQ(fixed.buffers, (std::vector<QByteArray>{bitmap({1, 0, 1}), le<std::int32_t>({1, 999, 3})}));

  // Text whose offsets start inside the data: the data is written from
  // there and the offsets count from it.
  const Written text = layoutOf(*texts(field("utf8"), {2, 3, 5}, "xxaé"));
  // The first offset, 2, is subtracted from each one: {2, 3, 5} becomes {0, 1, 3}, and the leading
  // "xx" is not written. The second slot is two bytes long because é takes two in UTF-8. The
  // validity buffer is empty as there are no nulls.
  EXPECT_EQ(text.buffers, (std::vector<QByteArray>{{}, le<std::int32_t>({0, 1, 3}), "aé"}));

  // Nested: a list of structs, each member copied.
  const auto member = ArrowField("v", parseArrowDataType("int32"));
  const auto rows = ArrowField("item", parseArrowDataType("struct<v: int32>"));
  const auto structs = std::make_shared<ArrowStructArray>(rows, 3, ArrowValidity(),
                                                          std::vector<ArrowArrayPtr>{int32s(member, {7, 8, 9})});
  // Two rows share three structs: the offsets {0, 1, 3} give the first row one struct and the
  // second row two.
  const auto list = ArrowListArray::withOffsets(field("list<item: struct<v: int32>>"), 2,
                                                ArrowValidity(), buffer(le<std::int32_t>({0, 1, 3})), false, structs);
  const Written nested = layoutOf(*list);
  // Nodes come parent first: the list with 2 slots, then the struct and its int32 member with 3
  // each.
  EXPECT_EQ(nested.nodes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 0}, {3, 0}, {3, 0}}));
  // The innermost member is written last, so its values are the last buffer.
  EXPECT_EQ(nested.buffers.back(), le<std::int32_t>({7, 8, 9}));

  // A dictionary column keeps its dictionary as it is, repeats included.
  const auto words = ArrowField("w", parseArrowDataType("utf8"));
  // Entries 0 and 2 are both "x". Building the dictionary anew from the cells would merge them and
  // change the indices.
  const auto dictionary = texts(words, {0, 1, 2, 3}, "xyx");
  const auto indices = int32s(ArrowField("i", parseArrowDataType("int32")), {2, 0, 1});
  const auto coded = std::make_shared<ArrowDictionaryArray>(field("dictionary<int32, utf8>"), indices, dictionary);
  // The batch holds the indices only, so they are the last buffer. An unchanged {2, 0, 1} shows
  // that the repeated entry was not folded into the first.
  EXPECT_EQ(layoutOf(*coded).buffers.back(), le<std::int32_t>({2, 0, 1}));
  EXPECT_EQ(rewritten(coded), Json::parse(R"(["x","x","y"])"));

  // Long enough for the checking copies' vector steps and their tails: the
  // bytes land as they were, text offsets counted from their first.
  QByteArray manyIndices, manyOffsets, rebased;
  // 37 is no multiple of 4, 8 or 16, so steps of those sizes leave a remainder. The indices cycle
  // through 0, 1 and 2 and stay inside the three-entry dictionary.
  for (std::int32_t i = 0; i < 37; ++i) manyIndices += le<std::int32_t>({i % 3});
  // The loop runs to 37 inclusive because 37 slots need 38 offsets. They go from 5 to 42, and the
  // rebased ones from 0 to 37.
  for (std::int32_t i = 0; i <= 37; ++i) {
    manyOffsets += le<std::int32_t>({5 + i});
    rebased += le<std::int32_t>({i});
  }
  const auto longIndices = std::make_shared<ArrowBufferBackedArray>(ArrowField("i", parseArrowDataType("int32")), 37,
                                                                    buffer({}), buffer(manyIndices), 0);
  const auto longCoded =
      std::make_shared<ArrowDictionaryArray>(field("dictionary<int32, utf8>"), longIndices, dictionary);
  EXPECT_EQ(layoutOf(*longCoded).buffers.back(), manyIndices);
  // The five underscores lie before the first offset and must not appear in the output; the 37
  // letters end exactly at the last offset, 42.
  const QByteArray letters = QByteArray("_____") + QByteArray(37, 'q');
  const auto longText = std::make_shared<ArrowVariableBytesArray>(field("utf8"), 37, buffer({}), buffer(manyOffsets),
                                                                  buffer(letters), 0, false, true);
  EXPECT_EQ(layoutOf(*longText).buffers, (std::vector<QByteArray>{{}, rebased, QByteArray(37, 'q')}));
}

// No expected cells are written down here. Each column is its own reference, so a malformed one
// passes when the rewritten column gives the same cells, or the same error text, as reading it
// directly.
TEST(ArrowColumnCopies, RewrittenColumnsReadBackAsTheirCells) {
  const auto ints = field("int32");
  const auto text = field("utf8");
  const auto item = ArrowField("item", parseArrowDataType("int32"));
  const auto member = ArrowField("v", parseArrowDataType("int32"));
  const auto words = ArrowField("w", parseArrowDataType("utf8"));
  const struct {
    const char* name;
    // A function instead of a finished column, so that construction happens inside the loop with
    // the case's name in the trace. The lambdas capture the fields above by reference, which holds
    // because the loop ends before those go out of scope.
    std::function<ArrowArrayPtr()> column;
  } cases[] = {
      {"ints, 70 slots with nulls",
       [&] {
         QByteArray values, bits(9, '\0');
         for (int i = 0; i < 70; ++i) {
           values += le<std::int32_t>({i});
           // Every third slot stays null, from 0 to 69, which makes the 24 nulls passed below.
           // With 70 slots the bitmap also runs past a 64-bit word.
           if (i % 3) bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
         }
         return std::make_shared<ArrowBufferBackedArray>(ints, 70, buffer(bits), buffer(values), 24);
       }},
      {"bools with stray bits",
       [&] {
         // 0xfd has bits 0 to 2 set as 1, 0, 1, the three cells; the five higher bits lie past the
         // column's end.
         return std::make_shared<ArrowBufferBackedArray>(field("bool"), 3, buffer({}), buffer(QByteArray(1, '\xfd')),
                                                         0);
       }},
      {"text with a null slot", [&] { return texts(text, {0, 1, 1, 3}, "abc", bitmap({1, 0, 1}), 1); }},
      {"malformed text in a null slot", [&] { return texts(text, {0, 1, 2}, "\xff" "b", bitmap({0, 1}), 1); }},
      {"malformed text", [&] { return texts(text, {0, 1, 2}, "a\xff"); }},
      {"a character split between slots", [&] { return texts(text, {0, 1, 2}, "\xc3\xa9"); }},
      {"offsets that go back", [&] { return texts(text, {0, 2, 1, 3}, "abc"); }},
      {"the last offset goes back", [&] { return texts(text, {0, 3, 1}, "abc"); }},
      {"offsets that go back once, far into a long column",
       [&] {
         // Past the first vector steps of the check, on either side of the
         // copied tail.
         QByteArray offsets;
         // Offset 61 is 59 instead of 61, so slot 60 runs from 60 back to 59 and slot 61 from 59
         // to 62. It is the only step backwards among 101 offsets.
         for (std::int32_t i = 0; i <= 100; ++i) offsets += le<std::int32_t>({i == 61 ? 59 : i});
         return std::make_shared<ArrowVariableBytesArray>(text, 100, buffer({}), buffer(offsets),
                                                          buffer(QByteArray(100, 'a')), 0, false, true);
       }},
      {"large text whose offsets go back",
       [&] {
         // The same reversal as in the short utf8 case, from 2 back to 1, but stored in 64-bit
         // offsets.
         return std::make_shared<ArrowVariableBytesArray>(field("large_utf8"), 3, buffer({}),
                                                          buffer(le<std::int64_t>({0, 2, 1, 3})), buffer("abc"), 0,
                                                          true, true);
       }},
      {"large text starting inside its data",
       [&] {
         return std::make_shared<ArrowVariableBytesArray>(field("large_utf8"), 2, buffer({}),
                                                          buffer(le<std::int64_t>({1, 2, 3})), buffer("abc"), 0, true,
                                                          true);
       }},
      {"a list whose offsets go back",
       [&] {
         // The middle list runs from 2 back to 1.
         return ArrowListArray::withOffsets(field("list<int32>"), 3, ArrowValidity(),
                                            buffer(le<std::int32_t>({0, 2, 1, 3})), false, int32s(item, {5, 6, 7}));
       }},
      {"offsets past the data", [&] { return texts(text, {0, 1, 9}, "ab"); }},
      {"a list whose offsets start inside its child",
       [&] {
         // The rows are [6] and [7]; the child's first value, 5, belongs to no row.
         return ArrowListArray::withOffsets(field("list<int32>"), 2, ArrowValidity(),
                                            buffer(le<std::int32_t>({1, 2, 3})), false, int32s(item, {5, 6, 7}));
       }},
      {"a list with a null",
       [&] {
         const auto list = field("list<int32>");
         return ArrowListArray::withOffsets(list, 3, ArrowValidity(list, 3, buffer(bitmap({1, 0, 1})), 1),
                                            buffer(le<std::int32_t>({0, 2, 2, 3})), false, int32s(item, {5, 6, 7}));
       }},
      {"a map with a repeated key",
       [&] {
         const auto map = field("map<utf8, int32>");
         const ArrowField& entries = map.type()->as<ArrowMapType>()->entries();
         const auto& members = entries.type()->as<ArrowStructType>()->fields();
         // The entries take their member fields from the map's own type, so names and types agree
         // with it. Keys are "a", "a", "b".
         const auto pairs = std::make_shared<ArrowStructArray>(
             entries, 3, ArrowValidity(),
             std::vector<ArrowArrayPtr>{texts(members[0], {0, 1, 2, 3}, "aab"), int32s(members[1], {1, 2, 3})});
         // Offsets {0, 2, 3} put both "a" entries into the first row, where they compete for one
         // key in the cell.
         const auto list = ArrowListArray::withOffsets(
             ArrowField("c.entries", std::make_shared<const ArrowListType>(entries)), 2, ArrowValidity(),
             buffer(le<std::int32_t>({0, 2, 3})), false, pairs);
         return std::make_shared<ArrowMapArray>(map, 2, ArrowValidity(), list);
       }},
      {"a fixed-size list with a short child",
       [&] {
         // Two lists of two need four child values, and there are three.
         return ArrowListArray::fixedSize(field("fixed_size_list[2]<int32>"), 2, ArrowValidity(), 2,
                                          int32s(item, {1, 2, 3}));
       }},
      {"a struct member shorter than the rows",
       [&] {
         return std::make_shared<ArrowStructArray>(field("struct<v: int32>"), 3, ArrowValidity(),
                                                   std::vector<ArrowArrayPtr>{int32s(member, {1, 2})});
       }},
      {"a dictionary index past the dictionary",
       [&] {
         return std::make_shared<ArrowDictionaryArray>(field("dictionary<int32, utf8>"),
                                                       int32s(ArrowField("i", parseArrowDataType("int32")), {0, 4}),
                                                       texts(words, {0, 1, 2}, "xy"));
       }},
      {"a negative dictionary index",
       [&] {
         return std::make_shared<ArrowDictionaryArray>(field("dictionary<int32, utf8>"),
                                                       int32s(ArrowField("i", parseArrowDataType("int32")), {0, -1}),
                                                       texts(words, {0, 1, 2}, "xy"));
       }},
      {"unsigned dictionary indices, one past the dictionary",
       [&] {
         // Index 2 is the first one outside a dictionary of two entries. The next case differs
         // only in that index.
         const auto indices = std::make_shared<ArrowBufferBackedArray>(
             ArrowField("i", parseArrowDataType("uint8")), 3, buffer({}), buffer(le<std::uint8_t>({1, 0, 2})), 0);
         return std::make_shared<ArrowDictionaryArray>(field("dictionary<uint8, utf8>"), indices,
                                                       texts(words, {0, 1, 2}, "xy"));
       }},
      {"unsigned dictionary indices, all inside",
       [&] {
         const auto indices = std::make_shared<ArrowBufferBackedArray>(
             ArrowField("i", parseArrowDataType("uint8")), 3, buffer({}), buffer(le<std::uint8_t>({1, 0, 1})), 0);
         return std::make_shared<ArrowDictionaryArray>(field("dictionary<uint8, utf8>"), indices,
                                                       texts(words, {0, 1, 2}, "xy"));
       }},
      {"a bad dictionary index in a null slot",
       [&] {
         // The index -7 lies under a cleared validity bit, so it must not influence the cell,
         // which is null anyway.
         const auto indices = int32s(ArrowField("i", parseArrowDataType("int32")), {1, -7}, bitmap({1, 0}), 1);
         return std::make_shared<ArrowDictionaryArray>(field("dictionary<int32, utf8>"), indices,
                                                       texts(words, {0, 1, 2}, "xy"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrowArrayPtr column = c.column();
    EXPECT_EQ(rewritten(column), cellsOf(*column));
  }
}

}  // namespace
}  // namespace tandrel::testing
