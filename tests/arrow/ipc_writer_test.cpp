// The writer's byte layout, against the golden bytes of the format's worked
// example.

#include "arrow/ipc_writer.h"

#include "arrow/record_batch.h"
#include "arrow_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// The spaces only group the bytes for reading and are removed before decoding.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// One nullable int32 field named "a", no metadata.
const char* kGoldenSchemaStream =
    "ffffffff a8000000 10000000 0c001800 04000600 08001000 0c000000 04000100"
    "20000000 00000000 00000000 00000000 0c001000 04000800 00000000 00000000"
    "10000000 00000000 08000000 00000000 01000000 1c000000 12002000 04000800"
    "0c001000 00000000 00000000 00000000 18000000 1c000000 01000000 02000000"
    "20000000 00000000 00000000 00000000 01000000 61000000 08000c00 04000800"
    "08000000 20000000 01000000 00000000 ffffffff 00000000";

TEST(ArrowIpcWriter, SchemaStreamGoldenBytes) {
  const QByteArray golden = hex(kGoldenSchemaStream);
  // An 8-byte prefix, 168 bytes of metadata (a8 in the second word) and an 8-byte end marker make
  // 184.
  ASSERT_EQ(golden.size(), 184);
  // Both sides are compared as spaced hex, so a mismatch prints bytes that can be read against the
  // constant.
  EXPECT_EQ(writeArrowIpcSchema(int32Schema()).toHex(' '), golden.toHex(' '));
  EXPECT_EQ(ArrowIpcSchema::fromSchema(int32Schema()).bytes(), golden);
}

}  // namespace
}  // namespace tandrel::testing

#include "arrow/flatbuffer_reader.h"
#include "arrow/type_syntax.h"

namespace tandrel::testing {
namespace {

struct WrittenMessage {
  // This length leaves out the 8-byte prefix, so the body starts at offset + metadataLength.
  std::int32_t metadataLength;
  std::int64_t offset;  // of the metadata in the stream
  QByteArray metadata;
  std::int64_t bodyLength;
};

// The messages of a stream this writer wrote; checks the end marker.
std::vector<WrittenMessage> messagesOf(const QByteArray& stream) {
  std::vector<WrittenMessage> out;
  std::int64_t at = 0;
  // The loop ends at the end marker and has no other exit, so the stream passed in must have one.
  while (true) {
    std::int32_t words[2];
    std::memcpy(words, stream.constData() + at, 8);
    EXPECT_EQ(words[0], -1);
    // A length of zero after the marker ends the stream, and those eight bytes must be its last.
    if (words[1] == 0) {
      EXPECT_EQ(at + 8, stream.size());
      return out;
    }
    WrittenMessage message{words[1], at + 8, stream.mid(at + 8, words[1]), 0};
    const arrow_fb::Buffer buffer(reinterpret_cast<const std::uint8_t*>(message.metadata.constData()),
                                  message.metadata.size());
    // Slot 3 is the body length. A message without a body may leave it out, in which case it reads
    // as 0.
    message.bodyLength = arrow_fb::Table::root(buffer).i64(3, 0);
    out.push_back(message);
    // The step adds no padding of its own: the writer makes both the metadata and the body a
    // multiple of eight, so the next prefix follows directly.
    at += 8 + words[1] + message.bodyLength;
  }
}

// Reads the metadata of one message.
struct MessageView {
  // The header is dereferenced without a check, so the message must have one.
  explicit MessageView(const WrittenMessage& m)
      : buffer(reinterpret_cast<const std::uint8_t*>(m.metadata.constData()), m.metadata.size()),
        message(arrow_fb::Table::root(buffer)), header(*message.table(2)) {}
  // Members are initialised in the order they are declared. The message is read from the buffer
  // and the header from the message, so this order must stay.
  arrow_fb::Buffer buffer;
  arrow_fb::Table message;
  arrow_fb::Table header;
};

ArrowArrayPtr column(const ArrowField& field, std::vector<ArrowValue> values) {
  return std::make_shared<ArrowValueArray>(field, std::move(values));
}

TEST(ArrowIpcWriter, RecordBatchGoldenBytes) {
  const ArrowSchema schema = int32Schema();
  const QByteArray stream = ArrowRecordBatch(schema, {column(schema.fields()[0], {1, nullptr, 3})}).ipcBytes();
  const QByteArray golden = hex(kGoldenSchemaStream);
  // 176 is the 184 bytes of the golden stream less its 8-byte end marker.
  EXPECT_EQ(stream.left(176), golden.left(176));  // the schema message, without the end marker
  const auto messages = messagesOf(stream);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].metadataLength, 152);
  // The validity byte is padded to 8 bytes and the 12 bytes of values to 16, which makes 24.
  EXPECT_EQ(messages[1].bodyLength, 24);
  // The bitmap byte 05 is binary 101, so rows 0 and 2 are set. The null row's value is written as
  // zero.
  EXPECT_EQ(stream.mid(176 + 8 + 152, 24).toHex(' '),
            QByteArray::fromHex("0500000000000000 01000000 00000000 03000000 00000000").toHex(' '));
  EXPECT_EQ(stream.size(), 176 + 8 + 152 + 24 + 8);
  EXPECT_EQ(rowsJson(stream), Json::parse(R"([{"a":1},{"a":null},{"a":3}])"));
}

TEST(ArrowIpcWriter, ValidatesColumnsAgainstTheSchema) {
  const ArrowField a("a", parseArrowDataType("int32")), b("b", parseArrowDataType("utf8"));
  auto error = [](const ArrowSchema& schema, std::vector<ArrowArrayPtr> columns) {
    return ipcErrorOf([&] { (void)writeArrowIpcRecordBatch(schema, columns); });
  };
  // The number of columns is compared first, before any names.
  EXPECT_EQ(error(ArrowSchema({a, b}), {column(a, {1})}), "record batch has 1 columns for 2 schema fields");
  // Columns are matched by position, so the right columns in the wrong order are still an error.
  EXPECT_EQ(error(ArrowSchema({a, b}), {column(b, {"x"}), column(a, {1})}), "column 0 is named b, expected a");
  const ArrowField x("x", parseArrowDataType("int32")), y("y", parseArrowDataType("int32"));
  // The first column sets the row count that the later ones must have.
  EXPECT_EQ(error(ArrowSchema({x, y}), {column(x, {1, 2, 3}), column(y, {1, 2})}), "column y has 2 rows, expected 3");
  // Only names and lengths are compared: the schema's type is encoded.
  EXPECT_EQ(rowsJson(writeArrowIpcRecordBatch(ArrowSchema({a}), {column(ArrowField("a", ArrowUtf8Type::plain()), {7})})),
            Json::parse(R"([{"a":7}])"));
}

TEST(ArrowIpcWriter, MessageLayout) {
  // The first field has the higher id, so the checks below can tell schema order from id order.
  const auto d5 = ArrowField("d5", parseArrowDataType("dictionary<int32, utf8, id=5>"));
  const auto d2 = ArrowField("d2", parseArrowDataType("dictionary<int8, int64, id=2>"));
  const auto ts = ArrowField("", parseArrowDataType("timestamp[ms]"));
  const auto tz = ArrowField("tz", parseArrowDataType("timestamp[ms, \"UTC\"]"), true, {{"k", "v"}});
  // Both flags are set, large and view; the type code checked below shows which one decides the
  // encoding.
  const auto view = ArrowField("v", std::make_shared<ArrowBinaryType>(true, true));
  const ArrowSchema schema({d5, d2, ts, tz, view});
  const QByteArray stream = ArrowRecordBatch(schema, {column(d5, {"x", "y", "x"}), column(d2, {1, 1, 2}),
                                                      column(ts, {1, 2, 3}), column(tz, {1, 2, 3}),
                                                      column(view, {ArrowBuffer::copyOf("0123456789abcdef"), nullptr,
                                                                    ArrowBuffer::copyOf("x")})})
                               .ipcBytes();
  const auto messages = messagesOf(stream);
  ASSERT_EQ(messages.size(), 4u);
  std::vector<int> types;
  for (const auto& m : messages) {
    const MessageView v(m);
    types.push_back(v.message.u8(1, 0));
    EXPECT_EQ(v.message.i16(0, 0), 4);  // metadata version V5
    EXPECT_EQ(m.metadataLength % 8, 0);
    EXPECT_EQ(m.bodyLength % 8, 0);
    EXPECT_EQ(m.offset % 8, 0);
  }
  // Schema, two dictionaries, record batch: each dictionary comes before the batch whose indices
  // need it.
  EXPECT_EQ(types, (std::vector<int>{1, 2, 2, 3}));
  const MessageView first(messages[1]), second(messages[2]);
  // The fallback of -1 differs from each expected id, so an id that was not written would fail
  // here.
  EXPECT_EQ(first.header.i64(0, -1), 5);
  EXPECT_EQ(second.header.i64(0, -1), 2);
  EXPECT_TRUE(first.header.has(2));  // isDelta written, false
  // The fallback is true, so a result of false must have been read from the message.
  EXPECT_FALSE(first.header.boolean(2, true));

  const MessageView schemaMessage(messages[0]);
  EXPECT_TRUE(schemaMessage.header.has(0));
  EXPECT_EQ(schemaMessage.header.i16(0, -1), 0);  // little-endian
  EXPECT_FALSE(schemaMessage.header.has(2));       // no schema metadata
  const auto fields = *schemaMessage.header.vector(1);
  EXPECT_EQ(fields.table(2).string(0), std::optional<std::string>(""));  // an empty name is still written
  // Slot 3 of a field is its type table, and slot 1 of a timestamp's table is the time zone.
  EXPECT_FALSE(fields.table(2).table(3)->has(1));                        // no time zone
  EXPECT_TRUE(fields.table(3).table(3)->has(1));
  EXPECT_FALSE(fields.table(2).has(6));  // empty metadata: no entry
  EXPECT_TRUE(fields.table(3).has(6));
  EXPECT_EQ(fields.table(4).u8(2, 0), 23);  // large and view: the view code

  const MessageView batch(messages[3]);
  const auto buffers = *batch.header.vector(2);
  // A buffer entry is a 16-byte struct whose first integer is the offset into the body.
  for (std::int64_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(buffers.structI64(buffers.structAt(i, 16), 0) % 8, 0);
  // The 16-byte value is over the 12 that fit inside a view and needs a data buffer; "x" is held
  // inline.
  EXPECT_EQ(batch.header.vector(4)->i64(0), 1);  // one data buffer for the long view value
  EXPECT_EQ(rowsJson(stream)[1], Json::parse(R"({"d5":"y","d2":{"$bigint":"1"},"":{"$timestamp":2,"unit":"millisecond"},
      "tz":{"$timestamp":2,"unit":"millisecond","timezone":"UTC"},"v":null})"));
}

// The body is written in place after room for the messages before it; a
// dictionary too large for that room moves the body instead. Either way the
// stream starts 8-aligned, so that readers can view its buffers in place.
TEST(ArrowIpcWriter, DictionariesSmallAndLargerThanTheRoomBeforeTheBody) {
  const auto words = ArrowField("w", parseArrowDataType("dictionary<int32, utf8>"));
  const auto ids = ArrowField("i", parseArrowDataType("int64"));
  for (const int distinct : {3, 20000}) {
    std::vector<ArrowValue> cells, numbers;
    // Each word appears twice, so the indices have to run through the whole dictionary and start
    // again.
    for (int i = 0; i < 2 * distinct; ++i) {
      cells.emplace_back("word number " + std::to_string(i % distinct));
      numbers.emplace_back(BigInt(i));
    }
    const QByteArray stream =
        ArrowRecordBatch(ArrowSchema({words, ids}), {column(words, cells), column(ids, numbers)}).ipcBytes();
    // This checks the address of the first byte. The offsets checked below are relative to it, so
    // the two together make the messages themselves aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stream.constData()) % 8, 0u) << distinct;
    const auto messages = messagesOf(stream);
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& m : messages) EXPECT_EQ(m.offset % 8, 0) << distinct;
    const Json rows = rowsJson(stream);
    ASSERT_EQ(rows.size(), std::size_t(2 * distinct));
    // The last row uses the highest dictionary index and the end of the int64 column. With 3
    // distinct words, i is 5 and the word is number 5 % 3 = 2.
    EXPECT_EQ(rows.back(), Json::parse(R"({"w":"word number )" + std::to_string(distinct - 1) +
                                       R"(","i":{"$bigint":")" + std::to_string(2 * distinct - 1) + R"("}})"));
  }
}

TEST(ArrowIpcWriter, EmptySchemaAndBatch) {
  const QByteArray schemaOnly = writeArrowIpcSchema(ArrowSchema());
  // The list of fields is written even when it is empty, so a reader finds a vector of size 0 and
  // not a missing slot.
  EXPECT_EQ(MessageView(messagesOf(schemaOnly)[0]).header.vector(1)->size(), 0);
  const QByteArray stream = ArrowRecordBatch(ArrowSchema(), {}).ipcBytes();
  const auto messages = messagesOf(stream);
  ASSERT_EQ(messages.size(), 2u);
  const MessageView batch(messages[1]);
  // The fallback is -1, so the length of 0 is really stored in the message.
  EXPECT_EQ(batch.header.i64(0, -1), 0);
  EXPECT_EQ(batch.header.vector(1)->size(), 0);
  EXPECT_EQ(batch.header.vector(2)->size(), 0);
  // Slot 4 counts the data buffers of view columns, and it is left out when there are no such
  // columns.
  EXPECT_FALSE(batch.header.has(4));
  EXPECT_EQ(messages[1].bodyLength, 0);
  EXPECT_TRUE(ArrowRecordBatch::fromIpcBytes(stream).toRows().empty());
}

}  // namespace
}  // namespace tandrel::testing
