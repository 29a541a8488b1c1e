/*
 * Turns the bytes of an Arrow IPC stream into a schema and decoded record batches. StreamReader
 * cuts the stream into messages and SchemaReader builds the schema from the schema message.
 * readStream then walks the other messages in order, keeping the dictionaries seen so far and
 * using a fresh ArrayReader for each batch. ArrayReader visits the fields depth first and takes
 * field nodes and buffers from the batch's flat lists by cursor, so its reading order must match
 * the format's layout. The two public functions run all this inside asStreamFault, which settles
 * the error type.
 */
#include "arrow/ipc_reader.h"

#include "arrow/compression.h"
#include "arrow/exceptions.h"
#include "arrow/flatbuffer_reader.h"
#include "arrow/unaligned.h"
#include "core/errors.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tandrel {

namespace {

using arrow_fb::Table;
using arrow_fb::Vector;

[[noreturn]] void failReading(const std::string& message) { throw ArrowIpcFormatException(message); }

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
constexpr std::int64_t align8(std::int64_t position) { return (position + 7) & ~std::int64_t(7); }

enum HeaderType : std::uint8_t { kSchema = 1, kDictionaryBatch = 2, kRecordBatch = 3 };

// --- Schema -------------------------------------------------------------------

class SchemaReader final {
public:
  // A schema without a field list is accepted and yields no columns. Top-level fields count as
  // depth 1.
  ArrowSchema read(const Table& schema) {
    std::vector<ArrowField> fields;
    if (auto vector = schema.vector(1)) fields = readFields(*vector, 1);
    return ArrowSchema(std::move(fields), readMetadata(schema.vector(2)));
  }

private:
  std::vector<ArrowField> readFields(const Vector& vector, int depth) {
    std::vector<ArrowField> fields;
    for (std::int64_t i = 0; i < vector.size(); ++i) fields.push_back(readField(vector.table(i), depth));
    return fields;
  }

  // Builds one field together with its subtree, calling readFields for the children. Both limits
  // are tested before anything else is read, so a hostile or damaged schema stops early.
  ArrowField readField(const Table& field, int depth) {
    // Bounds the recursion, and with it the stack used by nested children.
    if (depth > kMaxArrowFieldDepth) {
      failReading("field nesting is deeper than " + std::to_string(kMaxArrowFieldDepth) + " levels");
    }
    // The count runs over the whole schema, not per level. Several parents may refer to the same
    // child tables, so a few bytes could otherwise expand into a vast number of fields within the
    // depth limit.
    if (++fieldCount_ > kMaxArrowSchemaFields) {
      failReading("schema has more than " + std::to_string(kMaxArrowSchemaFields) + " fields");
    }
    std::string name = field.string(0).value_or(std::string());
    const bool nullable = field.boolean(1, false);
    const std::uint8_t typeTag = field.u8(2, 0);
    const auto typeTable = field.table(3);
    const auto dictionary = field.table(4);
    std::vector<ArrowField> children;
    // Children must be read before the type, because nested types take them over when they are
    // constructed.
    if (auto vector = field.vector(5)) children = readFields(*vector, depth + 1);
    ArrowMetadata metadata = readMetadata(field.vector(6));
    ArrowDataTypePtr type = readType(typeTag, typeTable, std::move(children));
    // On a dictionary-encoded field the type read so far describes the dictionary's values. It is
    // wrapped here, so the field ends up with a dictionary type that holds both the index and the
    // value type.
    if (dictionary) {
      std::shared_ptr<const ArrowIntType> indexType;
      if (auto index = dictionary->table(1)) {
        // The defaults differ between the two branches: an index table that omits its slots means
        // 32 bits unsigned, while no index table at all means 32 bits signed.
        indexType = std::make_shared<const ArrowIntType>(index->i32(0, 32), index->boolean(1, false));
      } else {
        indexType = std::make_shared<const ArrowIntType>(32, true);
      }
      type = std::make_shared<const ArrowDictionaryType>(dictionary->i64(0, 0), std::move(indexType), std::move(type),
                                                         dictionary->boolean(2, false));
    }
    return ArrowField(std::move(name), std::move(type), nullable, std::move(metadata));
  }

  static ArrowMetadata readMetadata(const std::optional<Vector>& vector) {
    ArrowMetadata metadata;
    if (!vector) return metadata;
    for (std::int64_t i = 0; i < vector->size(); ++i) {
      const Table entry = vector->table(i);
      auto key = entry.string(0);
      auto value = entry.string(1);
      // A pair that lacks its key or its value is dropped without an error.
      if (key && value) metadata.set(std::move(*key), std::move(*value));
    }
    return metadata;
  }

  // The range test must come before the cast, since the value comes straight from the stream and
  // ArrowTimeUnit is only meant to hold 0 to 3.
  static ArrowTimeUnit timeUnit(std::int16_t value) {
    if (value < 0 || value > 3) failReading("unsupported time unit " + std::to_string(value));
    return ArrowTimeUnit(value);
  }

  // Moves the child out, so `children` must not be used afterwards.
  static ArrowField singleChild(std::vector<ArrowField>& children, const char* label) {
    if (children.empty()) failReading(std::string(label) + " type is missing its child field");
    if (children.size() > 1) failReading(std::string(label) + " type has more than one child field");
    return std::move(children.front());
  }

  // Maps the type tag to a type object. `table` holds the type's parameters and may be absent, in
  // which case the fallbacks below apply. Children are moved into the types that nest; for the
  // others they are ignored.
  static ArrowDataTypePtr readType(std::uint8_t tag, const std::optional<Table>& table,
                                   std::vector<ArrowField> children) {
    auto i16 = [&](int slot, std::int16_t fallback) { return table ? table->i16(slot, fallback) : fallback; };
    auto i32 = [&](int slot, std::int32_t fallback) { return table ? table->i32(slot, fallback) : fallback; };
    auto boolean = [&](int slot, bool fallback) { return table ? table->boolean(slot, fallback) : fallback; };
    switch (tag) {
      case 1: return ArrowNullType::instance();
      case 2: return std::make_shared<const ArrowIntType>(i32(0, 32), boolean(1, false));
      case 3: {
        // A missing table gives 2, whereas a table that omits the slot gives 0.
        const std::int16_t precision = table ? table->i16(0, 0) : 2;
        if (precision < 0 || precision > 2) failReading("unsupported floating point precision " + std::to_string(precision));
        return std::make_shared<const ArrowFloatingPointType>(ArrowFloatingPointPrecision(precision));
      }
      case 4: return ArrowBinaryType::plain();
      case 5: return ArrowUtf8Type::plain();
      case 6: return ArrowBoolType::instance();
      case 7: {
        // The scale sizes the text of every cell; no decimal needs more.
        const std::int32_t scale = i32(1, 0);
        if (scale < -kMaxArrowDecimalScale || scale > kMaxArrowDecimalScale) {
          failReading("unsupported decimal scale " + std::to_string(scale));
        }
        // The slots are not in argument order: bit width is slot 2 and defaults to 128, precision
        // is slot 0, and the scale checked above is slot 1.
        return std::make_shared<const ArrowDecimalType>(i32(2, 128), i32(0, 0), scale);
      }
      case 8: {
        const std::int16_t unit = i16(0, 1);
        if (unit < 0 || unit > 1) failReading("unsupported date unit " + std::to_string(unit));
        return std::make_shared<const ArrowDateType>(ArrowDateUnit(unit));
      }
      case 9: return std::make_shared<const ArrowTimeType>(timeUnit(i16(0, 1)), i32(1, 32));
      case 10: {
        const ArrowTimeUnit unit = timeUnit(i16(0, 0));
        std::optional<std::string> timezone = table ? table->string(1) : std::nullopt;
        return std::make_shared<const ArrowTimestampType>(unit, std::move(timezone));
      }
      case 11: {
        const std::int16_t unit = i16(0, 0);
        if (unit < 0 || unit > 2) failReading("unsupported interval unit " + std::to_string(unit));
        return std::make_shared<const ArrowIntervalType>(ArrowIntervalUnit(unit));
      }
      // The two flags of the list type are "large" and "view"; tags 12, 21, 25 and 26 cover the
      // four combinations.
      case 12: return std::make_shared<const ArrowListType>(singleChild(children, "list"), false, false);
      case 13: return std::make_shared<const ArrowStructType>(std::move(children));
      case 14: {
        const std::int16_t mode = i16(0, 0);
        if (mode < 0 || mode > 1) failReading("unsupported union mode " + std::to_string(mode));
        std::vector<std::int32_t> typeIds;
        if (auto ids = table ? table->vector(1) : std::nullopt) {
          for (std::int64_t i = 0; i < ids->size(); ++i) typeIds.push_back(ids->i32(i));
        } else {
          // Without explicit ids each child is identified by its position, so three children get
          // 0, 1 and 2.
          for (std::size_t i = 0; i < children.size(); ++i) typeIds.push_back(std::int32_t(i));
        }
        return std::make_shared<const ArrowUnionType>(ArrowUnionMode(mode), std::move(typeIds), std::move(children));
      }
      case 15: return std::make_shared<const ArrowFixedSizeBinaryType>(i32(0, 0));
      case 16: {
        const std::int32_t listSize = i32(0, 0);
        return std::make_shared<const ArrowFixedSizeListType>(singleChild(children, "fixed size list"), listSize);
      }
      case 17: {
        const bool keysSorted = boolean(0, false);
        return std::make_shared<const ArrowMapType>(singleChild(children, "map"), keysSorted);
      }
      case 18: return std::make_shared<const ArrowDurationType>(timeUnit(i16(0, 1)));
      case 19: return ArrowBinaryType::largeType();
      case 20: return ArrowUtf8Type::largeType();
      case 21: return std::make_shared<const ArrowListType>(singleChild(children, "large list"), true, false);
      case 22:
        // The first child holds the run ends and the second the values; further children are
        // ignored.
        if (children.size() < 2) failReading("run-end encoded type is missing children");
        return std::make_shared<const ArrowRunEndEncodedType>(std::move(children[0]), std::move(children[1]));
      case 23: return ArrowBinaryType::viewType();
      case 24: return ArrowUtf8Type::viewType();
      case 25: return std::make_shared<const ArrowListType>(singleChild(children, "list view"), false, true);
      case 26: return std::make_shared<const ArrowListType>(singleChild(children, "large list view"), true, true);
      default: failReading("unsupported Arrow type id " + std::to_string(tag));
    }
  }

  // Never reset, so each schema needs a SchemaReader of its own.
  std::int64_t fieldCount_ = 0;
};

// --- Framing --------------------------------------------------------------------

struct Message {
  std::uint8_t headerType;
  // A pointer and a size that own nothing. They refer to the stream held by StreamReader, so a
  // message must not be used after its reader is gone.
  arrow_fb::Buffer metadata;
  // Kept as a position instead of a Table, because a Table points at its Buffer and the one used
  // while parsing is a local variable. header() ties a new Table to this message's own copy, so
  // the result is valid only while the message stays in place.
  std::int64_t headerPosition;
  ArrowBuffer body;

  [[nodiscard]] Table header() const { return Table(&metadata, headerPosition); }
};

// Splits the stream into messages in its constructor. The framing, the metadata range and the body
// range of each message are checked there, so later code can use the slices without testing them
// again.
class StreamReader final {
public:
  explicit StreamReader(const QByteArray& bytes) : stream_(ArrowBuffer::fromBytes(bytes)) {
    const std::uint8_t* data = stream_.data();
    const std::int64_t size = std::int64_t(stream_.size());
    std::int64_t offset = 0;
    // One to three leftover bytes cannot hold a length and are ignored.
    while (size - offset >= 4) {
      const std::uint32_t word = loadUnaligned<std::uint32_t>(data + offset);
      std::int64_t length;
      std::int64_t start;
      // Two framings are accepted: the marker followed by a length, or the length alone. The
      // metadata therefore starts 8 or 4 bytes after the message's offset.
      if (word == 0xFFFFFFFFu) {
        if (size - offset < 8) failReading("IPC continuation marker is not followed by a length");
        length = loadUnaligned<std::uint32_t>(data + offset + 4);
        start = offset + 8;
      } else {
        // Read as signed, so a word with the top bit set turns negative and is rejected below.
        length = std::int32_t(word);
        start = offset + 4;
      }
      // A zero length marks the end of the stream; whatever follows it is not looked at.
      if (length == 0) break;
      if (length < 0 || length > size - start) failReading("IPC message metadata is truncated");
      arrow_fb::Buffer metadata(data + start, length);
      const Table message = Table::root(metadata);
      const std::uint8_t headerType = message.u8(1, 0);
      const auto header = message.table(2);
      if (!header) failReading("IPC message is missing a header");
      const std::int64_t bodyLength = message.i64(3, 0);
      if (bodyLength < 0) failReading("IPC message has a negative body length " + std::to_string(bodyLength));
      // The body begins at the next multiple of 8 counted from the start of the stream: metadata
      // of 100 bytes starting at 8 ends at 108, so the body starts at 112.
      const std::int64_t bodyStart = align8(start + length);
      // The first test keeps the subtraction from going negative, and comparing against the
      // remainder avoids adding a body length that could overflow.
      if (bodyStart > size || bodyLength > size - bodyStart) failReading("IPC message body is truncated");
      if (headerType == kSchema) {
        // The schema is kept apart from the other messages, and a later schema message replaces an
        // earlier one.
        schema_ = SchemaReader().read(*header);
      } else {
        messages_.push_back(Message{headerType, metadata, header->position(),
                                    stream_.slice(std::size_t(bodyStart), std::size_t(bodyLength))});
      }
      // Rounding may carry the offset a few bytes past the end. The signed subtraction in the loop
      // condition then goes negative and the loop stops.
      offset = align8(bodyStart + bodyLength);
    }
    if (!schema_) failReading("IPC stream does not contain a schema message");
  }

  [[nodiscard]] const ArrowSchema& schema() const { return *schema_; }
  [[nodiscard]] const std::vector<Message>& messages() const { return messages_; }

private:
  ArrowBuffer stream_;
  std::optional<ArrowSchema> schema_;
  std::vector<Message> messages_;
};

// --- Record batches ---------------------------------------------------------

using Dictionaries = std::map<std::int64_t, ArrowArrayPtr>;

// A node is 16 bytes in the metadata, two 64-bit integers in this order.
struct FieldNode {
  std::int64_t length;
  std::int64_t nullCount;
};

// Decodes the columns of one record batch. The metadata lists nodes and buffers without saying
// which field owns them; ownership follows only from the order in which the fields are visited.
// Each reader method must therefore take exactly the entries its type has, parent before children,
// or every later column would get the wrong data. The cursors only move forward, so an instance
// serves a single batch.
class ArrayReader final {
public:
  ArrayReader(const ArrowBuffer& body, const Table& recordBatch, const Dictionaries& dictionaries,
              std::int64_t cellLimit)
      : body_(body), dictionaries_(dictionaries), nodes_(recordBatch.vector(1)), buffers_(recordBatch.vector(2)),
        variadicCounts_(recordBatch.vector(4)), cellLimit_(cellLimit) {
    // Without a compression table `codec_` stays empty and buffers are used as they are. A table
    // that omits its slots means codec 0 and method 0.
    if (auto compression = recordBatch.table(3)) {
      const std::uint8_t codec = compression->u8(0, 0);
      if (codec > 1) failReading("unsupported IPC body compression codec " + std::to_string(codec));
      const std::uint8_t method = compression->u8(1, 0);
      if (method != 0) failReading("unsupported IPC body compression method " + std::to_string(method));
      codec_ = codec;
    }
  }

  ArrowArrayPtr readArray(const ArrowField& field) { return read(field, nextNode()); }

private:
  FieldNode nextNode() {
    if (!nodes_ || nodeCursor_ >= nodes_->size()) failReading("record batch is missing field nodes");
    // The cursor moves on even if the node is then rejected; the failure ends the whole read
    // anyway.
    const std::int64_t at = nodes_->structAt(nodeCursor_++, 16);
    FieldNode node{nodes_->structI64(at, 0), nodes_->structI64(at, 8)};
    if (node.length < 0) failReading("record batch field node has a negative length " + std::to_string(node.length));
    if (node.nullCount < 0) {
      failReading("record batch field node has a negative null count " + std::to_string(node.nullCount));
    }
    return node;
  }

  ArrowBuffer nextBuffer() {
    if (!buffers_ || bufferCursor_ >= buffers_->size()) failReading("record batch is missing buffers");
    const std::int64_t index = bufferCursor_++;
    const std::int64_t at = buffers_->structAt(index, 16);
    const std::int64_t offset = buffers_->structI64(at, 0);
    const std::int64_t length = buffers_->structI64(at, 8);
    // An empty buffer still uses up its entry, but its offset is not checked, since no byte of it
    // will be read.
    if (length == 0) return ArrowBuffer();
    const std::int64_t bodyLength = std::int64_t(body_.size());
    // Negative lengths are ruled out before the subtraction, which therefore cannot overflow. With
    // a body of 64 bytes, offset 56 and length 16 fail because 56 is greater than 48.
    if (offset < 0 || length < 0 || offset > bodyLength - length) {
      failReading("record batch buffer points outside body: index=" + std::to_string(index) +
           " structOffset=" + std::to_string(at) + " offset=" + std::to_string(offset) +
           " length=" + std::to_string(length) + " bodyLength=" + std::to_string(bodyLength));
    }
    ArrowBuffer view = body_.slice(std::size_t(offset), std::size_t(length));
    return codec_ ? decompress(view) : view;
  }

  // A compressed buffer starts with its uncompressed size as a 64-bit integer; a view of 24 bytes
  // thus carries 16 bytes of payload. The size -1 says that the payload was stored without
  // compression and is returned directly.
  ArrowBuffer decompress(const ArrowBuffer& view) const {
    if (view.size() < 8) failReading("compressed IPC buffer is missing uncompressed size prefix");
    std::int64_t prefix;
    std::memcpy(&prefix, view.data(), 8);
    ArrowBuffer data = view.slice(8, view.size() - 8);
    if (prefix == -1) return data;
    // The size is a claim made by the stream, so it is capped before the decompressor receives it.
    if (prefix < 0 || prefix > kMaxArrowIpcDecompressedBytes) {
      failReading("compressed IPC buffer has invalid uncompressed size " + std::to_string(prefix));
    }
    // Both error kinds are rewrapped here so that the message names the decompression step.
    try {
      return ArrowBuffer::fromVector(decompressArrowIpcBuffer(*codec_, data.data(), data.size(), prefix));
    } catch (const FormatError& error) {
      failReading(std::string("failed to decompress IPC buffer: ") + error.what());
    } catch (const ArgumentError& error) {
      failReading(std::string("failed to decompress IPC buffer: ") + error.what());
    }
  }

  // Says how many data buffers the next view column has. A missing or used-up list counts as zero,
  // which suits columns whose values all fit inside their views.
  std::int64_t nextVariadicCount() {
    if (!variadicCounts_ || variadicCursor_ >= variadicCounts_->size()) return 0;
    const std::int64_t count = variadicCounts_->i64(variadicCursor_++);
    if (count < 0) failReading("record batch has a negative variadic buffer count " + std::to_string(count));
    return count;
  }

  // Takes the next buffer as the bitmap, so it must be called before the field's other buffers are
  // fetched.
  ArrowValidity validity(const ArrowField& field, const FieldNode& node) {
    return ArrowValidity(field, node.length, nextBuffer(), node.nullCount);
  }

  // Builds the array for `field` from an already fetched node. Buffers and children are read into
  // local variables first, because C++ does not fix the order in which function arguments are
  // evaluated and a swapped pair would exchange their contents.
  ArrowArrayPtr read(const ArrowField& field, const FieldNode& node) {
    const ArrowDataType& type = *field.type();
    switch (type.typeId()) {
      case ArrowTypeId::dictionary: {
        const auto& dictionary = *type.as<ArrowDictionaryType>();
        // The indices share the column's own node, because the format has no separate node for
        // them. They are read as a plain integer array.
        ArrowArrayPtr indices = read(ArrowField(field.name() + ".indices", dictionary.indexType(), true), node);
        auto known = dictionaries_.find(dictionary.id());
        // If no dictionary with this id has arrived yet, the column is returned as its bare
        // indices.
        if (known == dictionaries_.end()) return indices;
        return std::make_shared<const ArrowDictionaryArray>(field, std::move(indices), known->second);
      }
      case ArrowTypeId::runEndEncoded: {
        const auto& ree = *type.as<ArrowRunEndEncodedType>();
        // A run-end encoded field has a node but no buffers of its own; everything comes from its
        // two children.
        ArrowArrayPtr runEnds = readArray(ree.runEnds());
        ArrowArrayPtr values = readArray(ree.values());
        return std::make_shared<const ArrowRunEndEncodedArray>(field, node.length, std::move(runEnds),
                                                               std::move(values), cellLimit_);
      }
      case ArrowTypeId::unionType: {
        const auto& u = *type.as<ArrowUnionType>();
        ArrowBuffer typeIds = nextBuffer();
        // Unions have no validity bitmap, and only dense ones store offsets. Taking a buffer for a
        // sparse union would shift all that follow.
        ArrowBuffer offsets = u.mode() == ArrowUnionMode::dense ? nextBuffer() : ArrowBuffer();
        std::vector<ArrowArrayPtr> children;
        for (const auto& child : u.fields()) children.push_back(readArray(child));
        return std::make_shared<const ArrowUnionArray>(field, node.length, std::move(typeIds), std::move(offsets),
                                                       std::move(children));
      }
      case ArrowTypeId::map: {
        const auto& map = *type.as<ArrowMapType>();
        ArrowValidity valid = validity(field, node);
        ArrowBuffer offsets = nextBuffer();
        ArrowArrayPtr entries = readArray(map.entries());
        // A map is stored like a list of entries, so a list is built from the same node and then
        // wrapped. The validity is copied into the list first and moved into the map after that;
        // the reverse order would hand the list an emptied object.
        ArrowField listField(field.name() + ".entries", std::make_shared<const ArrowListType>(map.entries()), true);
        auto list = ArrowListArray::withOffsets(std::move(listField), node.length, valid, std::move(offsets), false,
                                                std::move(entries), cellLimit_);
        return std::make_shared<const ArrowMapArray>(field, node.length, std::move(valid), std::move(list));
      }
      case ArrowTypeId::structType: {
        ArrowValidity valid = validity(field, node);
        std::vector<ArrowArrayPtr> children;
        for (const auto& child : type.as<ArrowStructType>()->fields()) children.push_back(readArray(child));
        return std::make_shared<const ArrowStructArray>(field, node.length, std::move(valid), std::move(children));
      }
      case ArrowTypeId::fixedSizeList: {
        const auto& list = *type.as<ArrowFixedSizeListType>();
        // The list size is fixed by the type, so there is no offsets buffer between the bitmap and
        // the child.
        ArrowValidity valid = validity(field, node);
        ArrowArrayPtr child = readArray(list.field());
        return ArrowListArray::fixedSize(field, node.length, std::move(valid), list.listSize(), std::move(child),
                                         cellLimit_);
      }
      case ArrowTypeId::list: {
        const auto& list = *type.as<ArrowListType>();
        ArrowValidity valid = validity(field, node);
        ArrowBuffer offsets = nextBuffer();
        if (list.view()) {
          // View lists carry a sizes buffer after the offsets, and it must be taken before the
          // child consumes its own buffers.
          ArrowBuffer sizes = nextBuffer();
          ArrowArrayPtr child = readArray(list.field());
          return ArrowListArray::withViews(field, node.length, std::move(valid), std::move(offsets), std::move(sizes),
                                           list.large(), std::move(child), cellLimit_);
        }
        ArrowArrayPtr child = readArray(list.field());
        return ArrowListArray::withOffsets(field, node.length, std::move(valid), std::move(offsets), list.large(),
                                           std::move(child), cellLimit_);
      }
      case ArrowTypeId::boolean:
      case ArrowTypeId::integer:
      case ArrowTypeId::floatingPoint:
      case ArrowTypeId::decimal:
      case ArrowTypeId::date:
      case ArrowTypeId::time:
      case ArrowTypeId::timestamp:
      case ArrowTypeId::duration:
      case ArrowTypeId::interval:
      case ArrowTypeId::fixedSizeBinary: {
        // The fixed-width types share one layout, a bitmap followed by the values; the field's
        // type decides how the bytes are interpreted.
        ArrowBuffer bitmap = nextBuffer();
        ArrowBuffer values = nextBuffer();
        return std::make_shared<const ArrowBufferBackedArray>(field, node.length, std::move(bitmap),
                                                              std::move(values), node.nullCount);
      }
      case ArrowTypeId::binary:
      case ArrowTypeId::utf8: {
        const bool text = type.typeId() == ArrowTypeId::utf8;
        const bool view = text ? type.as<ArrowUtf8Type>()->view() : type.as<ArrowBinaryType>()->view();
        const bool large = text ? type.as<ArrowUtf8Type>()->large() : type.as<ArrowBinaryType>()->large();
        ArrowBuffer bitmap = nextBuffer();
        if (view) {
          ArrowBuffer views = nextBuffer();
          // The views buffer comes first, then as many data buffers as the variadic count says.
          const std::int64_t count = nextVariadicCount();
          std::vector<ArrowBuffer> data;
          for (std::int64_t i = 0; i < count; ++i) data.push_back(nextBuffer());  // fails once buffers run out
          return std::make_shared<const ArrowBinaryViewArray>(field, node.length, std::move(bitmap), std::move(views),
                                                              std::move(data), node.nullCount, text);
        }
        ArrowBuffer offsets = nextBuffer();
        ArrowBuffer data = nextBuffer();
        return std::make_shared<const ArrowVariableBytesArray>(field, node.length, std::move(bitmap),
                                                               std::move(offsets), std::move(data), node.nullCount,
                                                               large, text);
      }
      // A null column has a node for its length but no buffers at all, not even a bitmap.
      case ArrowTypeId::null: return ArrowValueArray::nulls(field, node.length);
    }
    failReading(std::string("unsupported Arrow data type ") + type.className());
  }

  ArrowBuffer body_;
  // Refers to the caller's map, so dictionaries that were stored before this batch are visible to
  // it.
  const Dictionaries& dictionaries_;
  std::optional<Vector> nodes_;
  std::optional<Vector> buffers_;
  std::optional<Vector> variadicCounts_;
  // Empty when the batch is not compressed.
  std::optional<int> codec_;
  // Passed on to the list, map and run-end encoded arrays as their limit on values per cell.
  std::int64_t cellLimit_;
  std::int64_t nodeCursor_ = 0;
  std::int64_t bufferCursor_ = 0;
  std::int64_t variadicCursor_ = 0;
};

// The first field, depth first, whose type is a dictionary with `id`;
// dictionaries' own value types are not searched.
const ArrowField* findDictionaryField(const std::vector<ArrowField>& fields, std::int64_t id);

// Returns a pointer into the schema's own fields, valid as long as that schema. A dictionary field
// ends the search on its branch whether or not the id matches.
const ArrowField* findInField(const ArrowField& field, std::int64_t id) {
  const ArrowDataType& type = *field.type();
  switch (type.typeId()) {
    case ArrowTypeId::dictionary:
      return type.as<ArrowDictionaryType>()->id() == id ? &field : nullptr;
    case ArrowTypeId::structType: return findDictionaryField(type.as<ArrowStructType>()->fields(), id);
    case ArrowTypeId::unionType: return findDictionaryField(type.as<ArrowUnionType>()->fields(), id);
    case ArrowTypeId::list: return findInField(type.as<ArrowListType>()->field(), id);
    case ArrowTypeId::fixedSizeList: return findInField(type.as<ArrowFixedSizeListType>()->field(), id);
    case ArrowTypeId::map: return findInField(type.as<ArrowMapType>()->entries(), id);
    case ArrowTypeId::runEndEncoded: {
      const auto& ree = *type.as<ArrowRunEndEncodedType>();
      // The run ends are searched before the values, which keeps the depth-first order.
      if (const auto* found = findInField(ree.runEnds(), id)) return found;
      return findInField(ree.values(), id);
    }
    default: return nullptr;
  }
}

const ArrowField* findDictionaryField(const std::vector<ArrowField>& fields, std::int64_t id) {
  for (const auto& field : fields) {
    if (const auto* found = findInField(field, id)) return found;
  }
  return nullptr;
}

// Returns a new array with the delta's values behind the known ones and leaves the known array
// unchanged, so batches decoded earlier are not affected. The complete value list is rebuilt for
// each delta.
ArrowArrayPtr appendDelta(const ArrowArrayPtr& known, const ArrowArrayPtr& delta) {
  if (known->field().type()->typeId() != delta->field().type()->typeId()) {
    failReading("dictionary delta type does not match existing dictionary");
  }
  // Subtracting from the limit avoids the overflow that adding the two lengths could cause.
  if (known->length() > kMaxArrowDictionaryDeltaLength - delta->length()) {
    failReading("dictionary delta makes the dictionary longer than " + std::to_string(kMaxArrowDictionaryDeltaLength) +
         " entries");
  }
  std::vector<ArrowValue> values = known->values();
  auto more = delta->values();
  values.insert(values.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return std::make_shared<const ArrowValueArray>(known->field(), std::move(values));
}

}  // namespace

namespace {

// Every fault of a stream is the one kind the header promises, whichever
// check below the reader (a FlatBuffer index, a text decoder) found it.
template <class Read>
auto asStreamFault(Read&& read) {
  // The order of the handlers matters. ArrowIpcFormatException is itself an Error, so without the
  // first handler it would be wrapped again and its text would carry the class name twice.
  try {
    return read();
  } catch (const ArrowIpcFormatException&) {
    throw;
  } catch (const Error& error) {
    throw ArrowIpcFormatException(error.what());
  }
}

// Decodes the messages in stream order. A dictionary batch affects only the record batches after
// it, so the loop must not be reordered or split by message type. Messages with other header types
// are skipped.
ArrowTable readStream(const QByteArray& bytes) {
  const StreamReader stream(bytes);
  const ArrowSchema& schema = stream.schema();
  // Real data takes at least a bit per list item (booleans): more items per
  // cell than that can only come from buffer-less children.
  const std::int64_t cellLimit = std::max(kMaxArrowCellValues, 8 * std::int64_t(bytes.size()));
  Dictionaries dictionaries;
  std::vector<ArrowRecordBatch> batches;
  for (const Message& message : stream.messages()) {
    const Table header = message.header();
    if (message.headerType == kRecordBatch) {
      // A new reader starts its cursors at zero for this batch.
      ArrayReader reader(message.body, header, dictionaries, cellLimit);
      std::vector<ArrowArrayPtr> columns;
      columns.reserve(schema.fields().size());
      // All columns share the reader and must be read in schema order, since each one continues
      // where the previous one stopped.
      for (const auto& field : schema.fields()) columns.push_back(reader.readArray(field));
      batches.emplace_back(schema, std::move(columns));
    } else if (message.headerType == kDictionaryBatch) {
      const std::int64_t id = header.i64(0, 0);
      const auto data = header.table(1);
      if (!data) failReading("dictionary batch is missing record batch data");
      const bool isDelta = header.boolean(2, false);
      // The batch carries only an id, so the type of its values has to be looked up in the schema.
      // If several fields share the id, the first one found decides.
      const ArrowField* field = findDictionaryField(schema.fields(), id);
      if (!field) failReading("dictionary batch references unknown dictionary id " + std::to_string(id));
      // The cast holds because the search returns only fields with a dictionary type.
      const auto& type = *field->type()->as<ArrowDictionaryType>();
      ArrayReader reader(message.body, *data, dictionaries, cellLimit);
      ArrowArrayPtr array = reader.readArray(ArrowField(field->name(), type.valueType(), true));
      auto known = dictionaries.find(id);
      // A delta extends a dictionary that is already known. A delta for a new id is stored as a
      // complete dictionary, and a batch that is not a delta replaces the earlier one.
      if (isDelta && known != dictionaries.end()) {
        known->second = appendDelta(known->second, array);
      } else {
        dictionaries[id] = std::move(array);
      }
    }
  }
  return ArrowTable(schema, std::move(batches));
}

// Reads just the first message, which must be the schema, and accepts the same two framings as
// StreamReader. The body and everything after it are not examined.
ArrowSchema readSchema(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const std::int64_t size = bytes.size();
  // Eight bytes cover the marker and the length, so both words can be loaded below without another
  // test.
  if (size < 8) failReading("IPC stream is too short");
  std::int64_t length = loadUnaligned<std::uint32_t>(data);
  std::int64_t start = 4;
  if (length == 0xFFFFFFFF) {
    length = loadUnaligned<std::uint32_t>(data + 4);
    start = 8;
  }
  if (length == 0) failReading("IPC stream does not contain a schema message");
  if (length > size - start) failReading("IPC schema message is truncated");
  const arrow_fb::Buffer metadata(data + start, length);
  const Table message = Table::root(metadata);
  // Tested before the header is used, because the header's slots mean something else in other
  // message types.
  if (message.u8(1, 0) != kSchema) failReading("first IPC message is not a schema");
  const auto header = message.table(2);
  if (!header) failReading("schema message is missing a schema header");
  return SchemaReader().read(*header);
}

}  // namespace

ArrowTable readArrowIpcStream(const QByteArray& bytes) {
  return asStreamFault([&] { return readStream(bytes); });
}

// Works on a stream that is cut off later on, as long as the metadata of the first message is
// complete.
ArrowSchema readArrowIpcSchema(const QByteArray& bytes) {
  return asStreamFault([&] { return readSchema(bytes); });
}

}  // namespace tandrel
