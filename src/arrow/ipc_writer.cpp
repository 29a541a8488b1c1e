/*
 * Builds Arrow IPC streams in memory. A schema becomes FlatBuffers metadata by a recursive walk
 * over fields and their types, and a batch becomes metadata describing a body that the encoder has
 * already laid out. Within each message a parent table is reserved before its children, and the
 * children's positions are then patched into its slots. Framing adds the length prefix and
 * padding. For a record batch the columns are encoded first, since that fills the context with the
 * dictionaries whose messages must precede the batch; those messages are then placed in front of
 * the body.
 */
#include "arrow/ipc_writer.h"

#include "arrow/array_encoder.h"
#include "arrow/exceptions.h"
#include "arrow/flatbuffer_builder.h"

#include <cstring>

namespace tandrel {

namespace {

using arrow_fb::ForwardBuilder;
using arrow_fb::TableWriter;

// The metadata version enumeration counts from zero, so V5 is stored as 4.
constexpr std::int16_t kMetadataVersionV5 = 4;

// Room in front of a record batch body for the messages that precede it,
// besides twice the schema's own metadata: enough for the batch metadata of
// thousands of columns and for small dictionaries.
constexpr std::size_t kPrefixRoom = std::size_t(64) << 10;

// The two halves of a FlatBuffers union: the code that says which type the table is, and the
// table's position in the builder. Both must be written to the field, or a reader cannot interpret
// the type.
struct EncodedType {
  std::uint8_t code;
  std::int64_t table;
};

// Table layouts: declared field count, inline size, in-table offsets.
TableWriter messageTable(ForwardBuilder& b) { return b.table(4, 24, {4, 6, 8, 16}); }

// Writes the schema's tables into a builder shared with the enclosing message. The returned
// positions are meaningful only in that builder. FlatBuffers offsets are unsigned and point
// forward, so each method reserves its own table or vector before writing what it refers to.
class SchemaWriter final {
public:
  explicit SchemaWriter(ForwardBuilder& builder) : b_(builder) {}

  std::int64_t writeSchema(const ArrowSchema& schema) {
    // An in-table offset of 0 marks the last slot as absent. The other offsets start at 4 because
    // a table's first four bytes locate its vtable.
    TableWriter table = b_.table(4, 16, {4, 8, 12, 0});
    table.setInt16(0, 0);  // little-endian
    table.setUOffset(1, writeFieldVector(schema.fields()));
    if (!schema.metadata().empty()) table.setUOffset(2, writeMetadata(schema.metadata()));
    return table.position();
  }

private:
  // Reserves the whole vector first, then fills the slots while the recursion through writeField
  // appends the field tables behind it. Slot order is field order, which columns and child arrays
  // are matched against.
  std::int64_t writeFieldVector(const std::vector<ArrowField>& fields) {
    auto vector = b_.tableVector(int(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) vector.set(int(i), writeField(fields[i]));
    return vector.position();
  }

  // A dictionary field is described by its value type, with the index type kept apart in the
  // dictionary encoding. For 32-bit signed indices over plain utf8, the type code is 5 and the
  // encoding holds id, width 32 and signed.
  std::int64_t writeField(const ArrowField& field) {
    TableWriter table = b_.table(7, 32, {4, 8, 12, 16, 20, 24, 28});
    table.setUOffset(0, b_.string(field.name()));
    table.setBool(1, field.nullable());
    const ArrowDataType& type = *field.type();
    const EncodedType encoded = writeDataType(type);
    table.setUint8(2, encoded.code);
    table.setUOffset(3, encoded.table);
    const ArrowDataType* childrenOf = &type;
    if (const auto* dictionary = type.as<ArrowDictionaryType>()) {
      table.setUOffset(4, writeDictionaryEncoding(*dictionary));
      // childFields returns nothing for a dictionary type itself, so without this switch a
      // dictionary of structs or lists would lose its child fields.
      childrenOf = dictionary->valueType().get();
    }
    const auto children = childFields(*childrenOf);
    if (!children.empty()) table.setUOffset(5, writeFieldVector(children));
    if (!field.metadata().empty()) table.setUOffset(6, writeMetadata(field.metadata()));
    return table.position();
  }

  // Child order is part of the format: run ends come before values, and a map has the single
  // entries field as its child. Leaf types yield an empty list, for which writeField sets no
  // children slot.
  static std::vector<ArrowField> childFields(const ArrowDataType& type) {
    switch (type.typeId()) {
      case ArrowTypeId::list: return {type.as<ArrowListType>()->field()};
      case ArrowTypeId::fixedSizeList: return {type.as<ArrowFixedSizeListType>()->field()};
      case ArrowTypeId::map: return {type.as<ArrowMapType>()->entries()};
      case ArrowTypeId::structType: return type.as<ArrowStructType>()->fields();
      case ArrowTypeId::unionType: return type.as<ArrowUnionType>()->fields();
      case ArrowTypeId::runEndEncoded: {
        const auto& ree = *type.as<ArrowRunEndEncodedType>();
        return {ree.runEnds(), ree.values()};
      }
      default: return {};
    }
  }

  std::int64_t writeDictionaryEncoding(const ArrowDictionaryType& type) {
    TableWriter table = b_.table(3, 24, {8, 16, 20});
    // The same id goes into the dictionary's batch message; a reader pairs the two by it.
    table.setInt64(0, type.id());
    table.setUOffset(1, writeIntType(*type.indexType()));
    table.setBool(2, type.ordered());
    return table.position();
  }

  std::int64_t writeIntType(const ArrowIntType& type) {
    TableWriter table = b_.table(2, 12, {4, 8});
    table.setInt32(0, type.bitWidth());
    table.setBool(1, type.isSigned());
    return table.position();
  }

  // Shared by the types whose only parameter is a 16-bit enumeration. Callers cast the enumerator
  // directly, so its numeric value is what lands in the stream; renumbering those enums changes
  // the output.
  std::int64_t unitTable(std::int16_t unit) {
    TableWriter table = b_.table(1, 8, {4});
    table.setInt16(0, unit);
    return table.position();
  }

  // Returns the union code with a table of the type's parameters. Types without parameters still
  // get an empty table, because the union needs something to point at. Nested types describe only
  // themselves here; writeField adds their children.
  EncodedType writeDataType(const ArrowDataType& type) {
    switch (type.typeId()) {
      case ArrowTypeId::null: return {1, b_.emptyTable()};
      case ArrowTypeId::integer: return {2, writeIntType(*type.as<ArrowIntType>())};
      case ArrowTypeId::floatingPoint: return {3, unitTable(std::int16_t(type.as<ArrowFloatingPointType>()->precision()))};
      case ArrowTypeId::binary: {
        const auto& t = *type.as<ArrowBinaryType>();
        // The view flag is tested before the large one: a view type gets 23 whether or not it is
        // large. The utf8 case below follows the same order, while lists have a separate code for
        // each of the four combinations.
        return {std::uint8_t(t.view() ? 23 : t.large() ? 19 : 4), b_.emptyTable()};
      }
      case ArrowTypeId::utf8: {
        const auto& t = *type.as<ArrowUtf8Type>();
        return {std::uint8_t(t.view() ? 24 : t.large() ? 20 : 5), b_.emptyTable()};
      }
      case ArrowTypeId::boolean: return {6, b_.emptyTable()};
      case ArrowTypeId::decimal: {
        const auto& t = *type.as<ArrowDecimalType>();
        TableWriter table = b_.table(3, 16, {4, 8, 12});
        table.setInt32(0, t.precision());
        table.setInt32(1, t.scale());
        table.setInt32(2, t.bitWidth());
        return {7, table.position()};
      }
      case ArrowTypeId::date: return {8, unitTable(std::int16_t(type.as<ArrowDateType>()->unit()))};
      case ArrowTypeId::time: {
        const auto& t = *type.as<ArrowTimeType>();
        TableWriter table = b_.table(2, 12, {4, 8});
        table.setInt16(0, std::int16_t(t.unit()));
        table.setInt32(1, t.bitWidth());
        return {9, table.position()};
      }
      case ArrowTypeId::timestamp: {
        const auto& t = *type.as<ArrowTimestampType>();
        TableWriter table = b_.table(2, 12, {4, 8});
        table.setInt16(0, std::int16_t(t.unit()));
        // The slot is set only when the type has a timezone, since Arrow gives a timestamp without
        // one a different meaning from a zoned one.
        if (t.timezone()) table.setUOffset(1, b_.string(*t.timezone()));
        return {10, table.position()};
      }
      case ArrowTypeId::interval: return {11, unitTable(std::int16_t(type.as<ArrowIntervalType>()->unit()))};
      case ArrowTypeId::list: {
        const auto& t = *type.as<ArrowListType>();
        const std::uint8_t code = t.view() ? (t.large() ? 26 : 25) : (t.large() ? 21 : 12);
        return {code, b_.emptyTable()};
      }
      case ArrowTypeId::structType: return {13, b_.emptyTable()};
      case ArrowTypeId::unionType: {
        const auto& t = *type.as<ArrowUnionType>();
        TableWriter table = b_.table(2, 12, {4, 8});
        table.setInt16(0, std::int16_t(t.mode()));
        table.setUOffset(1, b_.int32Vector(t.typeIds()));
        return {14, table.position()};
      }
      case ArrowTypeId::fixedSizeBinary: {
        TableWriter table = b_.table(1, 8, {4});
        table.setInt32(0, type.as<ArrowFixedSizeBinaryType>()->byteWidth());
        return {15, table.position()};
      }
      case ArrowTypeId::fixedSizeList: {
        TableWriter table = b_.table(1, 8, {4});
        table.setInt32(0, type.as<ArrowFixedSizeListType>()->listSize());
        return {16, table.position()};
      }
      case ArrowTypeId::map: {
        TableWriter table = b_.table(1, 8, {4});
        table.setBool(0, type.as<ArrowMapType>()->keysSorted());
        return {17, table.position()};
      }
      case ArrowTypeId::duration: return {18, unitTable(std::int16_t(type.as<ArrowDurationType>()->unit()))};
      case ArrowTypeId::runEndEncoded: return {22, b_.emptyTable()};
      // Recurses into the value type; the index type is written by writeDictionaryEncoding.
      case ArrowTypeId::dictionary: return writeDataType(*type.as<ArrowDictionaryType>()->valueType());
    }
    // The switch has no default, so a type id without a case ends up here instead of producing a
    // field with a wrong code.
    throw ArrowIpcFormatException(std::string("unsupported Arrow data type ") + type.className());
  }

  std::int64_t writeMetadata(const ArrowMetadata& metadata) {
    auto vector = b_.tableVector(int(metadata.size()));
    int i = 0;
    for (const auto& [key, value] : metadata.entries()) {
      TableWriter entry = b_.table(2, 12, {4, 8});
      entry.setUOffset(0, b_.string(key));
      entry.setUOffset(1, b_.string(value));
      vector.set(i++, entry.position());
    }
    return vector.position();
  }

  ForwardBuilder& b_;
};

// Buffer ranges go through the field node writer because both are vectors of structs made of two
// 64-bit integers. Slot 3, the compression, is left unset as bodies are written uncompressed. The
// variadic counts are written only when there are some.
std::int64_t writeRecordBatchHeader(ForwardBuilder& b, const ArrowEncodedBatch& batch) {
  TableWriter table = b.table(5, 32, {8, 16, 20, 24, 28});
  table.setInt64(0, batch.length);
  table.setUOffset(1, b.fieldNodeVector(batch.nodes));
  table.setUOffset(2, b.fieldNodeVector(batch.buffers));
  if (!batch.variadicBufferCounts.empty()) table.setUOffset(4, b.int64Vector(batch.variadicBufferCounts));
  return table.position();
}

}  // namespace

namespace arrow_ipc {

std::vector<std::uint8_t> schemaMessage(const ArrowSchema& schema) {
  ForwardBuilder b;
  TableWriter message = messageTable(b);
  message.setInt16(0, kMetadataVersionV5);
  // The header's union code: 1 for a schema, 2 for a dictionary batch and 3 for a record batch. It
  // must agree with the table put in slot 2.
  message.setUint8(1, 1);
  message.setInt64(3, 0);
  message.setUOffset(2, SchemaWriter(b).writeSchema(schema));
  b.setRoot(message.position());
  return b.toBytes();
}

std::vector<std::uint8_t> recordBatchMessage(const ArrowEncodedBatch& batch) {
  ForwardBuilder b;
  TableWriter message = messageTable(b);
  message.setInt16(0, kMetadataVersionV5);
  message.setUint8(1, 3);
  message.setInt64(3, batch.bodyLength);
  message.setUOffset(2, writeRecordBatchHeader(b, batch));
  b.setRoot(message.position());
  return b.toBytes();
}

// Wraps the record batch header in a dictionary table carrying the id. The body length still
// belongs on the outer message, where a reader looks to find the end of the body.
std::vector<std::uint8_t> dictionaryBatchMessage(std::int64_t id, const ArrowEncodedBatch& batch) {
  ForwardBuilder b;
  TableWriter message = messageTable(b);
  message.setInt16(0, kMetadataVersionV5);
  message.setUint8(1, 2);
  message.setInt64(3, batch.bodyLength);
  TableWriter dictionary = b.table(3, 24, {8, 16, 20});
  dictionary.setInt64(0, id);
  dictionary.setUOffset(1, writeRecordBatchHeader(b, batch));
  // Not a delta: the batch holds the dictionary's complete values.
  dictionary.setBool(2, false);
  message.setUOffset(2, dictionary.position());
  b.setRoot(message.position());
  return b.toBytes();
}

// Expects `out` to hold a multiple of 8 bytes on entry, because the final padding is computed from
// its total size, not from the body's. The 8-byte prefix and padded metadata then keep the body
// aligned too. Both prefix words are copied in host byte order, so a little-endian stream relies
// on a little-endian host.
void appendMessage(QByteArray& out, const std::vector<std::uint8_t>& metadata, QByteArrayView body) {
  // Rounds up to a multiple of 8: 61 bytes give 68 / 8 * 8 = 64, and 64 stays 64. The written
  // length includes this padding, so a reader skipping by it lands on the body.
  const std::int32_t padded = std::int32_t((metadata.size() + 7) / 8 * 8);
  const std::int32_t marker = -1;
  out.append(reinterpret_cast<const char*>(&marker), 4);
  out.append(reinterpret_cast<const char*>(&padded), 4);
  out.append(reinterpret_cast<const char*>(metadata.data()), qsizetype(metadata.size()));
  out.append(QByteArray(qsizetype(padded) - qsizetype(metadata.size()), '\0'));
  out.append(body);
  while (out.size() % 8) out.append('\0');
}

void appendEndOfStream(QByteArray& out) {
  // A continuation marker followed by a metadata length of zero ends the stream.
  const std::int32_t words[2] = {-1, 0};
  out.append(reinterpret_cast<const char*>(words), 8);
}

}  // namespace arrow_ipc

// With 61 bytes of metadata the result is 80 bytes: 8 of prefix, 64 of padded metadata and 8 of
// end marker.
QByteArray writeArrowIpcSchema(const ArrowSchema& schema) {
  QByteArray out;
  arrow_ipc::appendMessage(out, arrow_ipc::schemaMessage(schema));
  arrow_ipc::appendEndOfStream(out);
  return out;
}

namespace {

// Compares columns with fields by position, so repeated names are accepted if they line up. Types
// are not compared. The count is checked first, which keeps `fields[i]` in range in the loop.
void validateRecordBatchColumns(const ArrowSchema& schema, const std::vector<ArrowArrayPtr>& columns) {
  const auto& fields = schema.fields();
  if (columns.size() != fields.size()) {
    throw ArrowIpcFormatException("record batch has " + std::to_string(columns.size()) + " columns for " +
                                  std::to_string(fields.size()) + " schema fields");
  }
  // The first column sets the row count for the rest; a batch without columns has none to compare.
  const std::int64_t expected = columns.empty() ? 0 : columns.front()->length();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ArrowArray& column = *columns[i];
    if (column.name() != fields[i].name()) {
      throw ArrowIpcFormatException("column " + std::to_string(i) + " is named " + column.name() + ", expected " +
                                    fields[i].name());
    }
    if (column.length() != expected) {
      throw ArrowIpcFormatException("column " + column.name() + " has " + std::to_string(column.length()) +
                                    " rows, expected " + std::to_string(expected));
    }
  }
}

}  // namespace

QByteArray writeArrowIpcRecordBatch(const ArrowSchema& schema, const std::vector<ArrowArrayPtr>& columns) {
  validateRecordBatchColumns(schema, columns);
  // The body is written straight into the output, once. What precedes it
  // (the schema message, the dictionary messages and the batch's metadata)
  // is known only afterwards, so the body starts after room for all that,
  // which is filled from its end; the room left over at the front is then
  // dropped, which moves no bytes (the array's start moves instead).
  const std::vector<std::uint8_t> schemaMetadata = arrow_ipc::schemaMessage(schema);
  // Rounded down to a multiple of 8 so the body starts aligned: 1001 bytes of schema metadata give
  // 65536 + 2002 = 67538, hence 67536.
  const qsizetype room = qsizetype(kPrefixRoom + 2 * schemaMetadata.size()) / 8 * 8;
  QByteArray out;
  // The extra 8 bytes are for the end-of-stream marker, so appending it need not reallocate when
  // the estimate covers the body.
  out.reserve(room + qsizetype(estimateArrowBodySize(columns)) + 8);
  out.resize(room);
  ArrowEncoderContext context;
  // Must run before the dictionaries are read from the context. The body is appended after the
  // reserved room and does not pass through appendMessage, so the encoder itself has to leave it
  // padded to 8.
  const ArrowEncodedBatch batch = encodeArrowRecordBatch(schema.fields(), columns, context, out);

  QByteArray prefix;
  arrow_ipc::appendMessage(prefix, schemaMetadata);
  // Dictionary messages go ahead of the record batch because a reader needs the values before it
  // meets indices into them.
  for (const auto& dictionary : context.dictionaries()) {
    QByteArray body;
    const ArrowEncodedBatch encoded = encodeArrowDictionaryBatch(*dictionary, body);
    arrow_ipc::appendMessage(prefix, arrow_ipc::dictionaryBatchMessage(dictionary->id(), encoded), body);
  }
  // Framed without a body argument: the prefix ends with this metadata and the body already in
  // `out` follows it directly.
  arrow_ipc::appendMessage(prefix, arrow_ipc::recordBatchMessage(batch));
  if (prefix.size() <= room) {
    // Places the prefix flush against the body. With room 67536 and a prefix of 1200 bytes, it is
    // copied to 66336, and removing 66336 bytes from the front leaves the body at offset 1200.
    std::memcpy(out.data() + room - prefix.size(), prefix.constData(), std::size_t(prefix.size()));
    out.remove(0, room - prefix.size());
  } else {
    out.replace(0, room, prefix);  // large dictionaries: the body moves once
  }
  arrow_ipc::appendEndOfStream(out);
  return out;
}

}  // namespace tandrel
