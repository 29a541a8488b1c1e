/*
 * Converts between Arrow data types and editable drafts that keep each parameter as the text the
 * user typed. A type draft is a tree: its key picks the kind, and child drafts hold item, key,
 * value, run-end and field types. `toStructuredType` walks the tree down to build a type, checking
 * texts only then, and `fromType` builds the tree back from a type. Each draft also keeps one line
 * of type text, which `syncAdvancedSource` renews from the tree and `toType` parses in advanced
 * mode. Field drafts wrap a type draft with name, nullability and metadata.
 */
#include "tandrel_studio/rooms/datasets/arrow_type_drafts.h"

#include "arrow/type_syntax.h"
#include "core/errors.h"
#include "tandrel/room/room_server_exception.h"

#include <QStringList>

#include <map>

namespace tandrel::studio {
namespace {

// Being noreturn lets a function that must return a value end with a call to this.
[[noreturn]] void draftFailure(const QString& message) { throw RoomServerException(message.toStdString()); }

std::shared_ptr<const ArrowIntType> draftIntType(int bits, bool isSigned) {
  return std::make_shared<const ArrowIntType>(bits, isSigned);
}

// Nullable unless told otherwise; only the vector type passes false, which is also the mark by
// which `fromType` knows a vector again.
ArrowField draftItemField(ArrowDataTypePtr type, bool nullable = true) {
  return ArrowField("item", std::move(type), nullable);
}

// Keeps the order of the drafts, which pairs union fields with their type ids by position. The
// first field that fails to convert ends the whole conversion.
std::vector<ArrowField> draftFieldsOf(const std::vector<std::unique_ptr<ArrowFieldDraft>>& fields) {
  std::vector<ArrowField> converted;
  converted.reserve(fields.size());
  for (const auto& field : fields) converted.push_back(field->toField());
  return converted;
}

// Blank pieces are skipped, so "0, 1,,2" gives 0, 1, 2 and an empty text gives no ids. A piece
// such as "a" throws FormatError, unlike the other readers, which throw RoomServerException.
std::vector<std::int32_t> draftUnionTypeIds(const QString& text) {
  std::vector<std::int32_t> ids;
  for (const QString& piece : text.split(',')) {
    const QString trimmed = piece.trimmed();
    if (trimmed.isEmpty()) continue;
    bool ok = false;
    const int id = trimmed.toInt(&ok);
    if (!ok) throw FormatError("Invalid radix-10 number: " + trimmed.toStdString());
    ids.push_back(id);
  }
  return ids;
}

QString draftTimeUnitSuffix(ArrowTimeUnit unit) {
  switch (unit) {
    case ArrowTimeUnit::second: return QStringLiteral("s");
    case ArrowTimeUnit::millisecond: return QStringLiteral("ms");
    case ArrowTimeUnit::microsecond: return QStringLiteral("us");
    case ArrowTimeUnit::nanosecond: return QStringLiteral("ns");
  }
  // Reached only by a value outside the four enumerators; microseconds is also the fallback of
  // `timeUnitForKey`.
  return QStringLiteral("us");
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference may be
// kept. A key added here also needs a branch in `toStructuredType`, and one in `createChildren` if
// it has nested types.
const std::vector<QString>& arrowTypeKeys() {
  static const std::vector<QString> keys = [] {
    std::vector<QString> list;
    for (const char* key :
         {"null", "bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float16",
          "float32", "float64", "utf8", "large_utf8", "utf8_view", "binary", "large_binary", "binary_view",
          "fixed_size_binary", "date32", "date64", "time32_s", "time32_ms", "time64_us", "time64_ns", "timestamp_s",
          "timestamp_ms", "timestamp_us", "timestamp_ns", "duration_s", "duration_ms", "duration_us", "duration_ns",
          "interval_year_month", "interval_day_time", "interval_month_day_nano", "decimal128", "decimal256", "uuid",
          "json", "jsonb", "list", "large_list", "list_view", "large_list_view", "fixed_size_list", "vector_float32",
          "struct", "map", "union_sparse", "union_dense", "dictionary", "run_end_encoded", "custom"}) {
      list.push_back(QString::fromLatin1(key));
    }
    return list;
  }();
  return keys;
}

// ---- Parameter readers

int positiveInt(const QString& text, const QString& label) {
  bool ok = false;
  // A number too large for int clears `ok` too, so "3000000000" gets the same message as "abc" or
  // "0".
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value <= 0) draftFailure(label + " must be a positive integer");
  return value;
}

std::int64_t nonNegativeInt(const QString& text, const QString& label) {
  bool ok = false;
  // Read as 64 bits because dictionary ids use the full range; the scale of a decimal is narrowed
  // by its caller.
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < 0) draftFailure(label + " must be a non-negative integer");
  return value;
}

ArrowTimeUnit timeUnitForKey(const QString& typeKey) {
  // The underscore is part of the test: "timestamp_ms" ends in "ms" but not in "_s", so the order
  // of these checks does not matter.
  if (typeKey.endsWith(QLatin1String("_s"))) return ArrowTimeUnit::second;
  if (typeKey.endsWith(QLatin1String("_ms"))) return ArrowTimeUnit::millisecond;
  if (typeKey.endsWith(QLatin1String("_ns"))) return ArrowTimeUnit::nanosecond;
  // Takes "_us" and any key without a unit suffix.
  return ArrowTimeUnit::microsecond;
}

// Keys whose draft owns an `itemType`. `toStructuredType` dereferences that child for the list
// kinds without checking, so a list key missing here would crash there.
bool arrowContainerNeedsChild(const QString& typeKey) {
  static const QStringList keys{"list", "large_list", "list_view", "large_list_view", "fixed_size_list",
                                "vector_float32"};
  return keys.contains(typeKey);
}

// Keys whose draft owns a `valueType`; the map's key type and the run-ends type are made
// separately in `createChildren`.
bool arrowNeedsValueChild(const QString& typeKey) {
  static const QStringList keys{"map", "dictionary", "run_end_encoded"};
  return keys.contains(typeKey);
}

// ---- Type drafts

ArrowTypeDraft::ArrowTypeDraft(const QString& key)
    : typeKey(key),
      precision(key == QLatin1String("decimal256") ? QStringLiteral("76") : QStringLiteral("38")),
      size(key == QLatin1String("vector_float32") ? QStringLiteral("1536") : QStringLiteral("4")) {
  // Children must exist before the text is made, since the conversion behind it reads them.
  createChildren();
  try {
    syncAdvancedSource();
  } catch (const std::exception&) {
    // Only a key outside the list fails here; its text stays empty.
  }
}

ArrowTypeDraft::~ArrowTypeDraft() = default;

// Gives the draft the children its key needs, each with a simple starting type. It only adds: a
// caller changing the key has to clear the old children first, or a struct would gain a second
// "field1".
void ArrowTypeDraft::createChildren() {
  if (arrowContainerNeedsChild(typeKey)) {
    itemType = std::make_unique<ArrowTypeDraft>(typeKey == QLatin1String("vector_float32") ? QStringLiteral("float32")
                                                                                           : QStringLiteral("utf8"));
  }
  if (typeKey == QLatin1String("map")) keyType = std::make_unique<ArrowTypeDraft>(QStringLiteral("utf8"));
  if (arrowNeedsValueChild(typeKey)) valueType = std::make_unique<ArrowTypeDraft>(QStringLiteral("utf8"));
  if (typeKey == QLatin1String("run_end_encoded")) runEndsType = std::make_unique<ArrowTypeDraft>(QStringLiteral("int32"));
  if (typeKey == QLatin1String("struct") || typeKey == QLatin1String("union_sparse") ||
      typeKey == QLatin1String("union_dense")) {
    fields.push_back(std::make_unique<ArrowFieldDraft>(QStringLiteral("field1")));
  }
}

void ArrowTypeDraft::setKey(const QString& key) {
  // Choosing the same key again must not throw away the nested drafts the user has edited.
  if (key == typeKey) return;
  itemType.reset();
  keyType.reset();
  valueType.reset();
  runEndsType.reset();
  fields.clear();
  // The key changes after the old children are gone and before the new ones are made, as
  // `createChildren` reads it. Parameter texts are kept: going from decimal128 to decimal256
  // leaves a precision of "38" in place.
  typeKey = key;
  createChildren();
  // Size is reset only on the way into a vector; from vector_float32 to fixed_size_list the
  // current size stays.
  if (key == QLatin1String("vector_float32")) size = QStringLiteral("1536");
  try {
    syncAdvancedSource();
  } catch (const std::exception&) {
    // A kept text that is invalid for the new key (precision "abc" from
    // decimal128 to decimal256): the select shows the key's initial text
    // until the text is mended, and conversion reports it.
  }
}

ArrowDataTypePtr ArrowTypeDraft::toType(bool advancedMode) const {
  // Only this draft's own text is parsed. It spells out the nested types as well, so the child
  // drafts play no part in this mode.
  if (advancedMode) return parseArrowDataType(advancedSource.trimmed());
  return toStructuredType();
}

ArrowDataTypePtr ArrowTypeDraft::toStructuredType() const {
  const QString& k = typeKey;
  if (k == QLatin1String("null")) return ArrowNullType::instance();
  if (k == QLatin1String("bool")) return ArrowBoolType::instance();
  // Bit width and signedness for each integer key: "uint16" gives 16 and false.
  static const std::map<QString, std::pair<int, bool>> ints{
      {"int8", {8, true}},    {"int16", {16, true}},   {"int32", {32, true}},   {"int64", {64, true}},
      {"uint8", {8, false}},  {"uint16", {16, false}}, {"uint32", {32, false}}, {"uint64", {64, false}}};
  if (const auto it = ints.find(k); it != ints.end()) return draftIntType(it->second.first, it->second.second);
  if (k == QLatin1String("float16")) return std::make_shared<ArrowFloatingPointType>(ArrowFloatingPointPrecision::half);
  if (k == QLatin1String("float32"))
    return std::make_shared<ArrowFloatingPointType>(ArrowFloatingPointPrecision::single);
  if (k == QLatin1String("float64"))
    return std::make_shared<ArrowFloatingPointType>(ArrowFloatingPointPrecision::doublePrecision);
  // "json" has no type of its own here and becomes plain utf8, as "jsonb" becomes plain binary
  // below; `fromType` therefore reads them back as "utf8" and "binary".
  if (k == QLatin1String("utf8") || k == QLatin1String("json")) return ArrowUtf8Type::plain();
  if (k == QLatin1String("large_utf8")) return ArrowUtf8Type::largeType();
  if (k == QLatin1String("utf8_view")) return ArrowUtf8Type::viewType();
  if (k == QLatin1String("binary") || k == QLatin1String("jsonb")) return ArrowBinaryType::plain();
  if (k == QLatin1String("large_binary")) return ArrowBinaryType::largeType();
  if (k == QLatin1String("binary_view")) return ArrowBinaryType::viewType();
  if (k == QLatin1String("fixed_size_binary"))
    return std::make_shared<ArrowFixedSizeBinaryType>(positiveInt(byteWidth, QStringLiteral("byte width")));
  // A uuid is 16 fixed bytes, and `fromType` names every fixed binary of that width "uuid".
  if (k == QLatin1String("uuid")) return std::make_shared<ArrowFixedSizeBinaryType>(16);
  if (k == QLatin1String("date32")) return std::make_shared<ArrowDateType>(ArrowDateUnit::day);
  if (k == QLatin1String("date64")) return std::make_shared<ArrowDateType>(ArrowDateUnit::millisecond);
  if (k == QLatin1String("time32_s") || k == QLatin1String("time32_ms"))
    return std::make_shared<ArrowTimeType>(timeUnitForKey(k), 32);
  if (k == QLatin1String("time64_us") || k == QLatin1String("time64_ns"))
    return std::make_shared<ArrowTimeType>(timeUnitForKey(k), 64);
  if (k.startsWith(QLatin1String("timestamp_"))) {
    // A blank zone means a timestamp without one, which differs from a zone that is an empty
    // string; " UTC " is stored as "UTC".
    const QString zone = timezone.trimmed();
    return std::make_shared<ArrowTimestampType>(
        timeUnitForKey(k), zone.isEmpty() ? std::nullopt : std::optional<std::string>(zone.toStdString()));
  }
  if (k.startsWith(QLatin1String("duration_"))) return std::make_shared<ArrowDurationType>(timeUnitForKey(k));
  if (k == QLatin1String("interval_year_month")) return std::make_shared<ArrowIntervalType>(ArrowIntervalUnit::yearMonth);
  if (k == QLatin1String("interval_day_time")) return std::make_shared<ArrowIntervalType>(ArrowIntervalUnit::dayTime);
  if (k == QLatin1String("interval_month_day_nano"))
    return std::make_shared<ArrowIntervalType>(ArrowIntervalUnit::monthDayNano);
  if (k == QLatin1String("decimal128") || k == QLatin1String("decimal256")) {
    // Precision is read first, so when both texts are wrong the message is about precision. A
    // scale of "0" is accepted, a precision of "0" is not.
    const int p = positiveInt(precision, QStringLiteral("precision"));
    const auto s = nonNegativeInt(scale, QStringLiteral("scale"));
    return std::make_shared<ArrowDecimalType>(k == QLatin1String("decimal256") ? 256 : 128, p, int(s));
  }
  if (k == QLatin1String("list") || k == QLatin1String("large_list") || k == QLatin1String("list_view") ||
      k == QLatin1String("large_list_view")) {
    // The two flags come from the two ends of the key: "large_list_view" sets both, "large_list"
    // only the first, "list_view" only the second and "list" neither.
    const bool large = k.startsWith(QLatin1String("large_"));
    const bool view = k.endsWith(QLatin1String("_view"));
    return std::make_shared<ArrowListType>(draftItemField(itemType->toStructuredType()), large, view);
  }
  if (k == QLatin1String("fixed_size_list")) {
    // The item is converted before the size is read, so an error inside the nested type is
    // reported ahead of a bad size.
    auto item = draftItemField(itemType->toStructuredType());
    return std::make_shared<ArrowFixedSizeListType>(std::move(item), positiveInt(size, QStringLiteral("list size")));
  }
  if (k == QLatin1String("vector_float32")) {
    // The element is a non-nullable float32 whatever `itemType` holds; only the size text shapes
    // this type.
    const int dimensions = positiveInt(size, QStringLiteral("vector size"));
    return std::make_shared<ArrowFixedSizeListType>(
        draftItemField(std::make_shared<ArrowFloatingPointType>(ArrowFloatingPointPrecision::single), false),
        dimensions);
  }
  if (k == QLatin1String("struct")) {
    if (fields.empty()) draftFailure(QStringLiteral("Struct fields are required"));
    return std::make_shared<ArrowStructType>(draftFieldsOf(fields));
  }
  if (k == QLatin1String("map")) {
    // A map is built as one non-null "entries" struct of a key that may not be null and a value
    // that may. `fromType` relies on the key being first and the value second.
    auto key = ArrowField("key", keyType->toStructuredType(), false);
    auto value = ArrowField("value", valueType->toStructuredType(), true);
    auto entries = std::make_shared<ArrowStructType>(std::vector<ArrowField>{std::move(key), std::move(value)});
    return std::make_shared<ArrowMapType>(ArrowField("entries", std::move(entries), false), false);
  }
  if (k == QLatin1String("union_sparse") || k == QLatin1String("union_dense")) {
    auto ids = draftUnionTypeIds(typeIds);
    // Each field needs its own id: "0, 1" with three fields is 2 against 3 and fails. Checked
    // before the fields are converted, so this error comes ahead of theirs.
    if (ids.size() != fields.size()) draftFailure(QStringLiteral("Union type IDs must match the number of union fields"));
    return std::make_shared<ArrowUnionType>(k == QLatin1String("union_dense") ? ArrowUnionMode::dense
                                                                              : ArrowUnionMode::sparse,
                                            std::move(ids), draftFieldsOf(fields));
  }
  if (k == QLatin1String("dictionary")) {
    // The draft offers an id and a value type; the index is given as a signed 32-bit integer.
    const auto id = nonNegativeInt(dictionaryId, QStringLiteral("dictionary id"));
    return std::make_shared<ArrowDictionaryType>(id, draftIntType(32, true), valueType->toStructuredType(), false);
  }
  if (k == QLatin1String("run_end_encoded")) {
    // Run ends may not be null, values may.
    auto runEnds = ArrowField("run_ends", runEndsType->toStructuredType(), false);
    auto values = ArrowField("values", valueType->toStructuredType(), true);
    return std::make_shared<ArrowRunEndEncodedType>(std::move(runEnds), std::move(values));
  }
  // The typed text goes through the same parser as advanced mode, so a syntax error surfaces as
  // the parser's own exception.
  if (k == QLatin1String("custom")) return parseArrowDataType(customType.trimmed());
  draftFailure("Unsupported Arrow type " + k);
}

void ArrowTypeDraft::syncAdvancedSource() {
  // Converting comes first, so a draft with an invalid parameter throws before its text is
  // touched.
  const auto type = toStructuredType();
  advancedSource = QString::fromStdString(formatArrowDataType(*type));
  // A parent's text already contains its children's, but every nested draft keeps a text of its
  // own that must follow too. Pointers for children this key does not have are null and are
  // skipped.
  for (ArrowTypeDraft* child : {itemType.get(), keyType.get(), valueType.get(), runEndsType.get()}) {
    if (child) child->syncAdvancedSource();
  }
  for (const auto& field : fields) field->type->syncAdvancedSource();
}

std::unique_ptr<ArrowTypeDraft> ArrowTypeDraft::fromType(const ArrowDataType& type) {
  std::unique_ptr<ArrowTypeDraft> draft;
  // Building from the key also fills in default children and parameters; the cases below overwrite
  // those that the given type defines.
  const auto make = [&draft](const QString& key) { draft = std::make_unique<ArrowTypeDraft>(key); };
  switch (type.typeId()) {
    case ArrowTypeId::null: make(QStringLiteral("null")); break;
    case ArrowTypeId::boolean: make(QStringLiteral("bool")); break;
    case ArrowTypeId::integer: {
      const auto& t = *type.as<ArrowIntType>();
      // Puts the key together from sign and width, so an unsigned 16-bit type becomes "uint16".
      make((t.isSigned() ? QStringLiteral("int") : QStringLiteral("uint")) + QString::number(t.bitWidth()));
      break;
    }
    case ArrowTypeId::floatingPoint: {
      const auto precision = type.as<ArrowFloatingPointType>()->precision();
      make(precision == ArrowFloatingPointPrecision::half     ? QStringLiteral("float16")
           : precision == ArrowFloatingPointPrecision::single ? QStringLiteral("float32")
                                                              : QStringLiteral("float64"));
      break;
    }
    case ArrowTypeId::utf8: {
      const auto& t = *type.as<ArrowUtf8Type>();
      make(t.view() ? QStringLiteral("utf8_view") : t.large() ? QStringLiteral("large_utf8") : QStringLiteral("utf8"));
      break;
    }
    case ArrowTypeId::binary: {
      const auto& t = *type.as<ArrowBinaryType>();
      make(t.view() ? QStringLiteral("binary_view")
           : t.large() ? QStringLiteral("large_binary")
                       : QStringLiteral("binary"));
      break;
    }
    case ArrowTypeId::fixedSizeBinary: {
      const int width = type.as<ArrowFixedSizeBinaryType>()->byteWidth();
      // Width 16 chooses "uuid", but the width text is set for both keys, so it is right if the
      // user switches to fixed_size_binary.
      make(width == 16 ? QStringLiteral("uuid") : QStringLiteral("fixed_size_binary"));
      draft->byteWidth = QString::number(width);
      break;
    }
    case ArrowTypeId::date:
      make(type.as<ArrowDateType>()->unit() == ArrowDateUnit::day ? QStringLiteral("date32") : QStringLiteral("date64"));
      break;
    case ArrowTypeId::time: {
      const auto& t = *type.as<ArrowTimeType>();
      if (t.bitWidth() == 32) {
        make(t.unit() == ArrowTimeUnit::millisecond ? QStringLiteral("time32_ms") : QStringLiteral("time32_s"));
      } else {
        make(t.unit() == ArrowTimeUnit::nanosecond ? QStringLiteral("time64_ns") : QStringLiteral("time64_us"));
      }
      break;
    }
    case ArrowTypeId::timestamp: {
      const auto& t = *type.as<ArrowTimestampType>();
      make("timestamp_" + draftTimeUnitSuffix(t.unit()));
      // An absent zone becomes an empty text, which `toStructuredType` turns back into an absent
      // zone.
      draft->timezone = t.timezone() ? QString::fromStdString(*t.timezone()) : QString();
      break;
    }
    case ArrowTypeId::duration:
      make("duration_" + draftTimeUnitSuffix(type.as<ArrowDurationType>()->unit()));
      break;
    case ArrowTypeId::interval: {
      const auto unit = type.as<ArrowIntervalType>()->unit();
      make(unit == ArrowIntervalUnit::yearMonth ? QStringLiteral("interval_year_month")
           : unit == ArrowIntervalUnit::dayTime ? QStringLiteral("interval_day_time")
                                                : QStringLiteral("interval_month_day_nano"));
      break;
    }
    case ArrowTypeId::decimal: {
      const auto& t = *type.as<ArrowDecimalType>();
      make(t.bitWidth() == 256 ? QStringLiteral("decimal256") : QStringLiteral("decimal128"));
      draft->precision = QString::number(t.precision());
      draft->scale = QString::number(t.scale());
      break;
    }
    case ArrowTypeId::list: {
      const auto& t = *type.as<ArrowListType>();
      // Both flags together must be tested first, or a large view would be taken for a plain
      // "list_view".
      make(t.view() && t.large() ? QStringLiteral("large_list_view")
           : t.view()            ? QStringLiteral("list_view")
           : t.large()           ? QStringLiteral("large_list")
                                 : QStringLiteral("list"));
      // Only the item's type is kept; on the way back `draftItemField` supplies the name "item"
      // and makes it nullable.
      draft->itemType = fromType(*t.field().type());
      break;
    }
    case ArrowTypeId::fixedSizeList: {
      const auto& t = *type.as<ArrowFixedSizeListType>();
      const auto* item = t.field().type()->as<ArrowFloatingPointType>();
      // The same shape that `toStructuredType` builds for a vector: single-precision floats that
      // may not be null. A list of 768 nullable float32 items stays "fixed_size_list" with size
      // "768".
      const bool vector = item && item->precision() == ArrowFloatingPointPrecision::single && !t.field().nullable();
      make(vector ? QStringLiteral("vector_float32") : QStringLiteral("fixed_size_list"));
      draft->size = QString::number(t.listSize());
      draft->itemType = fromType(*t.field().type());
      break;
    }
    case ArrowTypeId::structType: {
      make(QStringLiteral("struct"));
      // Drops the "field1" that the constructor adds, which would otherwise appear as an extra
      // first field.
      draft->fields.clear();
      for (const auto& field : type.as<ArrowStructType>()->fields()) draft->fields.push_back(ArrowFieldDraft::fromField(field));
      break;
    }
    case ArrowTypeId::map: {
      make(QStringLiteral("map"));
      const auto* entries = type.as<ArrowMapType>()->entries().type()->as<ArrowStructType>();
      // Entries that are not a struct of at least two fields leave the default utf8 key and value
      // in place.
      if (entries && entries->fields().size() >= 2) {
        draft->keyType = fromType(*entries->fields()[0].type());
        draft->valueType = fromType(*entries->fields()[1].type());
      }
      break;
    }
    case ArrowTypeId::unionType: {
      const auto& t = *type.as<ArrowUnionType>();
      make(t.mode() == ArrowUnionMode::dense ? QStringLiteral("union_dense") : QStringLiteral("union_sparse"));
      QStringList ids;
      for (const auto id : t.typeIds()) ids << QString::number(id);
      // Written in the form `draftUnionTypeIds` reads back, such as "0, 1".
      draft->typeIds = ids.join(QStringLiteral(", "));
      // The starting "field1" has to go here as well, or the fields would outnumber the ids and
      // conversion would fail.
      draft->fields.clear();
      for (const auto& field : t.fields()) draft->fields.push_back(ArrowFieldDraft::fromField(field));
      break;
    }
    case ArrowTypeId::dictionary: {
      const auto& t = *type.as<ArrowDictionaryType>();
      make(QStringLiteral("dictionary"));
      draft->dictionaryId = QString::number(t.id());
      draft->valueType = fromType(*t.valueType());
      break;
    }
    case ArrowTypeId::runEndEncoded: {
      const auto& t = *type.as<ArrowRunEndEncodedType>();
      make(QStringLiteral("run_end_encoded"));
      draft->runEndsType = fromType(*t.runEnds().type());
      draft->valueType = fromType(*t.values().type());
      break;
    }
  }
  // The switch has no default, so a type id without a case arrives here with no draft.
  if (!draft) draftFailure(QStringLiteral("Unsupported Arrow type ") + QString::fromLatin1(type.className()));
  // Needed because the constructor wrote its text from the default children: a list of int64 would
  // still read as a list of utf8. The children got their own texts in their `fromType` calls.
  draft->advancedSource = QString::fromStdString(formatArrowDataType(type));
  return draft;
}

// ---- Field drafts

ArrowFieldDraft::ArrowFieldDraft(const QString& fieldName, bool isNullable, ArrowMetadata fieldMetadata,
                                 std::unique_ptr<ArrowTypeDraft> fieldType, const QString& typeKey)
    : name(fieldName),
      nullable(isNullable),
      metadata(std::move(fieldMetadata)),
      type(fieldType ? std::move(fieldType) : std::make_unique<ArrowTypeDraft>(typeKey)) {}

ArrowFieldDraft::~ArrowFieldDraft() = default;

std::unique_ptr<ArrowFieldDraft> ArrowFieldDraft::fromField(const ArrowField& field) {
  return std::make_unique<ArrowFieldDraft>(QString::fromStdString(field.name()), field.nullable(), field.metadata(),
                                           ArrowTypeDraft::fromType(*field.type()));
}

ArrowField ArrowFieldDraft::toField(bool advancedMode) const {
  // Spaces around the name are dropped and a blank name becomes "field", so several unnamed
  // columns end up with equal names.
  const QString trimmed = name.trimmed();
  return ArrowField(trimmed.isEmpty() ? std::string("field") : trimmed.toStdString(), type->toType(advancedMode),
                    nullable, metadata);
}

// ---- Metadata

ArrowMetadata metadataFromDrafts(const std::vector<MetadataEntryDraft>& entries) {
  ArrowMetadata metadata;
  for (const auto& entry : entries) {
    const QString key = entry.key.trimmed();
    if (key.isEmpty()) {
      // A wholly blank row is taken as unused and skipped; a value without a key is an error,
      // since it would otherwise be lost silently.
      if (entry.value.trimmed().isEmpty()) continue;
      draftFailure(QStringLiteral("Metadata key is required"));
    }
    // Compared after trimming, so "a" and " a " count as duplicates.
    if (metadata.find(key.toStdString())) draftFailure("Duplicate metadata key: " + key);
    // The value is stored as typed, spaces included; only the key is trimmed.
    metadata.set(key.toStdString(), entry.value.toStdString());
  }
  return metadata;
}

// Builds a copy in the same order and leaves the argument alone, so the result may be assigned
// back to its source. A key that is not there gives an equal copy.
ArrowMetadata metadataWithout(const ArrowMetadata& metadata, const std::string& key) {
  ArrowMetadata kept;
  for (const auto& [k, v] : metadata.entries()) {
    if (k != key) kept.set(k, v);
  }
  return kept;
}

// ---- Type texts

QString arrowTypeSourceForKey(const QString& typeKey) {
  // Constant per key: every type select of every rebuild labels its 55
  // options with these, so they are made once instead of a draft per label.
  static const std::map<QString, QString> sources = [] {
    std::map<QString, QString> texts;
    for (const auto& key : arrowTypeKeys()) texts.emplace(key, ArrowTypeDraft(key).advancedSource);
    return texts;
  }();
  const auto it = sources.find(typeKey);
  if (it != sources.end()) return it->second;
  // A key outside the list is not cached and costs a new draft on each call.
  return ArrowTypeDraft(typeKey).advancedSource;
}

// Always has a text to show while the user is still typing: a decimal128 with precision "abc"
// falls back to the text of a newly made decimal128. The error itself appears only on conversion.
QString formatDraftType(const ArrowTypeDraft& draft) {
  try {
    return QString::fromStdString(formatArrowDataType(*draft.toStructuredType()));
  } catch (const std::exception&) {
    return arrowTypeSourceForKey(draft.typeKey);
  }
}

}  // namespace tandrel::studio
