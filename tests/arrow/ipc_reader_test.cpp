// The IPC stream reader on hand-made streams: framing, schema defaults,
// record and dictionary batches, compressed bodies, and every check on sizes
// and offsets that come from the stream.

#include "arrow/compression.h"
#include "arrow/ipc_reader.h"

#include "arrow_test_support.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace tandrel::testing {
namespace {

// The parts are joined with nothing between them, so any alignment padding has to be inside the
// frames already.
QByteArray cat(std::initializer_list<QByteArray> parts) {
  QByteArray out;
  for (const auto& p : parts) out.append(p);
  return out;
}

// Most framing tests start from this stream. Its single batch reads as 1, null, 3 in column "a",
// and its last eight bytes are the end marker that the truncation test cuts into.
QByteArray goldenStream() { return cat({schemaFrame(int32Schema()), recordBatchFrame(int32Batch()), endOfStream()}); }

Json rows(const QByteArray& stream) { return rowsJson(stream); }

// The same message in the legacy framing: a 4-byte length and no marker.
QByteArray legacy(const QByteArray& modern) {
  // A modern frame is a 4-byte marker, a 4-byte metadata length, the metadata and then the body,
  // so the length is read at byte 4 and the metadata starts at byte 8.
  std::int32_t length;
  std::memcpy(&length, modern.constData() + 4, 4);
  // The legacy length also counts the four zero bytes appended below. With 168 bytes of metadata
  // the body starts at 4 + 168 + 4 = 176, the same offset as 8 + 168 in the modern framing.
  QByteArray out = le<std::int32_t>({length + 4});
  out.append(modern.mid(8, length));
  out.append(QByteArray(4, '\0'));  // keeps the body 8-aligned
  out.append(modern.mid(8 + length));
  return out;
}

TEST(ArrowIpcReader, Framing) {
  // The end marker alone and no bytes at all give the same error: a stream may lack batches, but
  // not a schema.
  EXPECT_EQ(ipcErrorOf([] { (void)readArrowIpcStream(endOfStream()); }), "IPC stream does not contain a schema message");
  EXPECT_EQ(ipcErrorOf([] { (void)readArrowIpcStream(QByteArray()); }), "IPC stream does not contain a schema message");

  // A schema without batches is a complete stream; the table keeps the schema and has an empty
  // batch list.
  const ArrowTable schemaOnly = readArrowIpcStream(cat({schemaFrame(int32Schema()), endOfStream()}));
  EXPECT_EQ(schemaOnly.schema(), int32Schema());
  EXPECT_TRUE(schemaOnly.batches().empty());

  const Json expected = Json::parse(R"([{"a":1},{"a":null},{"a":3}])");
  EXPECT_EQ(rows(goldenStream()), expected);
  // Legacy framing with the legacy end marker of four zero bytes.
  EXPECT_EQ(rows(cat({legacy(schemaFrame(int32Schema())), legacy(recordBatchFrame(int32Batch())),
                      QByteArray(4, '\0')})),
            expected);
  // Anything after the end marker is ignored; a missing end marker is fine.
  EXPECT_EQ(rows(goldenStream() + QByteArray("garbage that is not a message")), expected);
  EXPECT_EQ(rows(cat({schemaFrame(int32Schema()), recordBatchFrame(int32Batch())})), expected);
  // Fewer than four trailing bytes are ignored too.
  EXPECT_EQ(rows(cat({schemaFrame(int32Schema()), recordBatchFrame(int32Batch()), QByteArray(3, '\x01')})), expected);
}

TEST(ArrowIpcReader, TruncatedAndMalformedFraming) {
  QByteArray schema = schemaFrame(int32Schema());
  QByteArray longer = schema;
  // A schema frame has no body, so its size less the 8-byte prefix is the true metadata length.
  // One more than that asks for a single byte past the end of the stream.
  const std::int32_t length = std::int32_t(schema.size() - 8 + 1);
  std::memcpy(longer.data() + 4, &length, 4);
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(longer); }), "IPC message metadata is truncated");

  QByteArray batch = recordBatchFrame(int32Batch());
  // The cut takes the last byte of the body and leaves the metadata whole, so the failure is about
  // the body and not the metadata.
  batch.chop(1);
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(schema + batch); }), "IPC message body is truncated");

  // An IPC file: its magic reads as a legacy length.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(QByteArray("ARROW1\0\0", 8) + goldenStream()); }),
            "IPC message metadata is truncated");
  // A legacy length that is negative.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(le<std::int32_t>({-8, 0, 0})); }),
            "IPC message metadata is truncated");

  // A Message without header.
  {
    arrow_fb::ForwardBuilder b;
    // The four slots of a Message are the version (2 bytes at 4), the header type (1 byte at 6),
    // the offset of the header (at 8) and the body length (8 bytes at 16, so that it is aligned).
    auto message = b.table(4, 24, {4, 6, 8, 16});
    // The type says schema, but slot 2 is left unset, so there is no header table for it to
    // describe.
    message.setUint8(1, 1);
    b.setRoot(message.position());
    EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(frame(b.toBytes())); }), "IPC message is missing a header");
  }
  // A negative body length.
  {
    arrow_fb::ForwardBuilder b;
    auto message = b.table(4, 24, {4, 6, 8, 16});
    // Type 3 is a record batch, the kind of message that normally has a body.
    message.setUint8(1, 3);
    message.setInt64(3, -8);
    // The header is present, though empty, so the check for a missing header passes and the body
    // length is what fails.
    message.setUOffset(2, b.emptyTable());
    b.setRoot(message.position());
    EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(schema + frame(b.toBytes())); }),
              "IPC message has a negative body length -8");
  }
  // A root offset outside the metadata.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(frame({0xE8, 0x03, 0, 0, 0, 0, 0, 0})); }),
            "FlatBuffer int32 is outside buffer bounds");
  // A continuation marker cut short.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(QByteArray("\xFF\xFF\xFF\xFF\x01", 5)); }),
            "IPC continuation marker is not followed by a length");
}

// Whatever a cut leaves, the reader either reads what is there or fails with
// its one error kind.
TEST(ArrowIpcReader, EveryTruncationFailsWithTheFormatError) {
  const QByteArray stream = goldenStream();
  // Seven of the end marker's eight bytes remain: the continuation marker and three bytes of the
  // length.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(stream.chopped(1)); }),
            "IPC continuation marker is not followed by a length");
  // The cuts run from the empty stream to one byte short of the whole. Some fall between two
  // messages and read without an error, since a missing end marker is allowed.
  for (qsizetype size = 0; size < stream.size(); ++size) {
    SCOPED_TRACE(size);
    const auto cut = stream.left(size);
    // Each cut goes through both entry points, because the schema reader does its own checks on
    // the framing.
    for (const auto& read : {std::function<void()>([&] { (void)readArrowIpcStream(cut); }),
                             std::function<void()>([&] { (void)readArrowIpcSchema(cut); })}) {
      const auto error = ipcErrorOf(read);
      // Searching backwards from position 0 can match only at the start of the text, so npos means
      // that the message does not begin with "<other>".
      EXPECT_EQ(error.rfind("<other>", 0), std::string::npos) << error;
    }
  }
}

// ArrowIpcSchema takes the schema message at the front of the bytes. It accepts both framings,
// needs no end marker and ignores what follows the message.
TEST(ArrowIpcReader, SchemaOnlyBytes) {
  const ArrowSchema schema = int32Schema();
  EXPECT_EQ(ArrowIpcSchema(schemaFrame(schema)).schema(), schema);
  EXPECT_EQ(ArrowIpcSchema(legacy(schemaFrame(schema)) + QByteArray("not looked at")).schema(), schema);
  EXPECT_EQ(ArrowIpcSchema::fromSchema(schema).schema(), schema);

  // The lambda also calls schema(), so an error is caught whether it comes from the constructor or
  // from the accessor.
  auto error = [](const QByteArray& bytes) { return ipcErrorOf([&] { (void)ArrowIpcSchema(bytes).schema(); }); };
  // A marker and a length take eight bytes. Seven are refused as too short, even though the first
  // four are a valid marker.
  EXPECT_EQ(error(QByteArray(7, '\xFF')), "IPC stream is too short");
  EXPECT_EQ(error(endOfStream()), "IPC stream does not contain a schema message");
  // Forty bytes are the 8-byte prefix and 32 bytes of metadata, less than the length announces.
  EXPECT_EQ(error(schemaFrame(schema).left(40)), "IPC schema message is truncated");
  EXPECT_EQ(error(recordBatchFrame(int32Batch())), "first IPC message is not a schema");
  // The same message without a header as in the framing test, but the schema reader reports it
  // with its own text.
  arrow_fb::ForwardBuilder b;
  auto message = b.table(4, 24, {4, 6, 8, 16});
  message.setUint8(1, 1);
  b.setRoot(message.position());
  EXPECT_EQ(error(frame(b.toBytes())), "schema message is missing a schema header");
}

// Type tables with every parameter left out.
std::optional<std::int64_t> emptyTable(arrow_fb::ForwardBuilder& b) { return b.emptyTable(); }
// Here the field has no type table at all, unlike emptyTable, where the table exists and each of
// its slots is absent. The reader gives different defaults in the two cases, as the "f" and "f2"
// fields below show.
std::optional<std::int64_t> noTable(arrow_fb::ForwardBuilder&) { return std::nullopt; }
RawField raw(std::string name, std::uint8_t tag, std::vector<RawField> children = {}) {
  return RawField{std::move(name), tag, emptyTable, std::move(children), nullptr, true};
}
// The schema is followed directly by the end marker, so whatever fails in here comes from the
// schema and not from a batch.
ArrowSchema readSchema(const std::vector<RawField>& fields) {
  return readArrowIpcStream(rawSchemaFrame(fields) + endOfStream()).schema();
}

TEST(ArrowIpcReader, TypeDefaults) {
  // Tag 3 is floating point. An empty table gives half precision, the enum's zero value, while a
  // missing table gives double.
  RawField noTableFloat = raw("f2", 3);
  noTableFloat.typeTable = noTable;
  RawField noTableInt = raw("i", 2);
  noTableInt.typeTable = noTable;
  RawField dictionary = raw("d", 5);
  dictionary.dictionary = emptyTable;  // no index type: signed 32-bit
  const ArrowSchema schema = readSchema({
      raw("t", 9), raw("ts", 10), raw("date", 8), raw("dur", 18), raw("f", 3), noTableFloat, noTableInt,
      raw("dec", 7), raw("iv", 11), dictionary,
      raw("u", 14, {raw("x", 2), raw("y", 5)}),
  });
  const auto& f = schema.fields();
  // Only top-level fields are counted; "x" and "y" are children of the union.
  ASSERT_EQ(f.size(), 11u);
  // The default units are not all alike: time, date and duration fall back to milliseconds, but a
  // timestamp falls back to seconds, the zero value of its unit.
  EXPECT_TRUE(f[0].type()->equals(ArrowTimeType(ArrowTimeUnit::millisecond, 32)));
  EXPECT_TRUE(f[1].type()->equals(ArrowTimestampType(ArrowTimeUnit::second)));
  EXPECT_TRUE(f[2].type()->equals(ArrowDateType(ArrowDateUnit::millisecond)));
  EXPECT_TRUE(f[3].type()->equals(ArrowDurationType(ArrowTimeUnit::millisecond)));
  EXPECT_TRUE(f[4].type()->equals(ArrowFloatingPointType(ArrowFloatingPointPrecision::half)));
  EXPECT_TRUE(f[5].type()->equals(ArrowFloatingPointType(ArrowFloatingPointPrecision::doublePrecision)));
  EXPECT_TRUE(f[6].type()->equals(ArrowIntType(32, false)));
  EXPECT_TRUE(f[7].type()->equals(ArrowDecimalType(128, 0, 0)));
  EXPECT_TRUE(f[8].type()->equals(ArrowIntervalType(ArrowIntervalUnit::yearMonth)));
  const auto* dict = f[9].type()->as<ArrowDictionaryType>();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->id(), 0);
  EXPECT_TRUE(dict->indexType()->equals(ArrowIntType(32, true)));
  // The field's own tag, 5 for utf8, gives the type of the dictionary's values. The index type
  // comes from the dictionary table.
  EXPECT_TRUE(dict->valueType()->equals(*ArrowUtf8Type::plain()));
  const auto* u = f[10].type()->as<ArrowUnionType>();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->mode(), ArrowUnionMode::sparse);
  // With no type ids in the stream the children are numbered in order, so two children get 0 and
  // 1.
  EXPECT_EQ(u->typeIds(), (std::vector<std::int32_t>{0, 1}));
}

TEST(ArrowIpcReader, SchemaErrors) {
  // One table shape serves every enum tested below: a single 16-bit slot, which holds the time
  // unit, date unit, precision, interval unit or union mode depending on the field's tag.
  auto unitTable = [](std::int16_t unit) {
    return [unit](arrow_fb::ForwardBuilder& b) -> std::optional<std::int64_t> {
      auto t = b.table(1, 8, {4});
      t.setInt16(0, unit);
      return t.position();
    };
  };
  auto error = [](const std::vector<RawField>& fields) { return ipcErrorOf([&] { (void)readSchema(fields); }); };
  // Tag 0 means that no type was set, and 27 is one past the large list view, the highest tag used
  // here.
  EXPECT_EQ(error({raw("x", 0)}), "unsupported Arrow type id 0");
  EXPECT_EQ(error({raw("x", 27)}), "unsupported Arrow type id 27");
  // The values 4, 2 and 3 in this and the next two checks are each one past the last member of
  // their enum, so they catch a bound that is off by one.
  EXPECT_EQ(error({RawField{"x", 9, unitTable(4)}}), "unsupported time unit 4");
  EXPECT_EQ(error({RawField{"x", 8, unitTable(2)}}), "unsupported date unit 2");
  EXPECT_EQ(error({RawField{"x", 3, unitTable(3)}}), "unsupported floating point precision 3");
  EXPECT_EQ(error({RawField{"x", 11, unitTable(-1)}}), "unsupported interval unit -1");
  EXPECT_EQ(error({RawField{"x", 14, unitTable(2)}}), "unsupported union mode 2");
  EXPECT_EQ(error({raw("x", 12)}), "list type is missing its child field");
  EXPECT_EQ(error({raw("x", 16)}), "fixed size list type is missing its child field");
  EXPECT_EQ(error({raw("x", 17)}), "map type is missing its child field");
  EXPECT_EQ(error({raw("x", 26)}), "large list view type is missing its child field");
  // A run-end encoded field needs two children, the run ends and the values, so a single child is
  // still too few.
  EXPECT_EQ(error({raw("x", 22, {raw("r", 2)})}), "run-end encoded type is missing children");
  // A surplus child is an error as well; the reader does not quietly take the first one.
  EXPECT_EQ(error({raw("x", 12, {raw("a", 2), raw("b", 2)})}), "list type has more than one child field");
  // A scale that would give every cell's text that many digits.
  auto decimal = [](std::int32_t scale) {
    return [scale](arrow_fb::ForwardBuilder& b) -> std::optional<std::int64_t> {
      // The slots are precision, scale and bit width. The width is left out and takes its default,
      // 128.
      auto t = b.table(3, 16, {4, 8, 12});
      t.setInt32(0, 10);
      t.setInt32(1, scale);
      return t.position();
    };
  };
  // The limit applies to the size of the scale in both directions: 1025 and -2000000000 are
  // refused, and -1024 is still accepted.
  EXPECT_EQ(error({RawField{"x", 7, decimal(1025)}}), "unsupported decimal scale 1025");
  EXPECT_EQ(error({RawField{"x", 7, decimal(-2000000000)}}), "unsupported decimal scale -2000000000");
  EXPECT_NO_THROW((void)readSchema({RawField{"x", 7, decimal(-1024)}}));
}

TEST(ArrowIpcReader, FieldNestingIsBounded) {
  auto nested = [](int depth) {
    RawField field = raw("leaf", 2);
    // The leaf counts as the first level and the loop wraps it in depth - 1 lists, so nested(64)
    // is 63 lists around an integer. That is the deepest schema accepted; one more list fails.
    for (int i = 1; i < depth; ++i) field = raw("l" + std::to_string(i), 12, {field});
    return field;
  };
  EXPECT_NO_THROW((void)readSchema({nested(kMaxArrowFieldDepth)}));
  EXPECT_EQ(ipcErrorOf([&] { (void)readSchema({nested(kMaxArrowFieldDepth + 1)}); }),
            "field nesting is deeper than 64 levels");
}

TEST(ArrowIpcReader, FieldCountIsBounded) {
  // Children vectors that all point at one shared table fan out without
  // taking space: 400 × 400 fields from a few kilobytes.
  arrow_fb::ForwardBuilder b;
  // Offsets in a FlatBuffer point forward, so each table or vector is created before the things it
  // refers to, and its entries are filled in once their positions are known.
  auto message = b.table(4, 24, {4, 6, 8, 16});
  message.setUint8(1, 1);
  // A vtable offset of 0 marks the slot as absent, so this schema table has no slot 3. Slot 1, set
  // below, holds the list of fields.
  auto schema = b.table(4, 16, {4, 8, 12, 0});
  message.setUOffset(2, schema.position());
  auto top = b.tableVector(400);
  schema.setUOffset(1, top.position());
  auto middle = b.table(7, 32, {4, 8, 12, 16, 20, 24, 28});
  // Tag 13 is a struct, which may have any number of children, so no check on the child count
  // stops the schema earlier.
  middle.setUint8(2, 13);
  middle.setUOffset(3, b.emptyTable());
  auto children = b.tableVector(400);
  middle.setUOffset(5, children.position());
  auto leaf = b.table(7, 32, {4, 8, 12, 16, 20, 24, 28});
  leaf.setUint8(2, 1);
  // Both vectors repeat a single target. A reader that follows them meets 400 + 400 × 400 = 160400
  // fields although only two field tables exist. The nesting is just two levels deep, so the depth
  // limit does not help and the total has to be counted.
  for (int i = 0; i < 400; ++i) {
    top.set(i, middle.position());
    children.set(i, leaf.position());
  }
  b.setRoot(message.position());
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(frame(b.toBytes())); }), "schema has more than 100000 fields");
}

TEST(ArrowIpcReader, SchemaMetadata) {
  ArrowSchema schema({ArrowField("a", ArrowNullType::instance(), true, {{"k", "v1"}, {"x", "y"}})},
                     {{"origin", "test"}});
  // There is no end marker here; the schema message is enough to read the metadata back.
  const ArrowSchema back = readArrowIpcStream(schemaFrame(schema)).schema();
  EXPECT_EQ(back, schema);
  // The entries are also counted directly, so the test does not depend on schema equality looking
  // at field metadata.
  EXPECT_EQ(back.fields()[0].metadata().entries().size(), 2u);
}

TEST(ArrowIpcReader, RecordBatchMessages) {
  const ArrowSchema schema = int32Schema();
  // Each case changes one thing in a valid batch whose schema has one int32 column. That column
  // needs one node and two buffers, validity and values.
  auto error = [&](const TestBatch& batch) {
    return ipcErrorOf([&] { (void)readArrowIpcStream(schemaFrame(schema) + recordBatchFrame(batch)); });
  };
  TestBatch noNodes = int32Batch();
  noNodes.nodes.clear();
  EXPECT_EQ(error(noNodes), "record batch is missing field nodes");
  TestBatch oneBuffer = int32Batch();
  // Only the validity buffer is listed, so the reader runs out of buffers when it comes to the
  // values.
  oneBuffer.buffers = std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}};
  EXPECT_EQ(error(oneBuffer), "record batch is missing buffers");

  TestBatch negative = int32Batch();
  // A node is a pair of length and null count, and each half is checked for a negative value.
  negative.nodes = {{-3, 0}};
  EXPECT_EQ(error(negative), "record batch field node has a negative length -3");
  negative.nodes = {{3, -1}};
  EXPECT_EQ(error(negative), "record batch field node has a negative null count -1");

  // A node longer than its buffers can hold fails before anything is read.
  TestBatch longer = int32Batch();
  // One byte of validity covers eight slots, so four rows pass that check. Four int32 values need
  // 16 bytes, though, and the buffer has 12.
  longer.nodes = {{4, 1}};
  EXPECT_EQ(error(longer), "array \"a\" has 4 values entries of 4 bytes but its buffer holds only 12 bytes");
  // With 2^60 rows the bitmap is already too short, and it is checked before the values, so this
  // case gets the other message.
  longer.nodes = {{std::int64_t(1) << 60, 1}};
  EXPECT_EQ(error(longer), "array \"a\" has 1152921504606846976 slots but its validity bitmap holds only 1 bytes");
}

TEST(ArrowIpcReader, BufferRangesAreChecked) {
  const ArrowSchema schema = int32Schema();
  const QByteArray head = schemaFrame(schema);
  auto check = [&](std::int64_t offset, std::int64_t length) {
    TestBatch batch = int32Batch();
    batch.body = IpcBody().add(QByteArray(16, '\0'));
    // Only the first buffer is varied. The second lies inside the 16-byte body, which ties the
    // error to index 0.
    batch.buffers = std::vector<std::pair<std::int64_t, std::int64_t>>{{offset, length}, {0, 12}};
    const QByteArray frameBytes = recordBatchFrame(batch);
    const std::string message = ipcErrorOf([&] { (void)readArrowIpcStream(head + frameBytes); });
    const std::regex pattern("record batch buffer points outside body: index=0 structOffset=(\\d+) offset=" +
                             std::to_string(offset) + " length=" + std::to_string(length) + " bodyLength=16");
    std::smatch match;
    // ASSERT leaves only the lambda when the text does not match, so match[1] is not used without
    // a match and the remaining calls to check still run.
    ASSERT_TRUE(std::regex_match(message, match, pattern)) << message;
    // structOffset is where the struct lies in the metadata.
    const std::int64_t at = std::stoll(match[1]);
    std::int64_t stored[2];
    // The frame's 8-byte prefix comes before the metadata. A buffer struct is two 64-bit integers,
    // offset then length, so finding the same pair there shows that the reported position is
    // right.
    std::memcpy(stored, frameBytes.constData() + 8 + at, 16);
    EXPECT_EQ(stored[0], offset);
    EXPECT_EQ(stored[1], length);
  };
  // The range starts inside the body but ends at 8 + 16 = 24, past its 16 bytes.
  check(8, 16);
  // This range starts and ends before the body, which a check on the upper bound alone would let
  // through.
  check(-8, 4);
  check(0, -1);
  check(std::numeric_limits<std::int64_t>::max(), 2);  // no overflow in the check
}

TEST(ArrowIpcReader, DictionaryBatches) {
  const auto dictType = std::make_shared<ArrowDictionaryType>(7, std::make_shared<ArrowIntType>(8, true),
                                                              ArrowUtf8Type::plain());
  const ArrowSchema schema({ArrowField("d", dictType)});
  TestBatch indices;
  indices.length = 3;
  indices.nodes = {{3, 0}};
  // The empty first buffer stands for validity and means that no row is null. The index -1 is
  // therefore a stored value, not a null slot.
  indices.body.add(QByteArray()).add(le<std::int8_t>({1, 0, -1}));
  TestBatch words;
  words.length = 2;
  words.nodes = {{2, 0}};
  // The offsets 0, 1, 3 cut "xyz" into "x" and "yz", so the indices 1, 0, -1 decode to "yz", "x"
  // and null.
  words.body.add(QByteArray()).add(le<std::int32_t>({0, 1, 3})).add("xyz");

  // Before its dictionary arrives, a column holds the raw indices.
  const ArrowTable before = readArrowIpcStream(schemaFrame(schema) + recordBatchFrame(indices));
  const auto& column = before.batches()[0].columns()[0];
  // The different name tells a column of raw indices from a decoded one.
  EXPECT_EQ(column->name(), "d.indices");
  EXPECT_EQ(rowsJson(schemaFrame(schema) + recordBatchFrame(indices)), Json::parse(R"([{"d.indices":1},{"d.indices":0},{"d.indices":-1}])"));

  EXPECT_EQ(rowsJson(schemaFrame(schema) + dictionaryBatchFrame(7, words, false) + recordBatchFrame(indices)),
            Json::parse(R"([{"d":"yz"},{"d":"x"},{"d":null}])"));
  // An unknown id fails on its own, with no record batch that would use it.
  EXPECT_EQ(ipcErrorOf([&] { (void)readArrowIpcStream(schemaFrame(schema) + dictionaryBatchFrame(8, words, false)); }),
            "dictionary batch references unknown dictionary id 8");
  EXPECT_EQ(ipcErrorOf([&] {
              (void)readArrowIpcStream(schemaFrame(schema) + dictionaryBatchFrame(7, words, false, false));
            }),
            "dictionary batch is missing record batch data");
}

TEST(ArrowIpcReader, DictionariesInsideNestedFields) {
  // The dictionary field is found depth first inside a list.
  const auto dictType = std::make_shared<ArrowDictionaryType>(3, std::make_shared<ArrowIntType>(16, false),
                                                              ArrowUtf8Type::plain());
  const ArrowSchema schema({ArrowField("l", std::make_shared<ArrowListType>(ArrowField("item", dictType)))});
  TestBatch words;
  words.length = 1;
  words.nodes = {{1, 0}};
  words.body.add(QByteArray()).add(le<std::int32_t>({0, 2})).add("hi");
  TestBatch lists;
  lists.length = 1;
  // Nodes and buffers follow the fields depth first: the list with one row, then its item with
  // two.
  lists.nodes = {{1, 0}, {2, 0}};
  // The buffers are the list's validity and offsets, then the item's validity and 16-bit indices.
  // The offsets 0, 2 put both items in the one row, and both indices pick "hi".
  lists.body.add(QByteArray()).add(le<std::int32_t>({0, 2})).add(QByteArray()).add(le<std::uint16_t>({0, 0}));
  EXPECT_EQ(rowsJson(schemaFrame(schema) + dictionaryBatchFrame(3, words, false) + recordBatchFrame(lists)),
            Json::parse(R"([{"l":["hi","hi"]}])"));
}

TEST(ArrowIpcReader, BinaryViewsWithoutDataBuffers) {
  const ArrowSchema schema({ArrowField("v", ArrowUtf8Type::viewType())});
  // A view is 16 bytes. Up to 12 bytes of text are held inline: 4 for the length, 3 for "abc" and
  // 9 of padding.
  QByteArray views = le<std::int32_t>({3}) + QByteArray("abc") + QByteArray(9, '\0');
  // At 13 bytes the text no longer fits inline. The view then holds the length, the first four
  // bytes ("abcd" as a little-endian integer), a buffer index and an offset, here buffer 0 at
  // offset 0.
  views += le<std::int32_t>({13, 0x64636261, 0, 0});
  TestBatch batch;
  batch.length = 2;
  batch.nodes = {{2, 0}};
  // The batch brings validity and views but no data buffer, so index 0 refers to nothing. Reading
  // the table succeeds, and the error comes when that cell is read.
  batch.body.add(QByteArray()).add(views);
  const ArrowTable table = readArrowIpcStream(schemaFrame(schema) + recordBatchFrame(batch));
  const auto& column = *table.batches()[0].columns()[0];
  EXPECT_EQ(column.at(0).text(), "abc");
  EXPECT_EQ(ipcErrorOf([&] { (void)column.at(1); }), "binary view references an unknown data buffer");
}

QByteArray compressWith(const std::string& tool, const QByteArray& data, std::vector<std::string> flags = {}) {
  // The tool writes to standard output and stays quiet. Extra flags go before the final "-", which
  // makes it read the data from standard input.
  flags.insert(flags.begin(), {"-c", "-q"});
  flags.push_back("-");
  const auto result = runProcess(tool, flags, data);
  // A failed run throws, so the reader is not handed partial output as if it were a frame.
  if (result.exitCode != 0) throw std::runtime_error(tool + " failed: " + result.err.toStdString());
  return result.out;
}

TestBatch compressedInt32Batch(int codec, const QByteArray& compressedValues, std::int64_t prefix) {
  TestBatch batch = int32Batch();
  // The pair is codec and method. Codec 0 is the LZ4 frame format and 1 is zstd; method 0 means
  // that each buffer is compressed separately.
  batch.compression = std::pair{codec, 0};
  // Each buffer starts with its uncompressed size as a 64-bit integer, and -1 says that the bytes
  // after it are stored as they are. Validity is stored that way here, so only the values go
  // through the codec.
  batch.body = IpcBody()
                   .add(le<std::int64_t>({-1}) + bitmap({1, 0, 1}))
                   .add(le<std::int64_t>({prefix}) + compressedValues);
  return batch;
}

TEST(ArrowIpcReader, CompressedBodies) {
  const QByteArray values = le<std::int32_t>({1, 0, 3});
  const QByteArray head = schemaFrame(int32Schema());
  const Json expected = Json::parse(R"([{"a":1},{"a":null},{"a":3}])");
  for (const auto& [tool, codec] : {std::pair<std::string, int>{"lz4", 0}, {"zstd", 1}}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(rowsJson(head + recordBatchFrame(compressedInt32Batch(codec, compressWith(tool, values), 12))), expected);
    // Stored bytes after the prefix −1.
    EXPECT_EQ(rowsJson(head + recordBatchFrame(compressedInt32Batch(codec, values, -1))), expected);
  }
  // LZ4 frames that state their content size are checked against the
  // prefix before anything is decoded; the text is the one decoding gives.
  const QByteArray lz4Sized = compressWith("lz4", values, {"--content-size"});
  auto error = [&](const TestBatch& batch) {
    // The lambda goes on to build the rows, so it catches an error raised while reading the stream
    // as well as one raised while converting cells.
    return ipcErrorOf([&] { (void)rowsJson(head + recordBatchFrame(batch)); });
  };
  EXPECT_EQ(error(compressedInt32Batch(0, lz4Sized, 13)), "compressed IPC buffer decoded to 12 bytes, expected 13");
  EXPECT_EQ(error(compressedInt32Batch(0, compressWith("lz4", values), 13)),
            "compressed IPC buffer decoded to 12 bytes, expected 13");
  EXPECT_EQ(error(compressedInt32Batch(1, compressWith("zstd", values), 13)),
            "compressed IPC buffer decoded to 12 bytes, expected 13");
  // With a prefix that is too small the output is still counted to its end, so the error gives the
  // real size of 12 and not the point where 11 was passed.
  EXPECT_EQ(error(compressedInt32Batch(0, compressWith("lz4", values), 11)),
            "compressed IPC buffer decoded to 12 bytes, expected 11");
  // Of the negative prefixes only -1 has a meaning; -2 is refused before the codec runs.
  EXPECT_EQ(error(compressedInt32Batch(1, compressWith("zstd", values), -2)),
            "compressed IPC buffer has invalid uncompressed size -2");
  // The limit is 2147483648 bytes, so this prefix is the first value above it.
  EXPECT_EQ(error(compressedInt32Batch(1, compressWith("zstd", values), kMaxArrowIpcDecompressedBytes + 1)),
            "compressed IPC buffer has invalid uncompressed size 2147483649");
  // Only the start of the message is compared, since the rest is the codec's own wording.
  EXPECT_EQ(error(compressedInt32Batch(1, QByteArray("not zstd"), 12)).rfind("failed to decompress IPC buffer: ", 0),
            0u);
  EXPECT_EQ(error(compressedInt32Batch(0, QByteArray("not lz4"), 12)).rfind("failed to decompress IPC buffer: ", 0),
            0u);

  TestBatch shortBuffer = compressedInt32Batch(1, values, -1);
  // The validity buffer has 4 bytes, fewer than the 8 of the prefix, so the reader fails before it
  // gets to the values.
  shortBuffer.body = IpcBody().add(QByteArray(4, '\0')).add(values);
  EXPECT_EQ(error(shortBuffer), "compressed IPC buffer is missing uncompressed size prefix");

  // A zero-length buffer carries no prefix.
  TestBatch noValidity = compressedInt32Batch(1, values, -1);
  // With a null count of 0 and an empty validity buffer no row is null, so the middle row shows
  // its stored 0 instead of null.
  noValidity.nodes = {{3, 0}};
  noValidity.body = IpcBody().add(QByteArray()).add(le<std::int64_t>({-1}) + values);
  EXPECT_EQ(rowsJson(head + recordBatchFrame(noValidity)), Json::parse(R"([{"a":1},{"a":0},{"a":3}])"));

  // Codec and method are checked before any column is read.
  TestBatch badCodec = compressedInt32Batch(2, values, -1);
  // Without nodes, reading the column would fail with "record batch is missing field nodes".
  // Getting the codec error instead proves that the codec is checked first.
  badCodec.nodes.clear();
  EXPECT_EQ(error(badCodec), "unsupported IPC body compression codec 2");
  TestBatch badMethod = compressedInt32Batch(0, values, -1);
  badMethod.compression = std::pair{0, 1};
  badMethod.nodes.clear();
  EXPECT_EQ(error(badMethod), "unsupported IPC body compression method 1");
}

TEST(ArrowIpcReader, DecompressionAllocatesWhatTheFrameProduces) {
  // A 16-byte zstd frame of 1 MiB of zeros, whose prefix claims 1 GiB: the
  // frame states 1 MiB, so the read fails before any output is allocated.
  const QByteArray zeros(1 << 20, '\0');
  EXPECT_EQ(ipcErrorOf([&] {
              (void)rowsJson(schemaFrame(int32Schema()) +
                             recordBatchFrame(compressedInt32Batch(1, compressWith("zstd", zeros), 1 << 30)));
            }),
            "compressed IPC buffer decoded to 1048576 bytes, expected 1073741824");
  // Without a stated size, output beyond the prefix is only counted, and
  // only so far.
  const QByteArray many(70 << 20, '\0');
  EXPECT_EQ(ipcErrorOf([&] {
              (void)rowsJson(schemaFrame(int32Schema()) +
                             recordBatchFrame(compressedInt32Batch(
                                 1, compressWith("zstd", many, {"--no-content-size"}), 12)));
            }),
            "failed to decompress IPC buffer: output exceeds the expected 12 bytes by more than 67108864");
}

}  // namespace
}  // namespace tandrel::testing
